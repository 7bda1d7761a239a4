// The help files and their viewer: the outline compiler's records and its refusals, the
// viewer on the headless screen (prompts, paging, the subtopic list and its keys, context
// paths), damaged help files, and the help files the build ships.
#include "config/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/strings_file.h"
#include "core/ui.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

// Decodes a compiled index into its records so a test can compare them with an expected list.
// Record 0 holds the topic count in its level field, records 1 to that count hold the topics, and
// the rest hold the outline entries in order.
std::vector<HelpRecord> Records(const std::string& index) {
  return DecodeHelpIndex(index);
}

// --- The outline compiler ---------------------------------------------------------------

TEST(HelpOutline, CompilesTopicsHeadingsAndTexts) {
  // Topic 2 comes first in the outline to show that topic records follow topic numbers, not the
  // order of the #topic lines. The \* escape and the UTF-8 é test the conversion to the PC
  // character set.
  const auto files = CompileHelpOutline(
      "# A comment, then topic 2 before topic 1.\n"
      "#topic 2\n"
      "* Alpha\n"
      "\n"
      "one caf\xC3\xA9   \n"
      "** Beta\n"
      "\n"
      "#topic 1\n"
      "** Gamma\n"
      "\\* two\n"
      "\n"
      "~three\n"
      "\n");
  ASSERT_TRUE(files.ok()) << files.error().message;
  // Texts are joined with no separator, and each record locates its own bytes. The é comes out as
  // the single byte 0x82. The backslash before * is dropped, while the ~ is kept.
  EXPECT_EQ(files->data,
            "Alphaone caf\x82"
            "BetaGamma* two~three");
  // Each record is {level, position, length}. A topic's position counts outline entries from 1,
  // and an entry's position counts data bytes from 1. So Alpha at 1 with length 5 leaves "one
  // café" at 6, whose 8 bytes end at 13, and Beta starts at 14. Text lines have level 0.
  const std::vector<HelpRecord> expected{
      {2, 0, 0},   // two top topics
      {2, 4, 0},   // topic 1: Gamma, the fourth outline entry
      {1, 1, 0},   // topic 2: Alpha, the first
      {1, 1, 5},   // Alpha
      {0, 6, 8},   // "one café": the empty line before it and trailing blanks dropped
      {2, 14, 4},  // Beta: no text lines
      {2, 18, 5},  // Gamma
      {0, 23, 5},  // "* two"
      {0, 28, 0},  // the empty line between two texts stays
      {0, 28, 6},  // "~three"; the empty line at the end is dropped
  };
  EXPECT_EQ(Records(files->index), expected);
}

// One outline the compiler must refuse: the test name, the outline, and a fragment its error
// message has to contain.
struct BadOutline {
  const char* name;
  std::string outline;
  const char* message;  // part of the error message
};

class HelpOutlineRefuses : public ::testing::TestWithParam<BadOutline> {};

// Only a substring is checked, so the message may say more than the line number and reason given.
TEST_P(HelpOutlineRefuses, WithTheLineAndTheReason) {
  const auto files = CompileHelpOutline(GetParam().outline);
  ASSERT_FALSE(files.ok());
  EXPECT_NE(files.error().message.find(GetParam().message), std::string::npos)
      << files.error().message;
}

