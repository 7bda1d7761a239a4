// The storing rewrites of message texts and their reversal, the text store's header and
// its texts at positions (with free-space reuse), and the reply store; each store is
// written, closed, reopened and read back.
#include "base/text_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/side_files.h"
#include "core/text_services.h"
#include "support/ui_fixture.h"

namespace talvo::base {
namespace {

namespace fs = std::filesystem;
using core::TextForm;

// Spells a string out of byte values, each cast to char, so the code bytes the store writes, and
// values above 127, can be written by number in the cases.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

// A string of n dashes; n is cast to size_t, so it must be zero or more.
std::string Dashes(int n) {
  return std::string(static_cast<std::size_t>(n), '-');
}

// Reads the whole file in binary mode so stored bytes come back untranslated; a file that cannot
// be opened gives an empty string.
std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- EncodeText

TEST(EncodeText, AppliesTheRewritesInOrder) {
  // One case: a name printed on failure, the text given, the form to store it in, and the exact
  // bytes the store must hold.
  struct Case {
    const char* name;
    std::string text;
    TextForm form;
    std::string stored;
  };
  const Case cases[] = {
      // The 30 longest dashes become one run; the 3 left over are too short for a run and
      // become the "---" code.
      {"33 dashes", Dashes(33), TextForm::Compressed, Bytes({31, '-', 25, 11})},
      {"37 dashes", Dashes(37), TextForm::Compressed, Bytes({31, '-', 25, 31, '-', 2})},
      {"30 dashes", Dashes(30), TextForm::Compressed, Bytes({31, '-', 25})},
      {"65 dashes", "x" + Dashes(65), TextForm::Compressed,
       "x" + Bytes({31, '-', 25, 31, '-', 25, 31, '-', 0})},
      {"4 dashes", Dashes(4), TextForm::Compressed, Bytes({11, '-'})},
      {"short run first", "--x" + Dashes(6), TextForm::Compressed, "--x" + Bytes({31, '-', 1})},
      {"5 dashes", Dashes(5), TextForm::Compressed, Bytes({31, '-', 0})},
      {"dashes plain", Dashes(33), TextForm::Plain, Dashes(33)},
      {"blank run", "a" + std::string(7, ' ') + "b", TextForm::Compressed,
       "a" + Bytes({31, ' ', 2}) + "b"},
      {"four blanks", "a    b", TextForm::Compressed, "a" + Bytes({12}) + "b"},
      {"line art runs", std::string(6, '\xC4') + std::string(12, '=') + std::string(5, '\xDF'),
       TextForm::Compressed, Bytes({31, 196, 1, 31, '=', 7, 31, 223, 0})},
      {"not a run character", "xxxxxxxx", TextForm::Compressed, "xxxxxxxx"},
      {"the", "at the end", TextForm::Compressed, "at" + Bytes({10}) + " end"},
      {"and", "salt and pepper", TextForm::Compressed, "salt" + Bytes({13}) + "pepper"},
      {"er", "never mind", TextForm::Compressed, "nev" + Bytes({29}) + "mind"},
      // " the" is taken before "er ", which then finds nothing.
      {"the before er", "over the", TextForm::Compressed, "over" + Bytes({10})},
      {"words plain", "at the end and never", TextForm::Plain, "at the end and never"},
      // Step 1 frees the codes in both forms, before anything else can use them.
      {"freed codes plain", "a" + Bytes({10, 11, 12, 13, 29, 31}) + "b", TextForm::Plain,
       "a      b"},
      {"freed codes compressed", "a" + Bytes({10, 11}) + "b", TextForm::Compressed, "a  b"},
      {"colour brackets", "`[1m" + Bytes({250}) + "[0m`x", TextForm::Plain, "\x1b[1m\x1b[0m`x"},
      {"trailing blanks cut", "text" + Bytes({227}) + "   ", TextForm::Plain,
       "text" + Bytes({227})},
      {"only blanks plain", std::string(300, ' '), TextForm::Plain, ""},
      {"only blanks compressed", std::string(300, ' '), TextForm::Compressed, ""},
      {"empty", "", TextForm::Compressed, ""},
      {"line ends kept", "one" + Bytes({227}) + "two" + Bytes({227}), TextForm::Compressed,
       "one" + Bytes({227}) + "two" + Bytes({227})},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the cases after it.
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeText(c.text, c.form), c.stored) << c.name;
  }
}

// Decoding gives back what steps 0-2 left (the plain store's form of the text), and the
// display path reads the stored bytes the same way.
TEST(EncodeText, DecodeAndDisplayUndoTheCompression) {
  // Hand-picked texts first: dash counts on either side of a full run, words that overlap, blanks
  // that end up trailing, and runs longer than 30 of several characters.
  std::vector<std::string> texts = {
      Dashes(33),
      Dashes(37),
      "Whether the weather and the other er  ---  ====== the end" + Bytes({227}),
      "  the  and  er  " + std::string(40, ' ') + "x",
      std::string(31, '~') + std::string(4, '~') + std::string(61, '\xB0'),
  };
  // Texts drawn from the characters the rewrites care about, with a fixed seed.
  const std::string alphabet =
      " -~=*_theandrx" + Bytes({196, 205, 176, 219, 227, 10, 31, 96, 91, 250});
  // A fixed seed draws the same 300 texts on every run, so a failure can be reproduced from the
  // text it prints.
  std::mt19937 random(1234);
  // The distribution's bounds are inclusive, hence size minus one.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 200);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int n = length(random);
    for (int j = 0; j < n; ++j) {
      // Runs are more likely than single characters, so long runs occur too.
      const char c = alphabet[pick(random)];
      // Every seventh position repeats its character 1 + length/4 times, up to 1 + 200/4 = 51
      // copies, which crosses the 30-copy limit of one run code; the other positions appear once.
      const int count = 1 + (j % 7 == 0 ? length(random) / 4 : 0);
      text.append(static_cast<std::size_t>(count), c);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    // The plain encoding is the reference because it only frees the code bytes, rewrites colour
    // brackets and cuts trailing blanks, with no compression to undo.
    const std::string expected = EncodeText(text, TextForm::Plain);
    for (const TextForm form : {TextForm::Plain, TextForm::Compressed}) {
      const std::string stored = EncodeText(text, form);
      EXPECT_EQ(DecodeText(stored, form), expected) << testing::PrintToString(text);
      // PrepareMessageText rewrites its argument in place, so it works on a copy and leaves stored
      // intact for the second check.
      std::string shown = stored;
      core::PrepareMessageText(shown, form);
      EXPECT_EQ(shown, expected) << testing::PrintToString(text);
    }
  }
}

// The compressed form written out the long way, one rewrite over the whole text after
// another and the runs one character at a time, to hold the store's single passes to the
// bytes older versions wrote.
std::string EncodedTheLongWay(std::string_view text) {
  // Trailing blanks are cut first; an empty or all-blank text has no non-blank character, gives
  // npos and encodes to nothing.
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  std::string out(text.substr(0, last + 1));
  // Every byte that later serves as a code becomes a blank so it cannot be read back as one, and a
  // backtick or byte 250 right before '[' becomes ESC; out[i + 1] is still unrewritten here
  // because the scan only moves forward.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 31 || c == 10 || c == 11 || c == 12 || c == 13 || c == 29) {
      out[i] = ' ';
    } else if ((c == '`' || c == 250) && i + 1 < out.size() && out[i + 1] == '[') {
      out[i] = '\x1b';
    }
  }
  // Left-to-right, non-overlapping replacement into a new string: a match consumes the whole
  // pattern and the scan resumes after it, so each later pattern sees the code bytes earlier ones
  // left instead of the letters they replaced.
  const auto replace = [&out](std::string_view pattern, int code) {
    std::string result;
    for (std::size_t i = 0; i < out.size();) {
      if (out.compare(i, pattern.size(), pattern) == 0) {
        result.push_back(static_cast<char>(code));
        i += pattern.size();
      } else {
        result.push_back(out[i++]);
      }
    }
    out = result;
  };
  replace(" the", 10);
  replace(" and ", 13);
  replace("er ", 29);
  // Each run character gets its own pass over the whole text, in this order; a run code's second
  // byte is the character of its own pass, and no later pass looks for that character, because the
  // list repeats none.
  for (const int c : {int{' '}, int{'-'}, int{'~'}, 196, 205, int{'='}, int{'*'}, int{'_'}, 176,
                      177, 178, 219, 220, 223}) {
    const char run = static_cast<char>(c);
    std::string result;
    for (std::size_t i = 0; i < out.size();) {
      // n counts the copies of the run character starting at i; zero means the byte is copied
      // unchanged.
      std::size_t n = 0;
      while (i + n < out.size() && out[i + n] == run) ++n;
      if (n == 0) {
        result.push_back(out[i++]);
        continue;
      }
      i += n;
      // While five or more copies remain, one run code covers up to 30 of them, its third byte
      // being the count minus five (5 gives 0, 30 gives 25); 37 dashes give 31 '-' 25, then 31 '-'
      // 2 for the last 7, leaving none.
      for (; n >= 5; n -= std::min<std::size_t>(n, 30)) {
        result += Bytes({31, c, static_cast<int>(std::min<std::size_t>(n, 30)) - 5});
      }
      // The 0 to 4 copies left over stay literal, for the "---" and four-blank codes below.
      result.append(n, run);
    }
    out = result;
  }
  // These come after the runs, so they only see leftovers: 33 dashes leave "---" after one full
  // run and become 31 '-' 25 11, while 4 dashes are under a run and give 11 '-'.
  replace("---", 11);
  replace("    ", 12);
  return out;
}

