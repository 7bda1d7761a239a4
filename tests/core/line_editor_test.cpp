// The input field: field kinds, the first key replacing the offered text, editing keys
// and their alternate encodings, scrolling one character at a time, Esc and the final
// redraw.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/toolkit.h"
#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

// A scripted keyboard that is never typed ahead (so the error tune has nothing to
// swallow) and that records the field before every key wait.
class FieldConsole final : public platform::Console {
 public:
  void Push(std::string_view k) { keys_.emplace_back(k); }
  // Until this is called the width stays zero and WaitKey records nothing, so only tests that set
  // a field get snapshots.
  void SetField(int row, int col, int width) {
    row_ = row;
    col_ = col;
    width_ = width;
  }
  // The field's columns with "|" inserted before the cursor cell.
  const std::vector<std::string>& Snapshots() const { return snapshots_; }

  // Before each key, this takes the field's columns from the row. It inserts "|" at the cursor's
  // offset only when the cursor is on the field's row and between the first column and one past
  // the last. With column 10 and the cursor at column 13, "abc   " becomes "abc|   ".
  std::string WaitKey() override {
    if (width_ > 0) {
      std::string text = screen().RowBytes(row_).substr(static_cast<std::size_t>(col_ - 1),
                                                        static_cast<std::size_t>(width_));
      const int at = screen().CursorRow() == row_ ? screen().CursorCol() - col_ : -1;
      if (at >= 0 && at <= width_) text.insert(static_cast<std::size_t>(at), "|");
      snapshots_.push_back(text);
    }
    // Running out of keys throws, so an editor that never finishes fails the test instead of
    // hanging on an empty queue.
    if (keys_.empty()) throw std::runtime_error("the field asked for more keys than scripted");
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    return k;
  }
  // Nothing is ever waiting to be polled, which is what keeps the keyboard from being typed ahead.
  std::optional<std::string> PollKey() override { return std::nullopt; }
  std::optional<std::string> WaitKeyFor(std::chrono::milliseconds) override { return std::nullopt; }
  void Refresh() override {}
  void Suspend() override {}
  void Resume() override {}
  void Bell() override {}
  bool HasTerminal() const override { return false; }

 private:
  std::deque<std::string> keys_;
  std::vector<std::string> snapshots_;
  int row_ = 0;
  int col_ = 0;
  int width_ = 0;
};

class LineEditorTest : public test::UiFixture<FieldConsole> {
 protected:
  void Push(const std::vector<std::string_view>& keys) {
    for (auto k : keys) console.Push(k);
  }
};

struct EditCase {
  const char* name;
  std::string_view initial;
  std::string_view firstKey;
  std::vector<std::string_view> keys;
  FieldKind kind;
  std::string_view result;
  // Counted through the fixture's tunes recorder after the edit ends.
  int tunes;  // error tunes for refused characters
};

class LineEditorEditTest : public LineEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditorEditTest, GivesTheEditedText) {
  const EditCase& c = GetParam();
  Push(c.keys);
  // The field is at row 5, column 10, and is 20 wide. The first key is handled as if it had just
  // been typed.
  EXPECT_EQ(LineEditor(ui, c.initial, c.firstKey, 5, 10, 20, c.kind), c.result);
  EXPECT_EQ(tunes.TunesPlayed(), c.tunes);
}

