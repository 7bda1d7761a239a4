// The list view on the headless screen: rows, pieces and colours in the window, moving the
// bar and paging between the two ends, choosing and leaving, keys handed back, reloading,
// and asking a million-row source for no row the window does not show.
#include "core/list_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

// Screen rows 4–13, columns 3–32.
constexpr ListWindow kWindow{4, 10, 3, 30};

std::string RowText(std::int64_t row) {
  char text[32];
  std::snprintf(text, sizeof text, "Row %06lld", static_cast<long long>(row));
  return text;
}

ListRow NumberedRow(std::int64_t row) {
  return {{RowText(row)}};
}

class ListViewTest : public test::UiFixture<> {
 protected:
  ListViewTest() : UiFixture(50) {}

  // The row a screen row shows, by its number.
  std::string Shown(int screenRow) const { return Cols(screenRow, 3, 12); }
};

TEST_F(ListViewTest, RowsPiecesAndColoursInTheWindow) {
  FillScreen();
  const std::vector<ListRow> rows{
      {{"x", 12}, {" First"}},
      {{" ", 12}, {" Second"}},
      {{std::string(40, 'L')}},
  };
  ListView view(ui, kWindow, 3, [&](std::int64_t i) { return rows[static_cast<std::size_t>(i)]; });
  console.PushKeys({key::Enter});
  const ListResult result = view.Run();
  EXPECT_EQ(result.exit, ListExit::Chosen);
  EXPECT_EQ(result.row, 0);

  // The window only: columns 2 and 33 keep what was there.
  EXPECT_EQ(Cols(4, 2, 33), "Dx First" + std::string(23, ' ') + "D");
  EXPECT_EQ(Cols(5, 3, 12), "  Second  ");
  EXPECT_EQ(Cols(6, 2, 33), "F" + std::string(30, 'L') + "F");
  // The window's rows below the list are blanked.
  for (int row = 7; row <= 13; ++row) {
    const std::string edge(1, static_cast<char>('A' + row - 1));
    EXPECT_EQ(Cols(row, 2, 33), edge + std::string(30, ' ') + edge);
  }
  EXPECT_EQ(Cols(14, 3, 32), std::string(30, 'N'));

  // The pick list's colours; a mark keeps its own colour on the bar.
  ExpectColours(4, 3, 3, 12, 5);
  ExpectColours(4, 4, 32, 15, 5);
  ExpectColours(5, 3, 3, 12, 3);
  ExpectColours(5, 4, 32, 1, 3);
  ExpectColours(13, 3, 32, 1, 3);
}

TEST_F(ListViewTest, ColoursOfTheCallerAndOfTheMonochromePalette) {
  ui.palette = Palette::Monochrome();
  ListView mono(ui, kWindow, 2, NumberedRow);
  console.PushKeys({key::Down, key::Enter});
  EXPECT_EQ(mono.Run().row, 1);
  ExpectColours(5, 3, 32, 15, 0);
  ExpectColours(4, 3, 32, 0, 7);

  // A message list's: text in AccentFore on BaseBack, the bar BaseBack on grey.
  ui.palette = Palette::Colour();
  ListOptions options;
  options.colours = ListColours{14, 1, 1, 7};
  ListView own(ui, kWindow, 2, NumberedRow, options);
  console.PushKeys({key::Enter});
  EXPECT_EQ(own.Run().row, 0);
  ExpectColours(4, 3, 32, 1, 7);
  ExpectColours(5, 3, 32, 14, 1);
}

struct NavigationCase {
  std::vector<std::string_view> keys;  // Enter follows
  KeypadDigits keypad;
  std::int64_t chosen;
  std::int64_t top;  // the row on screen row 4
};

class ListViewNavigationTest : public ListViewTest,
                               public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(ListViewNavigationTest, AHundredRowsInTenScreenRows) {
  const NavigationCase& c = GetParam();
  ListOptions options;
  options.keypadDigits = c.keypad;
  ListView view(ui, kWindow, 100, NumberedRow, options);
  for (auto k : c.keys) console.PushKey(k);
  console.PushKey(key::Enter);
  const ListResult result = view.Run();
  EXPECT_EQ(result.exit, ListExit::Chosen);
  EXPECT_EQ(result.row, c.chosen);
  EXPECT_EQ(view.TopRow(), c.top);
  EXPECT_EQ(Shown(4), RowText(c.top));
  const int barRow = 4 + static_cast<int>(c.chosen - c.top);
  EXPECT_EQ(Shown(barRow), RowText(c.chosen));
  ExpectColours(barRow, 3, 32, 15, 5);
}

std::vector<std::string_view> Times(int n, std::string_view k) {
  return std::vector<std::string_view>(static_cast<std::size_t>(n), k);
}