// Holds the single-pass encoder to the long way on 2000 texts of up to 300 positions; every fifth
// position repeats 1 + length/6 times, up to 51 copies.
TEST(EncodeText, StoresTheBytesOfTheRewritesTakenOneByOne) {
  const std::string alphabet =
      " -~=*_theandrx" + Bytes({196, 205, 176, 177, 178, 219, 220, 223, 227, 10, 31, 96, 91, 250});
  std::mt19937 random(4321);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 300);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const int n = length(random);
    for (int j = 0; j < n; ++j) {
      const char c = alphabet[pick(random)];
      const int count = 1 + (j % 5 == 0 ? length(random) / 6 : 0);
      text.append(static_cast<std::size_t>(count), c);
    }
    // ASSERT ends the test at the first mismatch instead of reporting the same fault over many
    // texts.
    ASSERT_EQ(EncodeText(text, TextForm::Compressed), EncodedTheLongWay(text))
        << testing::PrintToString(text);
  }
}

// The places a search through one letter of a pattern, or through every fifth byte of a
// run, could miss or find twice: patterns and runs at either end of the text, overlapping
// each other, cut short by the end, and runs one byte either side of the lengths that
// count (4, 5, 30).
TEST(EncodeText, FindsEveryPatternAndRunAtTheEdges) {
  // Four blanks are the longest stretch left for the four-blank code; five are the shortest that
  // become a run.
  const std::string blanks4(4, ' ');
  const std::string blanks5(5, ' ');
  const std::string cases[] = {
      "the",
      " the",
      "he x",
      "x th",
      " th",
      "e",
      "r ",
      "er",
      "er the",
      "her the and there",
      " and the",
      " an",
      " and",
      "and ",
      " and and  and ",
      "tither  the   the    the     the",
      "-",
      "--",
      "---",
      Dashes(4) + "x" + Dashes(5),
      Dashes(29) + "x" + Dashes(30) + "x" + Dashes(31) + "x" + Dashes(34) + "x" + Dashes(35),
      "x" + Dashes(3),
      Dashes(3) + "x",
      blanks4 + "x" + blanks4,
      "x" + blanks5,
      blanks5 + "x",
      "x" + std::string(34, ' ') + "x" + std::string(60, ' ') + "y",
      "a" + std::string(9, ' ') + "er" + blanks5 + "the" + blanks4 + "x",
      "x   x    x     x      x",
      std::string(3, '~') + "x" + std::string(7, '~') + "y" + std::string(4, '=') + "z",
      Bytes({196, 196, 196, 196, 196, 205, 205, 205, 205, 205, 205, 'x', 223}),
      Bytes({31, 10, 't', 'h', 'e', 29, 'e', 'r', 13}) + " and" + Bytes({12, 250, '['}),
  };
  // Each edge case must match the long way byte for byte and decode back to the plain form.
  for (const std::string& text : cases) {
    EXPECT_EQ(EncodeText(text, TextForm::Compressed), EncodedTheLongWay(text))
        << testing::PrintToString(text);
    EXPECT_EQ(DecodeText(EncodeText(text, TextForm::Compressed), TextForm::Compressed),
              EncodeText(text, TextForm::Plain))
        << testing::PrintToString(text);
  }
}