// These cases pin the limits: a 79-character text line is refused, and so is a ~ line with 77
// characters after the tilde. A 61-character title and a topic with 21 text lines are refused too.
// Topic 1 must exist. The last lambda names each instance after BadOutline::name.
INSTANTIATE_TEST_SUITE_P(
    HelpOutline, HelpOutlineRefuses,
    ::testing::Values(
        BadOutline{"TextFirst", "text\n#topic 1\n* A\n", "line 1: text before the first heading"},
        BadOutline{"FirstHeadingDeep", "#topic 1\n** A\n",
                   "line 2: the first heading must have depth 1"},
        BadOutline{"SkippedLevel", "#topic 1\n* A\n*** C\n",
                   "line 3: heading more than one level deeper"},
        BadOutline{"TopicTwice", "#topic 1\n* A\n#topic 1\n* B\n", "line 3: topic 1 given twice"},
        BadOutline{"TopicMissing", "#topic 2\n* A\n", "topic 1 is missing"},
        BadOutline{"NoTopic", "* A\ntext\n", "no #topic"},
        BadOutline{"TopicAtEnd", "#topic 1\n* A\n#topic 2\n",
                   "line 3: #topic without a heading after it"},
        BadOutline{"TopicNumber", "#topic x\n* A\n", "line 1: #topic needs a number"},
        BadOutline{"Directive", "#topics 1\n* A\n", "line 1: unknown directive"},
        BadOutline{"NoBlank", "#topic 1\n*A\n", "line 2: a heading needs a blank"},
        BadOutline{"Tab", "#topic 1\n* A\n\tx\n", "line 3: control character"},
        BadOutline{"NotUtf8", "#topic 1\n* A\n\xFF\n", "line 3: not valid UTF-8"},
        BadOutline{"NoCp437", "#topic 1\n* A\n\xE2\x9C\x93\n",
                   "line 3: a character the PC character set"},
        BadOutline{"LongLine", "#topic 1\n* A\n" + std::string(79, 'x') + "\n",
                   "line 3: text line longer"},
        BadOutline{"LongIndented", "#topic 1\n* A\n~" + std::string(77, 'x') + "\n",
                   "line 3: text line longer"},
        BadOutline{"LongTitle", "#topic 1\n* " + std::string(61, 'x') + "\n",
                   "line 2: title longer"},
        BadOutline{"TooLongForAScreen",
                   "#topic 1\n* A\n" +
                       [] {
                         // Builds 21 one-word text lines under the single heading A.
                         std::string lines;
                         for (int i = 0; i < 21; ++i) lines += "line\n";
                         return lines;
                       }(),
                   "line 2: the topic \"A\" needs 21 rows"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The viewer -------------------------------------------------------------------------

// An outline written entry by entry, for files the compiler would refuse.
struct RawEntry {
  // Heading depth, or 0 for a text line, as in the compiled records.
  int level;
  std::string text;
};

// Writes an index by hand: a count record, then one record per (level, first entry) topic pair,
// then one record per entry. Each entry's position is the 1-based offset of its text in the data,
// and its length is taken from the text. The result stays consistent unless a caller edits the
// records afterwards.
HelpFiles RawFiles(const std::vector<std::pair<int, int>>& topics,
                   const std::vector<RawEntry>& entries) {
  HelpFiles files;
  AppendHelpRecord(files.index, {static_cast<int>(topics.size()), 0, 0});
  for (const auto& [level, first] : topics) AppendHelpRecord(files.index, {level, first, 0});
  for (const auto& e : entries) {
    // data.size() + 1 is read before the text is appended, so the first entry starts at 1 and each
    // later one right after the previous one.
    AppendHelpRecord(files.index, {e.level, static_cast<std::int32_t>(files.data.size() + 1),
                                   static_cast<int>(e.text.size())});
    files.data += e.text;
  }
  return files;
}

// Depth-3 headings Item 01 to Item NN. The zero padding keeps every title at seven characters, so
// all take the same width in the subtopic list.
std::string Items(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i)
    out += "*** Item " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  return out;
}

// Topic 1 nests down to depth 4 and gives Reading unsorted titles, one with a tilde. Topic 2
// (Settings, depth 2) holds twelve leaf items for the arrow tests. Topic 3 has a ~ text line and
// two headings, one of them without text.
const std::string kOutline =
    "#topic 1\n"
    "* Main Index\n"
    "Welcome to help.\n"
    "** About TALVO\n"
    "About the program.\n"
    "*** Key Concepts\n"
    "Concepts.\n"
    "**** Pick List\n"
    "Pick list keys.\n"
    "**** Menus\n"
    "Menu keys.\n"
    "** Leaf\n"
    "Leaf text.\n"
    "** Reading\n"
    "Reading text.\n"
    "*** Zeta\n"
    "*** ~Last Words\n"
    "*** alpha\n"
    "*** Beta\n"
    "#topic 2\n"
    "** Settings\n"
    "Settings text.\n" +
    Items(12) +
    "#topic 3\n"
    "** Layout\n"
    "First line.\n"
    "~Indented line\n"
    "Third line.\n"
    "** Empty One\n"
    "** Empty Two\n"
    "Two text.\n";

// Runs the viewer on the headless console with help files written to a temporary directory. The
// prompt strings come from the built strings file, so the expectations follow its wording.
class HelpViewerTest : public test::UiFixture<> {
 protected:
  HelpViewerTest() : UiFixture(50) { strings.SetPath(test::BuiltStringsFile()); }

  void SetUp() override {
    // Counts each key wait that finds the script empty, so Run can report whether help asked for
    // more keys than it was given.
    console.SetUnansweredHandler([this] { ++unanswered_; });
  }

  void Write(const HelpFiles& files) {
    test::WriteAll(root_ / "TALVOHLP.DAT", files.data);
    test::WriteAll(root_ / "TALVOHLP.IDX", files.index);
  }
  // Compiles the outline and writes it; a refusal is reported as a fatal failure inside this
  // helper.
  void WriteOutline(const std::string& outline) {
    const auto files = CompileHelpOutline(outline);
    ASSERT_TRUE(files.ok()) << files.error().message;
    Write(*files);
  }

  // Runs help with the keys; returns how many key waits found the script empty (each
  // answered with Esc), so 0 means help ended exactly with the last key.
  int Run(int topic, std::string context, std::initializer_list<std::string_view> keys,
          const std::string& home = "") {
    console.PushKeys(keys);
    unanswered_ = 0;
    // An empty home argument selects the fixture's temporary directory.
    ShowHelp(ui, home.empty() ? home_ : home, topic, context);
    // ShowHelp takes the context by reference and must clear it, however help ends.
    EXPECT_EQ(context, "");
    // Every scripted key must be consumed; leftover keys mean help ended too early.
    EXPECT_EQ(console.PendingKeys(), 0u);
    return unanswered_;
  }

  // Rows read back as UTF-8 while the strings file holds PC-character bytes, so the prompt is
  // converted before whole rows are compared.
  std::string Prompt(int escEntry, int enterEntry) {
    return platform::Cp437ToUtf8("  " + PromptBytes(escEntry, enterEntry));
  }
  // The prompt as printed from column 3, up to the cursor.
  std::string PromptBytes(int escEntry, int enterEntry) {
    // Joins the two strings with a blank and appends a blank and the underscore; the byte length
    // of the result locates the cursor column.
    return strings.GetString(escEntry) + " " + strings.GetString(enterEntry) + " _";
  }
  std::string Text(int entry) { return platform::Cp437ToUtf8(strings.GetString(entry)); }
  // One cell, its blink included: the prompt's cursor blinks.
  void ExpectCell(int row, int col, int fore, int back, bool blink = false) {
    // Reports the row and column on failure, since many cells are checked in loops.
    const auto cell = console.screen().CellAt(row, col);
    EXPECT_EQ(cell.fore, fore) << "row " << row << ", column " << col;
    EXPECT_EQ(cell.back, back) << "row " << row << ", column " << col;
    EXPECT_EQ(cell.blink, blink) << "row " << row << ", column " << col;
  }

  // Declared first, because root_ and home_ are initialised from it in declaration order.
  test::TempDir temp_{"help"};
  fs::path root_ = temp_.path();
  std::string home_ = temp_.Dir();
  int unanswered_ = 0;
};

// With no help files, ShowHelp must leave the caller's screen alone and refresh nothing.
TEST_F(HelpViewerTest, MissingFilesReturnAtOnce) {
  console.screen().Print(1, 1, "caller");
  EXPECT_EQ(Run(1, "About", {}), 0);
  EXPECT_EQ(Row(1), "caller");
  EXPECT_EQ(console.RefreshCount(), 0);

  // An index of one byte, still with no data file, must also be ignored without drawing.
  std::ofstream(root_ / "TALVOHLP.IDX") << "x";
  EXPECT_EQ(Run(1, "", {}), 0);
  EXPECT_EQ(Row(1), "caller");
}

TEST_F(HelpViewerTest, MainIndexKeepsFileOrderWithTitleTextListAndPrompt) {
  WriteOutline(kOutline);
  EXPECT_EQ(Run(1, "", {key::Esc}), 0);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "  Main Index");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), "  Welcome to help.");
  // Text(278) introduces the subtopic list, on the row after the topic text.
  EXPECT_EQ(Row(5), "  " + Text(278));
  // The main index lists the depth-2 headings of every topic in file order. Each title takes its
  // length plus a blank, rounded up to a multiple of 8 columns. About TALVO (11) takes 16, so Leaf
  // starts at column 20. Empty Two, starting at 76, would reach column 84, so it wraps to row 7.
  EXPECT_EQ(Row(6), "   About TALVO     Leaf    Reading Settings        Layout  Empty One");
  EXPECT_EQ(Row(7), "   Empty Two");
  EXPECT_EQ(Row(8), "");
  // 274 appears on a topic's top heading and 273 on headings below it. 275 appears with a subtopic
  // list and 276 without one.
  EXPECT_EQ(Row(9), Prompt(274, 275));
  EXPECT_EQ(console.screen().CellAt(1, 1).back, 1);  // the whole screen is blue
  EXPECT_EQ(console.screen().CellAt(25, 80).back, 1);
  // The title, the text and the list introduction each have their own colours on the blue
  // background.
  ExpectCell(2, 3, 15, 1);
  ExpectCell(4, 3, 14, 1);
  ExpectCell(5, 3, 15, 1);
  // The first subtopic is highlighted with a blank on each side.
  for (int col = 3; col <= 15; ++col) ExpectCell(6, col, 4, 7);
  ExpectCell(6, 16, 7, 1);
  ExpectCell(6, 20, 7, 1);
  // Column 2 plus the prompt length is the underscore's cell; both it and the cell after it blink.
  const int cursor = 2 + static_cast<int>(PromptBytes(274, 275).size());
  ExpectCell(9, cursor, 15, 1, true);
  ExpectCell(9, cursor + 1, 15, 1, true);
}

