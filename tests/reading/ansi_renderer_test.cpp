// The ANSI renderer on the screen model, cell by cell: sequences stripped or obeyed, the
// picture's hold on the screen and its wait, colours, positions, music and interruption;
// its hooks over the console; and the replay of its fuzz corpus.
#include "reading/ansi_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/keys.h"
#include "support/ansi_render_driver.h"
#include "support/fuzz_corpus.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

using namespace std::string_literals;
using platform::Screen;

struct Line {
  std::string text;  // "\f" alone: a new message starts here
  int colourClass = 1;
};

// The cells from (row, col) on show the text, in the colour (0–31, blinking from 16) and on
// the background given; -1 leaves them unchecked.
struct CellsShow {
  int row;
  int col;
  std::string text;
  int colour = -1;
  int back = -1;
};

struct RenderCase {
  const char* name;
  std::vector<AnsiMode> modes;  // the case runs afresh in each
  std::vector<Line> lines;
  std::vector<CellsShow> cells;
  std::vector<AnsiState> states = {};  // after each drawn line, when given
  int cursorRow = 0;                   // 0: not checked
  int cursorCol = 0;
  int waits = 0;
  std::string tune = {};  // played in the music mode only
  int interruptAt = 0;    // the sequence check that finds Esc waiting; 0: none
  bool mono = false;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const RenderCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<AnsiMode> kObeying = {AnsiMode::Obey, AnsiMode::ObeyWithMusic};
const std::vector<AnsiMode> kAllModes = {AnsiMode::Strip, AnsiMode::Obey, AnsiMode::ObeyWithMusic};

std::string Blanks(int n) {
  return std::string(n, ' ');
}

std::string Padded(const std::string& text) {
  return text + Blanks(Screen::kCols - static_cast<int>(text.size()));
}

const std::vector<RenderCase>& Cases() {
  static const std::vector<RenderCase> cases = {
      {"StripModeRemovesSequencesAndKeepsTheCurrentColour",
       {AnsiMode::Strip},
       {{"\x1b[1;33mHello\x1b[\x02\x10x!"}, {"[ANSIART]"}},
       {{6, 1, "Hello!", 11, 1},
        {6, 7, Blanks(74)},
        {7, 1, Padded("[ANSIART]"), 14, 1},
        {1, 1, "HHHH", 15, 1}},
       {AnsiState::Plain, AnsiState::Plain}},
      {"AnsiArtMarkerClearsTheWholeScreen",
       kObeying,
       {{"  [ANSIART] "}},
       {{1, 1, Blanks(80), 7, 0}, {5, 1, Blanks(80), 7, 0}, {6, 1, Blanks(80), 7, 0}},
       {AnsiState::Picture},
       1,
       1},
      {"PictureReachingRow24IsWaitedForBeforeTheNextPlainLine",
       kObeying,
       {{"\x1b[2J"}, {"\x1b[24;1HBottom"}, {"After"}},
       {{1, 1, Blanks(80), 7, 0}, {24, 1, "Bottom ", 7, 0}, {25, 1, Padded("After"), 14, 0}},
       {AnsiState::Picture, AnsiState::Picture, AnsiState::AfterPicture},
       0,
       0,
       1},
      {"EndLineAfterAPictureIsNotWaitedFor",
       kObeying,
       {{"\x1b[2J"}, {"\x1b[24;1HBottom"}, {" --- ", 2}},
       {{24, 1, "Bottom ", 7, 0}, {25, 1, Padded(" --- "), 15, 0}}},
      {"PictureAboveRow24IsNotWaitedFor",
       kObeying,
       {{"\x1b[2J"}, {"\x1b[23;1HLow"}, {"After"}},
       {{23, 1, "Low", 7, 0}, {24, 1, "After", 14, 0}}},
      {"PictureThatClearedNothingIsNotWaitedFor",
       kObeying,
       {{"\x1b[25;1HNo clear"}, {"After"}},
       {{1, 1, "HHHH", 15, 1}, {24, 1, "No clear", 7, 0}, {25, 1, "After", 14, 0}}},
      {"PositionsAreClampedToTheScreen",
       kObeying,
       {{"\x1b[10;200H*"}, {"\x1b[0;0H#"}, {"\x1b[99999999999999999999;3H%"}},
       {{10, 79, " *", 7, 0}, {1, 1, "#", 7, 0}, {1, 2, "HH", 15, 1}, {25, 1, "  %", 7, 0}},
       {},
       25,
       80},
      {"MusicPlaysOnlyInItsModeAndPrintsNothing",
       kAllModes,
       {{"\x1b[MF T120 L8 CDE\x0e"
         "After"}},
       {{6, 1, Padded("After")}},
       {},
       0,
       0,
       0,
       "MF T120 L8 CDEMB"},
      {"ColourParametersApplyInOrder",
       kObeying,
       {{"\x1b[1;31mA\x1b[31;1mB\x1b[0;5;36;44mC\x1b[mD\x1b[33;46mE"}},
       {{6, 1, "A", 4, 0},
        {6, 2, "B", 15, 0},
        {6, 3, "C", 16 + 11, 1},
        {6, 4, "D", 7, 0},
        {6, 5, "E", 14, 3}}},
      {"ColourCodesGiveBackgroundThenForeground",
       kObeying,
       {{"\x1b[5;31m\x1b[\x02\x10xZ\x1b[\x00\x05xY\x1b[\x03\x00xX"s}},
       {{6, 1, "ZYX", 15, 1}, {6, 4, " "}}},
      {"EscOrEnterStopsTheDrawing",
       {AnsiMode::Strip, AnsiMode::Obey},
       {{"A\x1b[1mB\x1b[0mC"}, {"Never drawn"}},
       {{6, 1, "A   "}, {7, 1, Blanks(12)}},
       {},
       0,
       0,
       0,
       "",
       2},
      {"CursorMovesStayOnTheScreen",
       kObeying,
       {{"\x1b[10;10H\x1b[2AU\x1b[3BD\x1b[5CR\x1b[4DL\x1b[sS\x1b[20;1H\x1b[uV"},
        {"\x1b[1;1H\x1b[5A\x1b[5D\x1b[0C*"},
        {"\x1b[12;1HKEEP\x1b[12;3H\x1b[K"}},
       {{8, 10, "U"},
        {11, 11, "D"},
        {11, 14, "LV"},
        {11, 17, "R"},
        {1, 1, "H*H"},
        {12, 1, "KE" + Blanks(78), 7, 0}},
       {},
       13,
       1},
      {"SequenceEndsAtALetterOrBeforeAForeignByte",
       kObeying,
       {{"\x1b[1;31 x"}, {"\x1b[2{y"}, {"\x1b[?25hz\x1bQ"}, {"\x1b[2M x"}},
       {{6, 1, " x ", 7, 0}, {7, 1, "{y "}, {8, 1, "z\x1bQ "}, {9, 1, " x "}}},
      {"PlainLinesTakeTheColourOfTheirClass",
       {AnsiMode::Strip, AnsiMode::Obey},
       {{"text", 1}, {"> quote", 2}, {"personal", 41}, {"> red quote", 45}, {Blanks(79) + "|cut"}},
       {{6, 1, Padded("text"), 14, 1},
        {7, 1, Padded("> quote"), 15, 1},
        {8, 1, Padded("personal"), 14, 4},
        {9, 1, Padded("> red quote"), 15, 4},
        {10, 80, "|"},
        {11, 1, Blanks(80)}}},
      {"MonochromeTextIsGrey",
       {AnsiMode::Strip},
       {{"text", 1}, {"> quote", 2}},
       {{6, 1, "text", 7, 0}, {7, 1, "> quote", 15, 0}},
       {},
       0,
       0,
       0,
       "",
       0,
       true},
      {"StateRunsFromPlainToPictureAndBackForEachMessage",
       {AnsiMode::Obey},
       {{"plain"}, {"\x1b[1mart"}, {"after"}, {"\x1b[1;44mmore"}, {"\f"}, {"\x1b[Knew"}},
       {{6, 1, "plain", 14, 1},
        {7, 1, "art", 15, 0},
        {8, 1, "after", 14, 0},
        {9, 1, "more", 15, 1},
        {10, 1, "new", 7, 0}},
       {AnsiState::Plain, AnsiState::Picture, AnsiState::AfterPicture, AnsiState::Picture,
        AnsiState::Picture}},
      {"PictureInTheHeaderGivesTheBodyBackAtItsTop",
       kObeying,
       {{"\x1b[2;1HTop"}, {"Plain"}},
       {{2, 1, "Top", 7, 0}, {2, 4, "HH", 15, 1}, {6, 1, "Plain", 14, 0}},
       {AnsiState::Picture, AnsiState::AfterPicture}},
  };
  return cases;
}

// The reader's layout: the header in rows 1 to 5 (white on blue), the body window from row
// 6 cleared, the cursor at its top, and light cyan on blue current.
void LayOutReader(Screen& screen) {
  screen.SetColor(15, 1);
  for (int row = 1; row < 6; ++row) screen.Print(row, 1, std::string(Screen::kCols, 'H'));
  screen.SetWindow(6, Screen::kRows);
  screen.SetColor(7, 0);
  screen.ClearWindow();
  screen.SetColor(11, 1);
}

void ExpectCells(const Screen& screen, const CellsShow& show) {
  for (std::size_t i = 0; i < show.text.size(); ++i) {
    const int col = show.col + static_cast<int>(i);
    const platform::Cell cell = screen.CellAt(show.row, col);
    SCOPED_TRACE("row " + std::to_string(show.row) + ", column " + std::to_string(col));
    EXPECT_EQ(cell.ch, static_cast<unsigned char>(show.text[i]));
    if (show.colour >= 0) {
      EXPECT_EQ(cell.fore + (cell.blink ? 16 : 0), show.colour);
    }
    if (show.back >= 0) {
      EXPECT_EQ(cell.back, show.back);
    }
  }
}

class AnsiRendererTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(AnsiRendererTest, DrawsTheLinesCellByCell) {
  const RenderCase& c = GetParam();
  for (const AnsiMode mode : c.modes) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    Screen screen;
    LayOutReader(screen);
    test::CountingRenderHooks hooks(c.interruptAt);
    AnsiRenderer renderer(c.mono ? core::Palette::Monochrome() : core::Palette::Colour(), mode);
    renderer.StartMessage();
    std::vector<AnsiState> states;
    bool interrupted = false;
    for (const Line& line : c.lines) {
      if (line.text == "\f") {
        renderer.StartMessage();
        continue;
      }
      interrupted =
          renderer.Render(line.text, line.colourClass, screen, hooks) == RenderOutcome::Interrupted;
      states.push_back(renderer.State());
      // The reader stops drawing the message there.
      if (interrupted) break;
    }