TEST(EncodeText, ByteTenComesBackAsBlank) {
  // A literal byte 10 in the input is one of the freed codes, so either form stores a blank in its
  // place.
  const std::string text = "a" + Bytes({10}) + "b";
  for (const TextForm form : {TextForm::Plain, TextForm::Compressed}) {
    EXPECT_EQ(DecodeText(EncodeText(text, form), form), "a b");
  }
  // A byte 10 found in a store: a blank in a plain one, " the" in a compressed one.
  std::string plain = text;
  core::PrepareMessageText(plain, TextForm::Plain);
  EXPECT_EQ(plain, "a b");
  std::string compressed = text;
  core::PrepareMessageText(compressed, TextForm::Compressed);
  // The raw, never-encoded byte is read as compressed, so it expands to " the" between "a" and
  // "b".
  EXPECT_EQ(compressed, "a theb");
}

// ---------------------------------------------------------------- Text store

TEST(TextStoreHeader, MarksTheForm) {
  // The header is one 256-byte block that starts with "TALVO V", and the form can be read back
  // from it.
  for (const TextForm form : {TextForm::Plain, TextForm::Compressed}) {
    const std::string header = TextStoreHeader(form);
    EXPECT_EQ(header.size(), 256u);
    EXPECT_EQ(header.substr(0, 7), "TALVO V");
    EXPECT_EQ(TextFormOfHeader(header), form);
  }
  // A block that carries " - Compressed" but not the header's own opening text is read as plain.
  std::string noMark(256, ' ');
  noMark.replace(0, 13, " - Compressed");
  EXPECT_EQ(TextFormOfHeader(noMark), TextForm::Plain);
  // The mark counts only inside the 256-byte block.
  std::string late = TextStoreHeader(TextForm::Plain) + " - Compressed";
  EXPECT_EQ(TextFormOfHeader(late), TextForm::Plain);
  // A string shorter than a block is read as plain rather than refused.
  EXPECT_EQ(TextFormOfHeader("TALVO"), TextForm::Plain);
}