TEST_F(HelpViewerTest, LeafShowsEnterLeavesAndEscReturnsToTheParent) {
  WriteOutline(kOutline);
  // Right to "Leaf", open it, Esc back to the index, Esc out.
  EXPECT_EQ(Run(1, "", {key::Right, key::Enter, key::Esc, key::Esc}), 0);
  EXPECT_EQ(Row(2), "  Main Index");

  // Enter on a topic without subtopics leaves help altogether.
  EXPECT_EQ(Run(1, "", {key::Right, key::Enter, key::Enter}), 0);
  // Leaf is at depth 2 under a depth-1 topic, so its title is indented one column more than Main
  // Index. With no list, the prompt follows the text after one empty row.
  EXPECT_EQ(Row(2), "   Leaf");
  EXPECT_EQ(Row(4), "  Leaf text.");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), Prompt(273, 276));
}

TEST_F(HelpViewerTest, ContextPathOpensTheNestedTopicAndLeavingItLeavesHelp) {
  WriteOutline(kOutline);
  // Each part is a prefix of a title one level down, and the deepest heading matched is opened.
  EXPECT_EQ(Run(1, "About TALV;Key Conce;Pick List", {key::Esc}), 0);
  EXPECT_EQ(Row(2), "     Pick List");  // depth 4: column 6
  EXPECT_EQ(Row(4), "  Pick list keys.");
  EXPECT_EQ(Row(6), Prompt(273, 276));

  // Prefixes match in upper case, trailing blanks ignored.
  EXPECT_EQ(Run(1, "about talv  ;KEY;menu", {key::Esc}), 0);
  EXPECT_EQ(Row(2), "     Menus");

  // A path part that matches nothing shows the topic reached so far.
  EXPECT_EQ(Run(1, "About;Nothing;Pick List", {key::Esc}), 0);
  // Matching stops at the first part that fails, so the Pick List part after it is ignored.
  EXPECT_EQ(Row(2), "   About TALVO");
}