    EXPECT_EQ(interrupted, c.interruptAt != 0);
    for (const CellsShow& show : c.cells) ExpectCells(screen, show);
    if (!c.states.empty()) {
      EXPECT_EQ(states, c.states);
    }
    if (c.cursorRow != 0) {
      EXPECT_EQ(screen.CursorRow(), c.cursorRow);
      EXPECT_EQ(screen.CursorCol(), c.cursorCol);
    }
    EXPECT_EQ(hooks.waits(), c.waits);
    const std::vector<std::string> tunes = mode == AnsiMode::ObeyWithMusic && !c.tune.empty()
                                               ? std::vector<std::string>{c.tune}
                                               : std::vector<std::string>{};
    EXPECT_EQ(hooks.tunes(), tunes);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, AnsiRendererTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiModeFromOptions, StrippingWinsOverTheMusicSetting) {
  const std::uint32_t strip = config::OptionValue(config::kStripAnsi);
  const std::uint32_t noMusic = config::OptionValue(config::kNoAnsiMusic);
  EXPECT_EQ(AnsiModeFromOptions(config::kDefaultOptions), AnsiMode::ObeyWithMusic);
  EXPECT_EQ(AnsiModeFromOptions(noMusic), AnsiMode::Obey);
  EXPECT_EQ(AnsiModeFromOptions(strip), AnsiMode::Strip);
  EXPECT_EQ(AnsiModeFromOptions(strip | noMusic), AnsiMode::Strip);
}

using ConsoleRenderHooksTest = test::UiFixture<>;

TEST_F(ConsoleRenderHooksTest, KeysStopTheDrawingWaitAndTunesReachThePlayer) {
  AnsiRenderer renderer(ui.palette, AnsiMode::ObeyWithMusic);
  ConsoleRenderHooks hooks(ui);
  screen().SetWindow(6, Screen::kRows);
  renderer.StartMessage();

  // A key other than Esc or Enter is taken and the drawing goes on; the tune is valid
  // music, so the player plays it.
  console.PushKeys({"x"});
  EXPECT_EQ(renderer.Render("\x1b[MF T120 L8 CDE\x0e"
                            "A\x1b[2J",
                            1, screen(), hooks),
            RenderOutcome::Drawn);
  EXPECT_EQ(console.PendingKeys(), 0u);
  EXPECT_EQ(tunes.TunesPlayed(), 1);

  for (const std::string_view stop : {platform::key::Esc, platform::key::Enter}) {
    console.PushKey(stop);
    EXPECT_EQ(renderer.Render("\x1b[24;1HB", 1, screen(), hooks), RenderOutcome::Interrupted);
    EXPECT_EQ(screen().CharAt(24, 1), ' ');
  }

  // The picture reaches row 24; the next plain line waits on the console's key wait.
  ASSERT_EQ(renderer.Render("\x1b[24;1HB", 1, screen(), hooks), RenderOutcome::Drawn);
  console.PushKeys({"q"});
  ASSERT_EQ(renderer.Render("After", 1, screen(), hooks), RenderOutcome::Drawn);
  EXPECT_EQ(console.PendingKeys(), 0u);
  EXPECT_EQ(Cols(25, 1, 5), "After");
}

// Every input the fuzzer kept, seeds and crashers alike, draws without harm.
TEST(AnsiRendererFuzzRegress, EveryKeptInputDrawsWithoutHarm) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> files = test::FuzzCorpusFiles("ansi_renderer_fuzz");
  // An empty list would mean the corpus was not found, not that all is well.
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    EXPECT_TRUE(test::RenderFuzzInput(test::ReadAll(file)));
  }
}

}  // namespace
}  // namespace talvo::reading
