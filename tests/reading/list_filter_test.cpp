// The message list's filter on the headless screen: typing narrows the list to the
// messages whose whole fields hold the text, Backspace widens it, Enter keeps it for the
// list's keys and the reader, Esc clears it; the bar below the list counts the matches.
#include "reading/list_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/whole_fields.h"
#include "core/text.h"
#include "platform/keys.h"
#include "reading/list_board.h"
#include "reading/message_list.h"
#include "reading/message_reader.h"

namespace talvo::reading {
namespace {

using namespace test_support;

// What the screen showed at one key: the subjects listed and the filter's bar.
struct Seen {
  std::vector<std::string> subjects;
  std::string bar;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
  *os << "{";
  for (const std::string& s : seen.subjects) *os << "\"" << s << "\" ";
  *os << "| \"" << seen.bar << "\"}";
}

// Six messages of conference 1; the fifth keeps its whole subject beside its record, whose
// 25 characters end before the word looked for.
class ListFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<MainHdrRecord> messages{
        Message(1, 1, "Printer driver", "Alice", 'O', 2000),
        Message(1, 2, "Modem trouble", "John Smith", 'O', 2000),
        Message(1, 3, "Re: Modem trouble", "Bob", 'O', 2000),
        Message(1, 4, "Weather", "Carol", 'O', 2000),
        Message(1, 5, "A very long subject that ", "Dave", 'O', 2000),
        Message(1, 6, "Other", "Eve", 'O', 2000),
    };
    messages[2].MTO = "John Smith";
    messages[5].MTO = "Jon Smyth";
    ASSERT_NO_FATAL_FAILURE(b.Add(messages));
    base::WholeFields whole;
    whole.subject = "A very long subject that ends with a zeppelin";
    base::WholeFieldsTable table(*b.board().messageBase().tables);
    ASSERT_TRUE(table.Write(1, 5, whole).ok());
    ASSERT_TRUE(b.board().messageBase().tables->Checkpoint().ok());
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 6));
    // Help shows what the list (or the reader) shows at that key.
    b.board().ui().help = [this](int topic, std::string_view) {
      if (topic == kReaderHelpTopic) {
        seen.push_back(
            {{core::Trim(b.Cols(4, 37, 42)) + " " + core::TrimRight(b.Cols(4, 58, 80))}, ""});
        return;
      }
      // The bar's parts stand apart by as many blanks as there is room.
      std::string bar = core::Trim(b.Cols(kFirstListRow + kListPageRows, 1, 80));
      bar.erase(
          std::unique(bar.begin(), bar.end(), [](char x, char y) { return x == ' ' && y == ' '; }),
          bar.end());
      seen.push_back({Subjects(b), bar});
    };
  }

  ListBoard b;
  std::vector<Seen> seen;
};

const std::vector<std::string> kAll{"A very long subject that", "Modem trouble",     "Other",
                                    "Printer driver",           "Re: Modem trouble", "Weather"};