TEST_F(HelpViewerTest, SubtopicsAreSortedBelowTheTopLevelWithTildeTitlesLast) {
  WriteOutline(kOutline);
  EXPECT_EQ(Run(1, "Reading", {key::Esc}), 0);
  EXPECT_EQ(Row(2), "   Reading");
  EXPECT_EQ(Row(5), "   " + Text(278));
  // Below the top level, titles are sorted without regard to case. Titles starting with ~ go after
  // the rest, shown without the tilde. The list starts one column right of Reading's title.
  EXPECT_EQ(Row(6), "    alpha   Beta    Zeta    Last Words");
}

TEST_F(HelpViewerTest, TypedTextOpensItsTopicWhateverIsHighlighted) {
  WriteOutline(kOutline);
  // "alpha" is highlighted; "ze" + Enter opens Zeta, whose Enter then leaves help.
  EXPECT_EQ(Run(1, "Reading", {"z", "e", key::Enter, key::Enter}), 0);
  EXPECT_EQ(Row(2), "    Zeta");

  // Backspace and Esc edit the typed text; Esc on an empty text leaves the level.
  EXPECT_EQ(Run(1, "Reading",
                {"x", key::Backspace, "q", key::Esc, "b", "E", key::Enter, key::Esc, key::Esc}),
            0);
  EXPECT_EQ(Row(2), "   Reading");
  // Reading's own text row, the list introduction and the list put the prompt on row 8.
  EXPECT_EQ(Run(1, "Reading", {"b", "e"}), 2);  // Esc clears "be", the next Esc leaves
  EXPECT_EQ(Row(8), Prompt(273, 275));

  // Typed text that matches nothing shows the topic again, where the first key counts
  // as the first again: Enter opens the highlighted "alpha".
  EXPECT_EQ(Run(1, "Reading", {"q", key::Enter, key::Enter, key::Enter}), 0);
  // The first Enter after the failed match only redraws the topic, the second opens alpha, and the
  // third leaves help from that leaf.
  EXPECT_EQ(Row(2), "    alpha");
}