TEST(TextStore, StoresTextsAndReadsThemBackAfterReopening) {
  const std::vector<std::string> texts = {
      "First message" + Bytes({227}) + "with the usual words and more" + Bytes({227}),
      std::string(300, ' '),  // only blanks: stored with length 0
      Dashes(33) + Bytes({227}) + std::string(128, ' '),
      "Last" + Bytes({227}),
  };
  // Each form runs the whole write, close and reopen cycle in its own temporary directory.
  for (const TextForm form : {TextForm::Plain, TextForm::Compressed}) {
    test::TempDir dir{"text_store_"};
    const std::string path = dir.File("BASE.FIL");
    ASSERT_TRUE(CreateTextStore(path, form).ok());
    std::vector<TextPlace> places;
    {
      auto store = OpenTextStore(path, StoreAccess::ReadWrite);
      ASSERT_TRUE(store.ok()) << store.error().message;
      EXPECT_EQ(store->form(), form);
      // The store reports its form through TextCompressed as -1 for compressed and 0 for plain.
      EXPECT_EQ(store->TextCompressed(), form == TextForm::Compressed ? -1 : 0);
      for (const std::string& text : texts) {
        // With no free list every text is appended after the last one.
        auto place = store->Store(text, nullptr);
        ASSERT_TRUE(place.ok()) << place.error().message;
        places.push_back(*place);
      }
      // Synced inside the block, so the writer is gone before the store is reopened.
      ASSERT_TRUE(store->Sync().ok());
    }
    // Texts lie back to back from the first text position; the blank-only text takes no bytes, so
    // the third starts where the first ends.
    EXPECT_EQ(places[0].mptr, kFirstTextPosition);
    EXPECT_EQ(places[1].mlen, 0);
    EXPECT_EQ(places[2].mptr, places[0].mptr + places[0].mlen);
    EXPECT_EQ(places[3].mptr, places[2].mptr + places[2].mlen);

    // Reopened for reading, under another spelling of the name.
    auto store = OpenTextStore(dir.File("base.fil"), StoreAccess::Read);
    ASSERT_TRUE(store.ok()) << store.error().message;
    EXPECT_EQ(store->form(), form);
    // Positions count from 1 and texts start at 257, right after the 256-byte header, so the file
    // ends with the last text's final byte; e.g. a last text at 300 of 10 bytes gives 256 + 43 +
    // 10 = 309 bytes.
    EXPECT_EQ(*store->Size(), 256 + places[3].mptr - 257 + places[3].mlen);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto stored = store->ReadStored(places[i]);
      ASSERT_TRUE(stored.ok()) << stored.error().message;
      // ReadStored gives the encoded bytes and mlen counts exactly those, so a compressed place is
      // shorter than its text; ReadText gives the plain form from either store.
      EXPECT_EQ(*stored, EncodeText(texts[i], form)) << i;
      EXPECT_EQ(static_cast<std::int32_t>(stored->size()), places[i].mlen) << i;
      EXPECT_EQ(*store->ReadText(places[i]), EncodeText(texts[i], TextForm::Plain)) << i;
    }
    EXPECT_FALSE(store->Append("more").ok()) << "a store opened for reading took a write";
  }
}

