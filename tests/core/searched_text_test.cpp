// A message text as a search reads it: escape sequences out, and the same words whether it
// is read back from a store of either form or taken as the packet gave it, which is what
// lets the import index a text before the store encodes it.
#include "core/searched_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_store.h"
#include "platform/word_index.h"

namespace talvo::core {
namespace {

const std::string kEsc(1, '\x1b');

TEST(RemoveSequences, TakesOutColourCodesAndAnsiSequencesAlone) {
  struct Case {
    std::string text;
    std::string left;
  };
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"wa" + kEsc + std::string("[\x0f\x00x", 4) + "ter", "water"},  // a converted "@X0F"
      {kEsc + "[1;33mHello" + kEsc + "[0m", "Hello"},
      {kEsc + "[2J" + "top", "top"},
      {"cut short " + kEsc + "[12", "cut short "},
      {"lone " + kEsc + " escape", "lone " + kEsc + " escape"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    RemoveSequences(text);
    EXPECT_EQ(text, c.left) << c.text;
  }
}

// Texts with everything the store rewrites or blanks: the words of the compression, runs,
// the codes a plain store cannot hold, brackets that become escapes, board colour codes,
// TABs, a screen clear, UTF-8.
TEST(TextAsSearched, ThePacketsTextHasTheWordsOfTheStoredOne) {
  const std::string end(1, '\xE3');
  const std::vector<std::string> texts = {
      "The other brother and the teacher thereafter" + end,
      "Runs ======== and ---- and     blanks" + end,
      std::string("codes\x0a\x0b\x0c\x0d\x1d\x1fkept apart") + end,
      "`[1mbold`[0m and \xFA[33myellow\xFA[0m" + end,
      "@X1Fcolour@X07 inside wa@X0Fter" + end,
      "tab\tstop\there @CLS@after" + end,
      "caf\xC3\xA9 na\xC3\xAFve" + end,
      "   ",
      "",
  };
  for (const std::string& text : texts) {
    for (const bool utf8 : {false, true}) {
      const std::vector<std::string> fromPacket =
          platform::WordsOf(TextAsSearched(text, TextForm::Plain, utf8));
      for (const TextForm form : {TextForm::Plain, TextForm::Compressed}) {
        const std::string stored = base::EncodeText(text, form);
        EXPECT_EQ(platform::WordsOf(TextAsSearched(stored, form, utf8)), fromPacket)
            << text << (form == TextForm::Plain ? " plain" : " compressed");
      }
    }
  }
  EXPECT_EQ(platform::WordsOf(TextAsSearched("wa@X0Fter", TextForm::Plain, false)),
            std::vector<std::string>{"water"});
}

}  // namespace
}  // namespace talvo::core