TEST_F(ListFilterTest, TypingNarrowsBackspaceWidensEnterKeepsEscClears) {
  const std::string typing = "Enter keeps it, Esc clears it";
  const std::string kept = "F or / changes it, Esc clears it";
  const int tunes = b.board().tunes().TunesPlayed();
  ASSERT_NO_FATAL_FAILURE(
      b.List(1, {// Author or addressee, case-blind; F1 leaves the typing and is the list's key.
                 "F", "s", "M", "i", "t", "h", key::F1,
                 // "/" takes the text up again; a name that only sounds alike is not found...
                 "/", key::Backspace, key::Backspace, key::Backspace, key::Backspace,
                 key::Backspace, "j", "o", "n", " ", "s", "m", "y", "t", "h", key::Enter, "?",
                 // ... unless it carries the mark; Home ends the typing and moves the list.
                 "F", key::Home, "/", key::Backspace, key::Backspace, key::Backspace,
                 key::Backspace, key::Backspace, key::Backspace, key::Backspace, key::Backspace,
                 key::Backspace, "~", "j", "o", "n", " ", "s", "m", "y", "t", "h", key::Enter, "?",
                 // Nothing matches: the list stays, empty, and its message keys are refused (the
                 // error tune takes six keys typed ahead with it).
                 "F", "x", key::F1, key::Down, "K", "~", "~", "~", "~", "~", "~", key::Enter, "~",
                 "~", "~", "~", "~", "~",
                 // Backspace widens; the whole subject is matched beyond its 25th character.
                 "F", key::Backspace, key::Backspace, key::Backspace, key::Backspace,
                 key::Backspace, key::Backspace, key::Backspace, key::Backspace, key::Backspace,
                 key::Backspace, key::Backspace, "z", "e", "p", "p", key::Enter, "?",
                 // Esc clears a kept filter, and while typing the first Esc closes and clears.
                 key::Esc, "?", "/", "m", "o", "d", key::Esc, "?"}));
  const std::vector<Seen> expected{
      {{"Modem trouble", "Re: Modem trouble"}, "Filter: sMith " + typing + " 2 of 6"},
      {{"Other"}, "Filter: jon smyth " + kept + " 1 of 6"},
      {{"Modem trouble", "Other", "Re: Modem trouble"}, "Filter: ~jon smyth " + kept + " 3 of 6"},
      {{}, "Filter: ~jon smythx No message matches; Backspace widens it 0 of 6"},
      {{"A very long subject that"}, "Filter: zepp " + kept + " 1 of 6"},
      {kAll, ""},
      {kAll, ""},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(b.board().tunes().TunesPlayed(), tunes + 2);
}

// Each character typed further tests only what the shorter text matched, where that is
// sure to hold all the new matches; the list must be the one a whole scan gives (a text
// typed further and taken back by Backspace is scanned whole).
TEST_F(ListFilterTest, TypingFurtherFindsWhatAWholeScanFinds) {
  struct Case {
    std::string text;
    std::vector<std::string> subjects;
  };
  const std::vector<Case> cases{
      {"smith", {"Modem trouble", "Re: Modem trouble"}},
      {"mo&t", {"Modem trouble", "Re: Modem trouble"}},
      {"mo|zepp", {"A very long subject that", "Modem trouble", "Re: Modem trouble"}},
      {"r d", {"Printer driver"}},
      {"the", {"Other", "Weather"}},
      {"~jon smyth", {"Modem trouble", "Other", "Re: Modem trouble"}},
  };
  for (const Case& c : cases) {
    seen.clear();
    std::vector<std::string> keys{"F"};
    for (char ch : c.text) keys.emplace_back(1, ch);
    const std::initializer_list<std::string_view> after{key::Enter,     "?",        "/", "x",
                                                        key::Backspace, key::Enter, "?", key::Esc};
    keys.insert(keys.end(), after.begin(), after.end());
    ASSERT_NO_FATAL_FAILURE(b.List(1, keys));
    ASSERT_EQ(seen.size(), 2u) << c.text;
    EXPECT_EQ(seen[0].subjects, c.subjects) << c.text << " typed";
    EXPECT_EQ(seen[1].subjects, c.subjects) << c.text << " scanned whole";
  }
}

TEST_F(ListFilterTest, ReadingGoesFromMatchToMatch) {
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"F", "m", "o", "d", "e", "m", key::Enter, key::Enter, "?",
                                     key::Enter, "?", key::Esc, "?"}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].subjects.front(), "2 Message    1 of    2");
  EXPECT_EQ(seen[1].subjects.front(), "3 Message    2 of    2");
  EXPECT_EQ(seen[2].subjects, (std::vector<std::string>{"Modem trouble", "Re: Modem trouble"}));
}

// Paging, End and Home move over the matches alone, in the list's order.
TEST(ListFilter, PagesEndAndHomeStayWithinTheMatches) {
  ListBoard b;
  std::vector<MainHdrRecord> messages;
  for (int i = 1; i <= 50; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    messages.push_back(Message(1, i, "Item " + n, i % 2 == 1 ? "Bob" : "Alice", 'O', 2000));
  }
  ASSERT_NO_FATAL_FAILURE(b.Add(messages));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 50));
  std::vector<std::string> seen;
  b.board().ui().help = [&](int, std::string_view) {
    const std::vector<std::string> subjects = Subjects(b);
    seen.push_back(subjects.front() + " .. " + subjects.back() + " (" +
                   std::to_string(subjects.size()) + ")");
  };
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"F", "b", "o", "b", key::Enter, key::End, "?", key::Home, "?",
                                     key::PgDn, "?", key::PgUp, key::Down, "?"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Item 09 .. Item 49 (21)", "Item 01 .. Item 41 (21)",
                                            "Item 09 .. Item 49 (21)", "Item 01 .. Item 41 (21)"}));
}

// Personal mail lists pointers to messages of other conferences: the filter walks them in
// the list's order and reads within its matches.
TEST(ListFilter, PersonalMailIsFilteredByThePointedMessages) {
  ListBoard b;
  ASSERT_NO_FATAL_FAILURE(
      b.Add({Message(1, 10, "Mine", "Alice"), Message(2, 4, "Also mine", "Bob"),
             Message(2, 5, "Third", "Bobby"), Message(1, 11, "Not mine", "Bob")}));
  ASSERT_NO_FATAL_FAILURE(b.AddPointer(1, 10));
  ASSERT_NO_FATAL_FAILURE(b.AddPointer(2, 4));
  ASSERT_NO_FATAL_FAILURE(b.AddPointer(2, 5));
  ASSERT_NO_FATAL_FAILURE(b.Counts(base::kPersonalMailConference, 3, 3));
  std::vector<std::string> seen;
  b.board().ui().help = [&](int topic, std::string_view) {
    seen.push_back(topic == kReaderHelpTopic ? core::TrimRight(b.Cols(4, 58, 80))
                                             : ::testing::PrintToString(Subjects(b)));
  };
  ASSERT_NO_FATAL_FAILURE(b.List(base::kPersonalMailConference,
                                 {"/", "b", "o", "b", key::Enter, "?", key::End, key::Enter, "?"}));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      ::testing::PrintToString(std::vector<std::string>{"Also mine", "Third"}),
                      "Message    2 of    2"}));
}

}  // namespace
}  // namespace talvo::reading