TEST_F(HelpViewerTest, ArrowsWrapAlongTheListAndMoveToTheNearestTitleOnTheNextLine) {
  WriteOutline(kOutline);
  // Settings (depth 1): nine titles on row 6 from column 4, three on row 7.
  EXPECT_EQ(Run(2, "", {key::Esc}), 0);
  EXPECT_EQ(Row(6), "   Item 01 Item 02 Item 03 Item 04 Item 05 Item 06 Item 07 Item 08 Item 09");
  EXPECT_EQ(Row(7), "   Item 10 Item 11 Item 12");
  EXPECT_EQ(Row(9), Prompt(274, 275));

  struct Case {
    std::vector<std::string_view> keys;
    const char* opened;
  };
  // Item 01 is at column 4 and each item takes 8 columns, so Item 03 at column 20 sits above Item
  // 12. From Item 06 at column 44, Down goes to Item 12, the closest on row 7. Left from Item 01
  // wraps to Item 12. Up on row 6 and a second Down on row 7 leave the highlight where it is.
  const std::vector<Case> cases{
      {{key::Left}, "Item 12"},
      {{key::Left, key::Right}, "Item 01"},
      {{key::Right, key::Right, key::Down}, "Item 12"},  // from column 20 to column 20
      {{key::Right, key::Right, key::Right, key::Right, key::Right, key::Down}, "Item 12"},
      {{key::Left, key::Left, key::Up}, "Item 02"},
      {{key::Up}, "Item 01"},  // nothing above the first line
      {{key::Down, key::Down}, "Item 10"},
  };
  // ShowHelp is called directly because the keys come as a vector. The two Enters open the item
  // and then leave from that leaf, so no wait may find the script empty.
  for (const auto& c : cases) {
    for (auto k : c.keys) console.PushKey(k);
    console.PushKeys({key::Enter, key::Enter});
    unanswered_ = 0;
    std::string context;
    ShowHelp(ui, home_, 2, context);
    EXPECT_EQ(unanswered_, 0);
    // The key count identifies the failing case.
    EXPECT_EQ(Row(2), std::string("   ") + c.opened) << c.keys.size();
  }
}

TEST_F(HelpViewerTest, TildeLinesAreIndentedAfterAnEmptyLine) {
  WriteOutline(kOutline);
  EXPECT_EQ(Run(3, "", {key::Esc}), 0);
  EXPECT_EQ(Row(2), "  Layout");
  EXPECT_EQ(Row(4), "  First line.");
  EXPECT_EQ(Row(5), "");
  // A ~ line is drawn two columns further in with the tilde removed. An empty row comes before it
  // although the outline has none. Layout is topic 3's top heading, so the prompt pair is 274 and
  // 276.
  EXPECT_EQ(Row(6), "    Indented line");
  EXPECT_EQ(Row(7), "  Third line.");
  EXPECT_EQ(Row(9), Prompt(274, 276));
}

