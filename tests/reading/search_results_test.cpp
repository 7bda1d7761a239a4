// The whole-base search on the headless screen: the input, the results list with every key
// of its table, reading a message found and coming back, and Esc during the walk.
#include "reading/search_results.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text_store.h"
#include "core/text.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_board.h"
#include "reading/message_reader.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

using namespace test_support;

constexpr char kLineEnd = '\xE3';
constexpr int kHighlightBack = 5;

// Conference 1 holds "Printer a" and a message that does not match; conference 2 holds
// "Printer 1" … "Printer 25". Every help asked for keeps the screen it was asked on.
class ResultsBoard {
 public:
  ResultsBoard() {
    auto opened = base::OpenTextStore(base::FilesOf(b.board().settings()).textStore,
                                      base::StoreAccess::ReadWrite);
    EXPECT_TRUE(opened.ok());
    store.emplace(std::move(*opened));
    std::vector<MainHdrRecord> messages{WithText(Message(1, 1, "Printer a", "Ann", 'O', kToday)),
                                        WithText(Message(1, 2, "Lunch", "Bob", 'O', kToday))};
    for (int n = 1; n <= 25; ++n) {
      messages.push_back(
          WithText(Message(2, n, "Printer " + std::to_string(n), "Cy", 'O', kToday)));
    }
    b.Add(messages);
    b.Counts(1, 0, 2);
    b.Counts(2, 0, 25);
    import::LoadConferenceList(b.board().ctx(), b.board().conferenceList(),
                               {ReadingSource::Base, import::UsedOnly::No, {}});
    b.board().ui().help = [this](int topic, std::string_view context) {
      seen.push_back({topic, std::string(context), b.board().screen()});
    };
  }

  MainHdrRecord WithText(MainHdrRecord m) {
    auto place = store->Store("Some text" + std::string(1, kLineEnd), nullptr);
    EXPECT_TRUE(place.ok());
    m.MPTR = place->mptr;
    m.MLEN = place->mlen;
    return m;
  }

  void Search(const std::vector<std::string>& keys, std::int64_t every = kSearchProgressEvery) {
    for (const std::string& k : keys) b.board().console().PushKey(k);
    WholeBaseSearch(b.ctx(), every);
  }

  struct Seen {
    int topic = 0;
    std::string context;
    platform::Screen grid;
    // The row of the list the highlight stands on, 0 when none.
    int HighlightedRow() const {
      for (int row = kFirstResultRow; row < kFirstResultRow + kResultRows; ++row) {
        if (grid.CellAt(row, 1).back == kHighlightBack) return row;
      }
      return 0;
    }
    std::string Row(int row) const { return test::TrimmedRow(grid, row); }
  };

  ListBoard b;
  std::optional<base::TextStore> store;
  std::vector<Seen> seen;
};

std::vector<std::string> Typed(std::string_view text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  keys.emplace_back(key::Enter);
  return keys;
}