TEST(TextStore, ReusesFreeSpaceAndLeavesNeighboursAlone) {
  test::TempDir dir{"text_store_"};
  const std::string path = dir.File("BASE.FIL");
  ASSERT_TRUE(CreateTextStore(path, TextForm::Plain).ok());
  auto store = OpenTextStore(path, StoreAccess::ReadWrite);
  ASSERT_TRUE(store.ok());
  // Three old texts of 20, 10 and 30 bytes, then give up the first two.
  const TextPlace a = *store->Store(std::string(20, 'a'), nullptr);
  const TextPlace b = *store->Store(std::string(10, 'b'), nullptr);
  const TextPlace c = *store->Store(std::string(30, 'c'), nullptr);
  FreeList list({{a.mptr, a.mlen}, {b.mptr, b.mlen}}, AllocationRule::Always);

  // 8 bytes fit best into the 10-byte extent, 15 into the 20-byte one; 25 fit nowhere.
  const auto eight = store->Store(std::string(8, 'x'), &list);
  const auto fifteen = store->Store(std::string(15, 'y'), &list);
  const auto big = store->Store(std::string(25, 'z'), &list);
  ASSERT_TRUE(eight.ok() && fifteen.ok() && big.ok());
  EXPECT_EQ(eight->mptr, b.mptr);
  EXPECT_EQ(fifteen->mptr, a.mptr);
  // No extent holds 25 bytes, so that text goes to the end of the file, right after c.
  EXPECT_EQ(big->mptr, c.mptr + c.mlen);
  // Taking space from the extents changes the list, which it reports through changed().
  EXPECT_TRUE(list.changed());

  // A second handle, opened while the writer is still open, must already see every write.
  auto reread = OpenTextStore(path, StoreAccess::Read);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread->ReadText(*eight), std::string(8, 'x'));
  EXPECT_EQ(*reread->ReadText(*fifteen), std::string(15, 'y'));
  // The 15-byte text in the 20-byte extent left its last 5 bytes untouched, still 'a'.
  EXPECT_EQ(*reread->ReadText({a.mptr + 15, 5}), std::string(5, 'a'));
  EXPECT_EQ(*reread->ReadText(c), std::string(30, 'c'));
  EXPECT_EQ(*reread->ReadText(*big), std::string(25, 'z'));
}