TEST_F(HelpViewerTest, HeadingFollowedByAHeadingHasNoText) {
  WriteOutline(kOutline);
  // Enter on a heading without subtopics leaves help, so this single key ends it.
  EXPECT_EQ(Run(1, "Empty One", {key::Enter}), 0);
  EXPECT_EQ(Row(2), "   Empty One");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), Prompt(273, 276));
}

TEST_F(HelpViewerTest, LongTextPausesAtRow24) {
  std::vector<RawEntry> entries{{1, "Long"}};
  // One heading and 25 text lines, built raw because the compiler refuses topics too tall for a
  // screen.
  for (int i = 1; i <= 25; ++i) entries.push_back({0, "Line " + std::to_string(i)});
  Write(RawFiles({{1, 1}}, entries));
  // The blank answers the pause; were there none, it would be typed and Esc would only
  // clear it.
  EXPECT_EQ(Run(1, "", {" ", key::Esc}), 0);
  // After the pause, the remaining five lines start at row 2 of a fresh page, with no title.
  EXPECT_EQ(Row(2), "  Line 21");
  EXPECT_EQ(Row(6), "  Line 25");
  EXPECT_EQ(Row(8), Prompt(274, 276));
  EXPECT_EQ(Row(25), "");

  // The first page, as the pause shows it.
  std::vector<std::string> paused;
  // No keys are pushed, so the first empty wait is the pause itself. This handler snapshots that
  // page and replaces the counting one.
  console.SetUnansweredHandler([&] {
    if (paused.empty()) paused = {Row(4), Row(23), Row(24), Row(25)};
  });
  std::string context;
  ShowHelp(ui, home_, 1, context);
  ASSERT_EQ(paused.size(), 4u);
  EXPECT_EQ(paused[0], "  Line 1");
  EXPECT_EQ(paused[1], "  Line 20");
  EXPECT_EQ(paused[2], "");
  EXPECT_EQ(paused[3], "  " + Text(272));
}

TEST_F(HelpViewerTest, LongSubtopicListContinuesOnAFreshPage) {
  // Titles of 15 characters take 16 columns: four to a line, so 21 lines need 84.
  std::vector<RawEntry> entries{{1, "Many"}};
  // The numbers 10 to 93 keep every title at 15 characters, 84 titles in all.
  for (int i = 10; i < 94; ++i) entries.push_back({2, "Subtopic no. " + std::to_string(i)});
  Write(RawFiles({{1, 1}}, entries));
  // The x answers the pause instead of being typed; Esc then leaves help from the top heading.
  EXPECT_EQ(Run(1, "", {"x", key::Esc}), 0);
  EXPECT_EQ(Row(2), "   Subtopic no. 86 Subtopic no. 87 Subtopic no. 88 Subtopic no. 89");
  EXPECT_EQ(Row(3), "   Subtopic no. 90 Subtopic no. 91 Subtopic no. 92 Subtopic no. 93");
  // The highlight is on the first title of the continued page, with a blank on each side.
  for (int col = 3; col <= 19; ++col) ExpectCell(2, col, 4, 7);
  EXPECT_EQ(Row(5), Prompt(274, 275));

  // Esc at the pause leaves.
  EXPECT_EQ(Run(1, "", {key::Esc}), 0);
  // The first page holds the list introduction on row 4 and 19 lines of titles, Subtopic no. 10 to
  // 85, on rows 5 to 23.
  EXPECT_EQ(Row(4), "  " + Text(278));
  EXPECT_EQ(Row(5), "   Subtopic no. 10 Subtopic no. 11 Subtopic no. 12 Subtopic no. 13");
  EXPECT_EQ(Row(23), "   Subtopic no. 82 Subtopic no. 83 Subtopic no. 84 Subtopic no. 85");
  // The pause line under a list joins three strings, unlike the single one shown after text.
  EXPECT_EQ(Row(25), "  " + Text(279) + " " + Text(280) + " " + Text(277));
}

// Damaged help files show what they can and never hang: the console throws once more
// than 50 key waits find the script empty.
struct DamagedCase {
  const char* name;
  std::vector<std::pair<int, int>> topics;
  std::vector<RawEntry> entries;
  std::size_t cutIndexTo = 0;                        // 0: keep the whole index
  std::vector<std::pair<int, HelpRecord>> replaced;  // record number → record
};