// The first accepted character replaces the offered text, while a move or Ins first keeps it. In
// DigitsRefuseLetters, "a" and " " are refused with two tunes and "5" replaces "123". In
// NoDigitsRefusesDigits, the first key "7" is refused, so "x" still replaces. In
// MovingFirstThenTypingInserts, Right leaves the cursor after "1", so "x" is inserted there.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorEditTest,
    ::testing::Values(
        EditCase{"DigitFirstKeyReplaces", "123", "5", {key::Enter}, FieldKind::Digits, "5", 0},
        EditCase{"DigitsRefuseLetters",
                 "123",
                 "",
                 {"a", " ", "5", key::Enter},
                 FieldKind::Digits,
                 "5",
                 2},
        EditCase{
            "NoDigitsRefusesDigits", "abc", "7", {"x", key::Enter}, FieldKind::NoDigits, "x", 1},
        EditCase{"InsWaitsThenTypingReplaces",
                 "123",
                 key::Ins,
                 {"9", key::Enter},
                 FieldKind::Any,
                 "9",
                 0},
        EditCase{"MovingFirstThenTypingInserts",
                 "123",
                 key::Right,
                 {"x", key::Enter},
                 FieldKind::Any,
                 "1x23",
                 0},
        EditCase{"Backspace",
                 "123",
                 "",
                 {key::Right, key::Backspace, key::Enter},
                 FieldKind::Any,
                 "23",
                 0},
        EditCase{"DelAsFirstKey", "123", key::Del, {key::Tab}, FieldKind::Any, "23", 0},
        EditCase{"DeleteEverythingThenType",
                 "abc",
                 key::Home,
                 {key::Del, key::Del, key::Del, key::Del, key::Backspace, "z", key::Enter},
                 FieldKind::Any,
                 "z",
                 0},
        EditCase{"AlternateEncodings",
                 "abc",
                 "\x80O",
                 {"\x80K", "x", "\x80G", "y", key::Enter},
                 FieldKind::Any,
                 "yabxc",
                 0},
        EditCase{"IgnoredKeys",
                 "abc",
                 key::End,
                 {key::Up, key::Down, key::PgUp, key::PgDn, key::Ins, key::F1, "\xf6", "\xff",
                  "\x01", "d", key::Tab},
                 FieldKind::Any,
                 "abcd",
                 0},
        EditCase{"HighCharactersAreText", "abc", "\xe1", {key::Enter}, FieldKind::Any, "\xe1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEditorTest, EscGivesNothingAndShowsTheInitialTextAgain) {
  Push({"y", key::Esc});
  // Esc answers nullopt even after "x" and "y" were typed, and the field is redrawn with "abc"
  // padded to its width of 6.
  EXPECT_EQ(LineEditor(ui, "abc", "x", 5, 10, 6, FieldKind::Any), std::nullopt);
  // The answer is the result alone: the dialog state is left as it was.
  EXPECT_EQ(ui.dialog.AbortFlag, 0);
  EXPECT_EQ(Cols(5, 10, 15), "abc   ");
}

TEST_F(LineEditorTest, FieldColoursAndTheStateItLeaves) {
  ui.palette.AccentFore = 11;
  console.SetField(5, 10, 6);
  Push({key::End, key::Enter});
  EXPECT_EQ(LineEditor(ui, "abc", "", 5, 10, 6, FieldKind::Any), "abc");
  // While editing: underline cursor on the field.
  EXPECT_EQ(console.Snapshots().front(), "|abc   ");
  EXPECT_EQ(console.Snapshots().back(), "abc|   ");
  // The six field columns take the accent colour on background 4. Column 16, just past the field,
  // keeps the fixture's 7 on 0.
  ExpectColours(5, 10, 15, 11, 4);
  ExpectColours(5, 16, 16, 7, 0);
  EXPECT_FALSE(screen().CursorVisible());
  // On return the cursor is hidden with a 6 to 7 shape, and drawing colours are left at 0 on 7.
  EXPECT_EQ(screen().CursorStart(), 6);
  EXPECT_EQ(screen().CursorStop(), 7);
  EXPECT_EQ(screen().Fore(), 0);
  EXPECT_EQ(screen().Back(), 7);
}

TEST_F(LineEditorTest, CursorScrollsALongTextOneCharacterAtATime) {
  console.SetField(5, 10, 5);
  Push({key::End, key::Left, key::Left, key::Left, key::Left, key::Left, key::Left, key::Home,
        key::Right, key::Right, key::Right, key::Right, key::Right, key::Enter});
  EXPECT_EQ(LineEditor(ui, "abcdefghij", "", 5, 10, 5, FieldKind::Any), "abcdefghij");
  // With width 5, End shows "ghij" with the cursor in the spare last cell. Left moves inside the
  // window until the cursor reaches the left edge, then each Left shifts the window one character.
  // Home jumps to "abcde", and the fifth Right pushes the window to "bcdef".
  const std::vector<std::string> expected{"|abcde", "ghij| ", "ghi|j ", "gh|ij ", "g|hij ",
                                          "|ghij ", "|fghij", "|efghi", "|abcde", "a|bcde",
                                          "ab|cde", "abc|de", "abcd|e", "bcde|f"};
  EXPECT_EQ(console.Snapshots(), expected);
  // The field ends showing the start of the text.
  EXPECT_EQ(Cols(5, 10, 14), "abcde");
}

TEST_F(LineEditorTest, TypingPastTheRightEdgeScrolls) {
  console.SetField(5, 10, 5);
  for (char c : std::string("abcdefg")) console.Push(std::string(1, c));
  console.Push(key::Enter);
  EXPECT_EQ(LineEditor(ui, "", "", 5, 10, 5, FieldKind::Any), "abcdefg");
  // Once the four cells before the spare cell are full, each new character shifts the window one
  // place: the fifth key shows "bcde".
  const std::vector<std::string> expected{"|     ", "a|    ", "ab|   ", "abc|  ",
                                          "abcd| ", "bcde| ", "cdef| ", "defg| "};
  EXPECT_EQ(console.Snapshots(), expected);
  EXPECT_EQ(Cols(5, 10, 14), "abcde");
}

TEST_F(LineEditorTest, WidthIsAtMost78AndColumnAtLeast1) {
  Push({key::Enter});
  // Column 0 is raised to 1 and width 100 is cut to 78, so the field colours cover columns 1 to 78
  // and columns 79 and 80 keep the fixture's colours.
  EXPECT_EQ(LineEditor(ui, "x", "", 3, 0, 100, FieldKind::Any), "x");
  ExpectColours(3, 1, 78, 14, 4);
  ExpectColours(3, 79, 80, 7, 0);
}

}  // namespace
}  // namespace talvo::core