std::vector<std::string> Then(std::vector<std::string> keys, const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

TEST(SearchResults, EveryKeyMovesReadsHelpsOrLeaves) {
  ResultsBoard r;
  const std::string help = "?";
  ASSERT_NO_FATAL_FAILURE(r.Search(Then(Typed("printer"), {help,
                                                           std::string(key::Down),
                                                           std::string(key::Down),
                                                           std::string(key::Up),
                                                           help,
                                                           std::string(key::PgDn),
                                                           help,
                                                           std::string(key::End),
                                                           help,
                                                           std::string(key::PgUp),
                                                           help,
                                                           std::string(key::Home),
                                                           help,
                                                           std::string(key::Down),
                                                           std::string(key::Enter),
                                                           help,
                                                           std::string(key::Esc),
                                                           std::string(key::F1),
                                                           std::string(key::AltH),
                                                           std::string(key::Esc)})));
  ASSERT_EQ(r.seen.size(), 9u);

  // The first page: 26 found in the 26 messages the index named, the first highlighted
  // with its whole fields below the list.
  const ResultsBoard::Seen& first = r.seen[0];
  EXPECT_EQ(first.topic, 1);
  EXPECT_EQ(first.context, kResultsHelpPath);
  EXPECT_EQ(first.Row(2), " Conf  Number Date     From                   Subject");
  EXPECT_EQ(first.Row(3), "    1       1 00-00-00 Ann                    Printer a");
  EXPECT_EQ(first.Row(4), "    2       1 00-00-00 Cy                     Printer 1");
  EXPECT_EQ(first.HighlightedRow(), 3);
  EXPECT_EQ(first.Row(kFirstResultRow + kResultRows + 2), "From: Ann  To: All");
  EXPECT_EQ(first.Row(kFirstResultRow + kResultRows + 3), "Subj: Printer a");
  EXPECT_TRUE(first.Row(25).starts_with(" 26 found, 26 messages tested")) << first.Row(25);

  // Down, Down, Up; PgDn; End; PgUp; Home.
  const std::vector<std::pair<int, std::string>> moves = {{4, "Printer 1"},
                                                          {14, "Printer 19"},
                                                          {20, "Printer 25"},
                                                          {10, "Printer 7"},
                                                          {3, "Printer a"}};
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const ResultsBoard::Seen& s = r.seen[i + 1];
    EXPECT_EQ(s.HighlightedRow(), moves[i].first) << i;
    EXPECT_EQ(s.Row(kFirstResultRow + kResultRows + 3), "Subj: " + moves[i].second) << i;
  }

  // Enter read "Printer 1" in the reader, its subject blinking as a match.
  const ResultsBoard::Seen& reader = r.seen[6];
  EXPECT_EQ(reader.topic, kReaderHelpTopic);
  EXPECT_EQ(core::Trim(test::ColumnsText(reader.grid, 3, 6, 25)), "Printer 1");
  EXPECT_TRUE(reader.grid.CellAt(3, 6).blink);

  // Esc in the reader came back to the results, where F1 and Alt+H ask for help too.
  for (std::size_t i : {7u, 8u}) {
    EXPECT_EQ(r.seen[i].topic, 1);
    EXPECT_EQ(r.seen[i].HighlightedRow(), 4);
  }
  EXPECT_EQ(r.b.board().console().PendingKeys(), 0u);
  EXPECT_EQ(r.b.reading().lastSearchText, "printer");
  EXPECT_EQ(r.b.reading().selection, SelectionMode::All);
}

// Esc while the base is walked stops it; what was found so far is listed, and a key
// typed during the walk is kept for the list.
TEST(SearchResults, EscStopsTheWalkAndKeepsWhatWasFound) {
  ResultsBoard r;
  ASSERT_NO_FATAL_FAILURE(
      r.Search(Then(Typed("printer"),
                    {std::string(key::Down), std::string(key::Esc), "?", std::string(key::Esc)}),
               3));
  ASSERT_EQ(r.seen.size(), 1u);
  // The index named only the printers: the first three tested all matched.
  EXPECT_TRUE(r.seen[0].Row(25).starts_with(" Stopped by Esc: 3 found, 3 messages tested"))
      << r.seen[0].Row(25);
  EXPECT_EQ(r.seen[0].HighlightedRow(), 4) << "the Down typed during the walk";
  EXPECT_EQ(r.seen[0].Row(6), "");
}

// Nothing found: a note says so and no list opens; an empty input searches nothing.
TEST(SearchResults, NothingFoundOrNothingAskedOpensNoList) {
  ResultsBoard r;
  ASSERT_NO_FATAL_FAILURE(r.Search(Then(Typed("nowhere"), {"~"})));
  ASSERT_NO_FATAL_FAILURE(r.Search({std::string(key::Esc)}));
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(r.b.board().console().PendingKeys(), 0u);
  EXPECT_EQ(r.b.reading().lastSearchText, "nowhere");
}

}  // namespace
}  // namespace talvo::reading