class DamagedHelp : public HelpViewerTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHelp, NeverCrashesOrHangs) {
  const auto& c = GetParam();
  HelpFiles files = RawFiles(c.topics, c.entries);
  std::vector<HelpRecord> records = DecodeHelpIndex(files.index);
  // Records in replaced are numbered from 1: record 1 is the count, record 2 the first topic, and
  // the entries follow.
  for (const auto& [n, record] : c.replaced) records[static_cast<std::size_t>(n - 1)] = record;
  files.index.clear();
  for (const auto& r : records) AppendHelpRecord(files.index, r);
  // The cut is made after re-encoding, so a record can be broken in the middle. The case values
  // treat 8 bytes as one record.
  if (c.cutIndexTo > 0) files.index.resize(c.cutIndexTo);
  Write(files);
  // Every context and topic number, including out-of-range ones, is tried against the same damaged
  // files.
  for (const char* context : {"", "Sub", "Sub;Sub;Sub"}) {
    for (int topic : {-1, 0, 1, 2, 40000}) {
      // These keys open, move, type and page, and the ten Esc keys back out of any depth. Leftover
      // keys are drained afterwards, so the next call starts with an empty script.
      console.PushKeys({key::Enter, key::Right, key::Down, "s", key::Enter, key::Enter});
      for (int i = 0; i < 10; ++i) console.PushKey(key::Esc);
      std::string text = context;
      EXPECT_NO_THROW(ShowHelp(ui, home_, topic, text));
      EXPECT_EQ(text, "");
      while (console.PendingKeys() > 0) console.PollKey();
    }
  }
}

// Top with text, a depth-2 Sub with text, and a depth-3 Sub, so the context Sub;Sub reaches depth
// 3.
const std::vector<RawEntry> kSmall{
    {1, "Top"}, {0, "text"}, {2, "Sub"}, {0, "sub text"}, {3, "Sub"}};