// Gathered appends take their places as if written, reach the file a stretch at a time
// and before a write into a free extent, a read or a sync, and are not lost at closing.
TEST(TextStore, GatheredAppendsReachTheFileAsIfWrittenOneByOne) {
  test::TempDir dir{"text_store_"};
  const std::string path = dir.File("BASE.FIL");
  ASSERT_TRUE(CreateTextStore(path, TextForm::Plain).ok());
  auto store = OpenTextStore(path, StoreAccess::ReadWrite);
  ASSERT_TRUE(store.ok());
  const TextPlace old = *store->Store(std::string(20, 'o'), nullptr);
  // From here appends are held back up to a stretch of 100 bytes.
  store->GatherAppends(100);
  // a gets its place as if written, and Size counts it, while the file still holds only the header
  // and the 20-byte text.
  const TextPlace a = *store->Store(std::string(60, 'a'), nullptr);
  EXPECT_EQ(a.mptr, old.mptr + old.mlen);
  EXPECT_EQ(*store->Size(), kTextStoreHeaderSize + 80);
  EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(kTextStoreHeaderSize + 20));
  const TextPlace b = *store->Store(std::string(60, 'b'), nullptr);  // past the stretch
  EXPECT_EQ(b.mptr, a.mptr + a.mlen);
  // 60 + 60 exceeds the 100-byte stretch, so both gathered texts reach the file: 20 + 60 + 60 =
  // 140 bytes after the header.
  EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(kTextStoreHeaderSize + 140));
  const TextPlace c = *store->Store(std::string(10, 'c'), nullptr);
  EXPECT_EQ(*store->ReadText(c), std::string(10, 'c'));  // read while gathered
  const TextPlace d = *store->Store(std::string(10, 'd'), nullptr);
  FreeList list({{old.mptr, old.mlen}}, AllocationRule::Always);
  // e takes the first 15 bytes of the freed 20-byte extent instead of the end, so f below still
  // follows d.
  const TextPlace e = *store->Store(std::string(15, 'e'), &list);
  EXPECT_EQ(e.mptr, old.mptr);
  const TextPlace f = *store->Store(std::string(5, 'f'), nullptr);
  EXPECT_EQ(f.mptr, d.mptr + d.mlen);
  ASSERT_TRUE(store->Sync().ok());
  // g is gathered after the sync, and only the close on the next line writes it.
  const TextPlace g = *store->Store(std::string(7, 'g'), nullptr);
  store = OpenTextStore(path, StoreAccess::Read);  // closing writes what is gathered
  ASSERT_TRUE(store.ok());
  // The size counts every appended text; e lies inside the old 20-byte text and adds nothing.
  EXPECT_EQ(*store->Size(), kTextStoreHeaderSize + 20 + 60 + 60 + 10 + 10 + 5 + 7);
  const std::vector<std::pair<TextPlace, char>> texts = {{a, 'a'}, {b, 'b'}, {c, 'c'}, {d, 'd'},
                                                         {e, 'e'}, {f, 'f'}, {g, 'g'}};
  for (const auto& [place, letter] : texts) {
    // Each place must read back as mlen copies of its own letter.
    EXPECT_EQ(*store->ReadText(place), std::string(static_cast<std::size_t>(place.mlen), letter));
  }
}

TEST(TextStore, RefusesPlacesOutsideItsTexts) {
  test::TempDir dir{"text_store_"};
  const std::string path = dir.File("BASE.FIL");
  ASSERT_TRUE(CreateTextStore(path, TextForm::Compressed).ok());
  auto store = OpenTextStore(path, StoreAccess::ReadWrite);
  ASSERT_TRUE(store.ok());
  const TextPlace text = *store->Store("some text", nullptr);
  // The first text starts right after the 256-byte header block.
  ASSERT_EQ(text.mptr, 257);

  const TextPlace badReads[] = {
      {1, 10},                           // inside the header block
      {256, 2},                          // reaching into it
      {text.mptr, text.mlen + 1},        // one byte past the end
      {text.mptr + text.mlen + 100, 5},  // far past the end
      {text.mptr, -1},                   // negative length
      {2147483000, 2000},                // beyond 32-bit positions
  };
  for (const TextPlace& place : badReads) {
    EXPECT_FALSE(store->ReadStored(place).ok()) << place.mptr << "," << place.mlen;
  }
  // A zero-length read at a real text's position is allowed.
  EXPECT_TRUE(store->ReadStored({text.mptr, 0}).ok());

  EXPECT_FALSE(store->WriteAt(1, "x").ok()) << "overwrote the header block";
  EXPECT_FALSE(store->WriteAt(text.mptr + text.mlen + 1, "x").ok()) << "left a gap";
  EXPECT_TRUE(store->WriteAt(text.mptr + text.mlen, "x").ok()) << "writing at the very end";
  // None of the writes, refused or not, reached into the header block.
  EXPECT_EQ(FileContent(path).substr(0, 256), TextStoreHeader(TextForm::Compressed));
}

TEST(TextStore, OpeningAMissingOrTruncatedStoreIsAnError) {
  test::TempDir dir{"text_store_"};
  // A store file that does not exist cannot be opened.
  EXPECT_FALSE(OpenTextStore(dir.File("NONE.FIL"), StoreAccess::Read).ok());
  {
    std::ofstream out(dir.File("SHORT.FIL"), std::ios::binary);
    // Only 100 of the header's 256 bytes are written.
    out << TextStoreHeader(TextForm::Compressed).substr(0, 100);
  }
  const auto shortStore = OpenTextStore(dir.File("SHORT.FIL"), StoreAccess::ReadWrite);
  ASSERT_FALSE(shortStore.ok());
  // The error message must name the header as the cause.
  EXPECT_NE(shortStore.error().message.find("header"), std::string::npos)
      << shortStore.error().message;
}