std::vector<std::string_view> Then(std::vector<std::string_view> first,
                                   const std::vector<std::string_view>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

constexpr KeypadDigits kNo = KeypadDigits::No;
constexpr KeypadDigits kYes = KeypadDigits::Yes;

INSTANTIATE_TEST_SUITE_P(
    Keys, ListViewNavigationTest,
    ::testing::Values(
        NavigationCase{{}, kNo, 0, 0}, NavigationCase{{key::Down}, kNo, 1, 0},
        // The list has ends: Up on the first row and Down on the last stay there.
        NavigationCase{{key::Up}, kNo, 0, 0}, NavigationCase{{key::End, key::Down}, kNo, 99, 90},
        // Down at the bottom scrolls one row; Up at the top scrolls back one.
        NavigationCase{Times(12, key::Down), kNo, 12, 3},
        NavigationCase{Then(Times(12, key::Down), Times(11, key::Up)), kNo, 1, 1},
        // A page is the window's ten rows: PgDn leaves the bar on the bottom row, PgUp
        // on the top row, and neither goes past an end.
        NavigationCase{{key::PgDn}, kNo, 19, 10}, NavigationCase{Times(11, key::PgDn), kNo, 99, 90},
        NavigationCase{{key::PgDn, key::PgDn, key::PgUp}, kNo, 10, 10},
        NavigationCase{{key::Down, key::Down, key::Down, key::PgUp}, kNo, 0, 0},
        NavigationCase{{key::End}, kNo, 99, 90}, NavigationCase{{key::End, key::Home}, kNo, 0, 0},
        NavigationCase{{key::Right, key::Right, key::Left}, kNo, 10, 10},
        // The old drivers' encodings.
        NavigationCase{{" \x50\x80", "\x80\x51 ", "\x80\x48"}, kNo, 18, 10},
        NavigationCase{{"\x80\x4f", " \x80\x47"}, kNo, 0, 0},
        // Digits as the keypad.
        NavigationCase{{"2", "2", "8"}, kYes, 1, 0}, NavigationCase{{"3", "3", "9"}, kYes, 10, 10},
        NavigationCase{{"6", "4", "6"}, kYes, 19, 10}, NavigationCase{{"1", "7", "2"}, kYes, 1, 0},
        NavigationCase{{"1"}, kYes, 99, 90}));

TEST_F(ListViewTest, FewerRowsThanTheWindowNeverScroll) {
  ListView view(ui, kWindow, 4, NumberedRow);
  console.PushKeys({key::PgDn, key::Down, key::Enter});
  EXPECT_EQ(view.Run().row, 3);
  EXPECT_EQ(view.TopRow(), 0);
  EXPECT_EQ(Shown(7), RowText(3));
  EXPECT_EQ(Cols(8, 3, 32), std::string(30, ' '));
}

TEST_F(ListViewTest, EveryEnterFormChoosesAndEscLeaves) {
  for (std::string_view enter : {key::Enter, std::string_view(" "), std::string_view("\x1c"),
                                 std::string_view("\0\x1c", 2), std::string_view("\x80\x1c")}) {
    ListView view(ui, kWindow, 3, NumberedRow);
    console.PushKeys({key::Down, enter});
    const ListResult result = view.Run();
    EXPECT_EQ(result.exit, ListExit::Chosen);
    EXPECT_EQ(result.row, 1);
  }

  ListView view(ui, kWindow, 3, NumberedRow);
  console.PushKeys({key::Down, key::Esc});
  const ListResult left = view.Run();
  EXPECT_EQ(left.exit, ListExit::Escaped);
  EXPECT_EQ(left.row, 1);
}

TEST_F(ListViewTest, OtherKeysGetTheErrorTune) {
  ListView view(ui, kWindow, 3, NumberedRow);
  // Without the keypad a digit is no key of the list; the tune swallows what follows.
  console.PushKeys({"2", key::Down});
  const ListResult result = view.Run();
  EXPECT_EQ(tunes.TunesPlayed(), 1);
  EXPECT_EQ(console.PendingKeys(), 0u);
  EXPECT_EQ(result.exit, ListExit::Escaped);  // the empty script answers Esc
  EXPECT_EQ(result.row, 0);
}

TEST_F(ListViewTest, OtherKeysGoBackToTheCallerAndTheListGoesOnWhereItWas) {
  std::vector<std::int64_t> asked;
  ListOptions options;
  options.otherKeys = OtherKeys::Return;
  ListView view(
      ui, kWindow, 30,
      [&](std::int64_t i) {
        asked.push_back(i);
        return NumberedRow(i);
      },
      options);
  struct Step {
    std::vector<std::string_view> keys;
    ListExit exit;
    std::int64_t row;
    std::string key;
  };
  const Step steps[] = {
      {{key::PgDn, key::Down, "b"}, ListExit::Key, 20, "B"},
      {{key::F1}, ListExit::Key, 20, std::string(key::F1)},
      {{"\x80\x53"}, ListExit::Key, 20, std::string(key::Del)},
      {{key::Up, key::Enter}, ListExit::Chosen, 19, ""},
  };
  for (const Step& s : steps) {
    for (auto k : s.keys) console.PushKey(k);
    // The caller's own screen over the list is drawn over again when the list goes on.
    FillScreen();
    const ListResult result = view.Run();
    EXPECT_EQ(result.exit, s.exit);
    EXPECT_EQ(result.row, s.row);
    EXPECT_EQ(result.key, s.key);
    EXPECT_EQ(Shown(4), RowText(11));
  }
  // Rows 0–9, 10–19 after PgDn and 20 after Down; going on asked for none again.
  EXPECT_EQ(asked.size(), 21u);
}

TEST_F(ListViewTest, ReloadAsksForTheRowsAgainAndKeepsTheBarInTheList) {
  int version = 1;
  ListOptions options;
  options.otherKeys = OtherKeys::Return;
  ListView view(
      ui, kWindow, 30,
      [&](std::int64_t i) { return ListRow{{RowText(i) + " v" + std::to_string(version)}}; },
      options);
  console.PushKeys({key::End, "k"});
  EXPECT_EQ(view.Run().row, 29);

  version = 2;
  view.Reload(5);
  console.PushKeys({key::Enter});
  const ListResult result = view.Run();
  EXPECT_EQ(result.row, 4);
  EXPECT_EQ(view.TopRow(), 0);
  EXPECT_EQ(Cols(4, 3, 15), RowText(0) + " v2");
  EXPECT_EQ(Cols(8, 3, 15), RowText(4) + " v2");
  ExpectColours(8, 3, 32, 15, 5);
  EXPECT_EQ(Cols(9, 3, 32), std::string(30, ' '));
}

TEST_F(ListViewTest, AnEmptyListReturnsWithoutAKey) {
  ListView view(ui, kWindow, 0, NumberedRow);
  console.PushKeys({key::Enter});
  EXPECT_EQ(view.Run().exit, ListExit::Empty);
  EXPECT_EQ(console.PendingKeys(), 1u);
}

// A source as large as a conference can get, walked the way a table cursor would be: each
// time the list waits for a key, every row asked for since the last wait is one that came
// into view with this page, none outside it and none twice while it stayed in view.
TEST_F(ListViewTest, AMillionRowsAreAskedForOnlyWhereTheWindowIs) {
  constexpr std::int64_t kRows = 1'000'000;
  std::vector<std::int64_t> asked;
  std::int64_t total = 0;
  std::set<std::int64_t> inView;
  int waits = 0;
  ListOptions options;
  ListView* viewed = nullptr;
  options.beforeKey = [&] {
    ++waits;
    const std::int64_t top = viewed->TopRow();
    std::set<std::int64_t> nowInView;
    for (std::int64_t row = top; row < top + kWindow.rows; ++row) nowInView.insert(row);
    std::set<std::int64_t> cameIntoView;
    for (std::int64_t row : nowInView) {
      if (!inView.count(row)) cameIntoView.insert(row);
    }
    EXPECT_EQ(std::set<std::int64_t>(asked.begin(), asked.end()), cameIntoView)
        << "wait " << waits << ", top row " << top;
    EXPECT_EQ(asked.size(), cameIntoView.size()) << "wait " << waits;
    total += static_cast<std::int64_t>(asked.size());
    asked.clear();
    inView = nowInView;
  };
  ListView view(
      ui, kWindow, kRows,
      [&](std::int64_t i) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, kRows);
        asked.push_back(i);
        return NumberedRow(i);
      },
      options);
  viewed = &view;

  for (auto k : Then(Then({key::Down, key::Down, key::End}, Times(12, key::Up)),
                     Then({key::PgDn, key::PgUp, key::Home, key::PgDn}, Times(3, key::Down)))) {
    console.PushKey(k);
  }
  console.PushKey(key::Enter);
  const ListResult result = view.Run();
  EXPECT_EQ(result.row, 22);
  EXPECT_EQ(Shown(13), RowText(22));
  EXPECT_EQ(waits, 23);
  // The first page 10, End 10, scrolling back 3, PgDn 3 (seven rows stayed in view),
  // PgUp 10, Home 10, PgDn 10, scrolling on 3.
  EXPECT_EQ(total, 59);
}

}  // namespace
}  // namespace talvo::core