// With one topic, record 3 is Top, record 4 its text and record 5 the first Sub, which starts at
// data position 8. The cases push counts, positions, lengths and levels to zero, negative and
// extreme values. DeepChain nests 300 headings, each one level deeper.
INSTANTIATE_TEST_SUITE_P(
    HelpFiles, DamagedHelp,
    ::testing::Values(
        DamagedCase{"Intact", {{1, 1}}, kSmall, 0, {}},
        DamagedCase{"TruncatedMidRecord", {{1, 1}}, kSmall, 8 * 4 + 5, {}},
        DamagedCase{"OnlyTheCount", {{1, 1}}, kSmall, 8, {}},
        DamagedCase{"PartOfTheCount", {{1, 1}}, kSmall, 3, {}},
        DamagedCase{"HugeTopicCount", {{1, 1}}, kSmall, 0, {{1, {32767, 0, 0}}}},
        DamagedCase{"NegativeTopicCount", {{1, 1}}, kSmall, 0, {{1, {-5, 0, 0}}}},
        DamagedCase{
            "TopicIntoTheTable", {{1, 1}, {1, 1}}, kSmall, 0, {{2, {1, -1, 0}}, {3, {1, 0, 0}}}},
        DamagedCase{"TopicPastTheEnd", {{1, 1}}, kSmall, 0, {{2, {1, 2000000000, 0}}}},
        DamagedCase{"NegativeTopicOffset", {{1, 1}}, kSmall, 0, {{2, {1, -2000000000, 0}}}},
        DamagedCase{"NegativeLength", {{1, 1}}, kSmall, 0, {{3, {1, 1, -3}}, {5, {2, 8, -32768}}}},
        DamagedCase{"PositionPastTheData",
                    {{1, 1}},
                    kSmall,
                    0,
                    {{3, {1, 2147483647, 32767}}, {4, {0, 30, 10}}}},
        DamagedCase{
            "ZeroAndNegativePositions", {{1, 1}}, kSmall, 0, {{3, {1, 0, 3}}, {4, {0, -7, 4}}}},
        DamagedCase{"HeadingLevelZero", {{0, 1}}, kSmall, 0, {{3, {0, 1, 3}}}},
        DamagedCase{"NegativeLevels", {{-3, 1}}, kSmall, 0, {{3, {-3, 1, 3}}, {5, {-2, 8, 3}}}},
        DamagedCase{
            "HighestLevel", {{32767, 1}}, kSmall, 0, {{3, {32767, 1, 3}}, {5, {-32768, 8, 3}}}},
        DamagedCase{"DeepChain",
                    {{1, 1}},
                    [] {
                      std::vector<RawEntry> chain;
                      for (int level = 1; level <= 300; ++level) chain.push_back({level, "Sub"});
                      return chain;
                    }(),
                    0,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The shipped help files -------------------------------------------------------------

struct ShippedTopic {
  int topic;
  const char* context;
  const char* title;  // shown on row 2 (after the indentation)
};

class ShippedHelp : public HelpViewerTest, public ::testing::WithParamInterface<ShippedTopic> {};

TEST_P(ShippedHelp, EveryCallerReachesItsTopic) {
  const auto& c = GetParam();
  // The home argument is the build directory, given with a trailing separator.
  EXPECT_EQ(Run(c.topic, c.context, {key::Esc}, TALVO_HOME_BUILD_DIR "/"), 0);
  const std::string row = Row(2);
  // Leading blanks are stripped because the indentation depends on the topic's depth.
  EXPECT_EQ(row.substr(row.find_first_not_of(' ')), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    HelpFiles, ShippedHelp,
    ::testing::Values(ShippedTopic{1, "", "TALVO Help"},
                      ShippedTopic{1, "About TALV;Key Conce;Pick List", "Pick List"},
                      ShippedTopic{2, "", "Configuration"},
                      ShippedTopic{3, "", "Conference Screen"},
                      ShippedTopic{3, "Command;Edit Conferenc", "Edit Conference"},
                      ShippedTopic{3, "Command;Add Conferenc", "Add Conference"},
                      ShippedTopic{4, "", "Message List"}, ShippedTopic{5, "", "Message Reader"},
                      ShippedTopic{6, "", "Reply Header"}));

// Reads the shipped index and data files whole, in binary mode so no byte is translated.
TEST(ShippedHelpFiles, IndexIsConsistent) {
  std::ifstream indexFile(TALVO_HOME_BUILD_DIR "/TALVOHLP.IDX", std::ios::binary);
  std::ifstream dataFile(TALVO_HOME_BUILD_DIR "/TALVOHLP.DAT", std::ios::binary);
  const std::string indexBytes{std::istreambuf_iterator<char>(indexFile),
                               std::istreambuf_iterator<char>()};
  const std::string data{std::istreambuf_iterator<char>(dataFile),
                         std::istreambuf_iterator<char>()};
  // The index must hold whole records.
  ASSERT_EQ(indexBytes.size() % kHelpRecordSize, 0u);
  const auto records = DecodeHelpIndex(indexBytes);
  ASSERT_GE(records.size(), 2u);
  // Record 0 carries the topic count. At least six are required, one for each topic number the
  // cases above open.
  const int topics = records[0].level;
  ASSERT_GE(topics, 6);
  ASSERT_GT(records.size(), static_cast<std::size_t>(topics) + 1);
  for (int t = 1; t <= topics; ++t) {
    const auto& entry = records[static_cast<std::size_t>(t)];
    // The entries begin after the count record and the topic table, so a topic's heading is record
    // topics + position. In the compiler test, topic 1 of 2 at position 4 lands on record 6, which
    // is Gamma.
    const std::size_t heading =
        static_cast<std::size_t>(topics) + static_cast<std::size_t>(entry.position);
    ASSERT_LT(heading, records.size()) << "topic " << t;
    EXPECT_EQ(records[heading].level, entry.level) << "topic " << t;
    EXPECT_GT(entry.level, 0) << "topic " << t;
  }
  int previousHeading = 0;
  for (std::size_t n = static_cast<std::size_t>(topics) + 1; n < records.size(); ++n) {
    const auto& r = records[n];
    EXPECT_GE(r.position, 1);
    // The 64-bit arithmetic keeps a large position plus length from overflowing. An entry may end
    // exactly at the end of the data.
    EXPECT_LE(std::int64_t{r.position} - 1 + r.length, static_cast<std::int64_t>(data.size()));
    if (r.level > 0) {
      // previousHeading starts at 0, so the first heading must be level 1 and each later heading
      // at most one level deeper. Text records, at level 0, are skipped.
      EXPECT_LE(r.level, previousHeading + 1) << "record " << n + 1;
      previousHeading = r.level;
    }
  }
}

}  // namespace
}  // namespace talvo::config