// ---------------------------------------------------------------- Reply store

TEST(ReplyStore, AppendsPaddedRepliesAndReadsThemBack) {
  test::TempDir dir{"text_store_"};
  const std::string path = dir.File("BASE.RPL");
  // Two 128-byte header blocks, told apart by their fill character.
  const std::string header1(128, '1');
  const std::string header2(128, '2');
  // "Hi" with a 40-byte signature line: 128 + 3 + 40 = 171 bytes, padded to 256.
  const std::string text1 = "Hi" + Bytes({227}) + std::string(39, 's') + Bytes({227});
  // Header and text come to exactly 384 bytes: no padding.
  const std::string text2 = std::string(255, 't') + Bytes({227});
  TextPlace first;
  TextPlace second;
  {
    auto store = OpenReplyStore(path, StoreAccess::ReadWrite);  // created when missing
    ASSERT_TRUE(store.ok()) << store.error().message;
    // Each reply is a 128-byte header block followed by its text, the whole padded with blanks to
    // 128-byte blocks.
    first = *store->Append(header1, text1);
    second = *store->Append(header2, text2);
    // A header shorter than the 128-byte block is refused.
    EXPECT_FALSE(store->Append(std::string(127, 'h'), "x").ok()) << "short header block";
  }
  // mptr is the 1-based position of the text just after its header block, and mlen counts header
  // block and padded text together: 128 + 128 = 256 for the first reply, 128 + 256 = 384 for the
  // second.
  EXPECT_EQ(first.mptr, 129);
  EXPECT_EQ(first.mlen, 256);
  // The second reply starts at file offset 256, so its text is at position 256 + 129.
  EXPECT_EQ(second.mptr, 256 + 129);
  EXPECT_EQ(second.mlen, 384);
  // The file is the two replies back to back: 256 + 384 = 640 bytes.
  EXPECT_EQ(FileContent(path).size(), 640u);

  auto store = OpenReplyStore(dir.File("base.rpl"), StoreAccess::Read);
  ASSERT_TRUE(store.ok()) << store.error().message;
  // ReadHeader takes the 128 bytes just before a text's position.
  EXPECT_EQ(*store->ReadHeader(first.mptr), header1);
  EXPECT_EQ(*store->ReadHeader(second.mptr), header2);
  // ReadText gives mlen - 128 bytes from mptr, padding included: the 43 bytes of text1 plus 85
  // blanks make 128.
  EXPECT_EQ(*store->ReadText(first), text1 + std::string(85, ' '));
  EXPECT_EQ(*store->ReadText(second), text2);

  // Position 100 has no full 128-byte block before it.
  EXPECT_FALSE(store->ReadHeader(100).ok());
  // A length of mlen + 128 runs 128 bytes past the end of the file.
  EXPECT_FALSE(store->ReadText({second.mptr, second.mlen + 128}).ok());
  EXPECT_FALSE(store->ReadText({second.mptr, 100}).ok()) << "shorter than its header block";
  EXPECT_FALSE(store->Append(header1, "x").ok()) << "a store opened for reading took a write";
}

TEST(ReplyStore, ReadingAMissingStoreIsAnError) {
  test::TempDir dir{"text_store_"};
  EXPECT_FALSE(OpenReplyStore(dir.File("NONE.RPL"), StoreAccess::Read).ok());
  // Opened only for reading, a missing store is an error and is not created.
  EXPECT_FALSE(fs::exists(dir.File("NONE.RPL")));
}

TEST(PadToBlocks, PadsWithBlanksToWholeBlocks) {
  // Empty input stays empty; any other length is rounded up with blanks to a multiple of 128, e.g.
  // 129 to 256.
  EXPECT_EQ(PadToBlocks(""), "");
  EXPECT_EQ(PadToBlocks("a").size(), 128u);
  EXPECT_EQ(PadToBlocks("a").substr(1), std::string(127, ' '));
  EXPECT_EQ(PadToBlocks(std::string(128, 'x')), std::string(128, 'x'));
  EXPECT_EQ(PadToBlocks(std::string(129, 'x')).size(), 256u);
}

}  // namespace
}  // namespace talvo::base
