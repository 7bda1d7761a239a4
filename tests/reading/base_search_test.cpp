// The search over the whole base: which messages of which conferences match the terms
// (whole fields, sound-alike names, texts decoded from a compressed store without their
// colour codes), and how a walk is stopped or cut at its limit.
#include "reading/base_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "reading/search_index.h"
#include "support/board_fixture.h"

namespace talvo::reading {
namespace {

using base::MainHdrRecord;

constexpr char kLineEnd = '\xE3';

// A compressed base of conferences 1 and 2 holding the messages of the table below.
class SearchBoard {
 public:
  SearchBoard() : board_("bsearch") {
    board_.CreateBase(core::TextForm::Compressed, {1, 2});
    auto opened = base::OpenTextStore(base::FilesOf(board_.settings()).textStore,
                                      base::StoreAccess::ReadWrite);
    EXPECT_TRUE(opened.ok());
    if (opened.ok()) store_.emplace(std::move(*opened));
  }

  void Add(int cnum, std::int32_t mnum, std::string from, std::string subject,
           const std::string& text, char status = 'N') {
    MainHdrRecord m;
    m.CNUM = static_cast<std::int16_t>(cnum);
    m.MNUM = mnum;
    m.MFROM = std::move(from);
    m.MTO = "All";
    m.MSUBJ = std::move(subject);
    m.STATUS = status;
    ASSERT_TRUE(store_.has_value());
    auto place = store_->Store(text, nullptr);
    ASSERT_TRUE(place.ok());
    m.MPTR = place->mptr;
    m.MLEN = place->mlen;
    auto main = board_.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(main->Insert(m.ToRecord()).ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }

  void WholeSubject(int cnum, std::int32_t mnum, std::string subject) {
    base::WholeFields fields;
    fields.from = "Zed";
    fields.to = "All";
    fields.subject = std::move(subject);
    base::WholeFieldsTable table(*board_.messageBase().tables);
    ASSERT_TRUE(table.Write(static_cast<std::int16_t>(cnum), mnum, fields).ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }

  Result<BaseSearchResult> Search(const BaseSearchRequest& request,
                                  const SearchProgressCall& progress = {}) {
    return SearchWholeBase(*board_.messageBase().tables, board_.settings(), request, progress);
  }

  // The keys found through the index and by a scan, which must be the same; the first
  // also says whether the index named the messages.
  struct Both {
    std::vector<std::string> indexed;
    std::vector<std::string> scanned;
    bool narrowed = false;
  };
  Both SearchBoth(const std::string& input) {
    Both both;
    auto indexed = Search({.terms = ParseSearchTerms(input)});
    auto scanned = Search({.terms = ParseSearchTerms(input), .method = SearchMethod::Scan});
    EXPECT_TRUE(indexed.ok() && scanned.ok()) << input;
    if (!indexed.ok() || !scanned.ok()) return both;
    both.indexed = Keys(*indexed);
    both.scanned = Keys(*scanned);
    both.narrowed = indexed->indexed;
    return both;
  }

  // Changes a message's record in place as an edit does (the cursor's update).
  void Edit(int cnum, std::int32_t mnum, const std::function<void(MainHdrRecord&)>& change) {
    auto main = board_.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
    ASSERT_TRUE(main->SeekEq({platform::Value{std::int32_t{cnum}}, platform::Value{mnum}}).ok());
    ASSERT_FALSE(main->Eof());
    auto m = MainHdrRecord::FromRecord(*main->Retrieve());
    ASSERT_TRUE(m.ok());
    change(*m);
    ASSERT_TRUE(main->Update(m->ToRecord()).ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }

  // Removes a message's record, as the daily pass and emptying a conference do.
  void Remove(int cnum, std::int32_t mnum) {
    auto main = board_.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
    ASSERT_TRUE(main->SeekEq({platform::Value{std::int32_t{cnum}}, platform::Value{mnum}}).ok());
    ASSERT_FALSE(main->Eof());
    ASSERT_TRUE(main->Delete().ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }

  // Where a text is stored, for a record rewritten to point at it.
  std::pair<std::int32_t, std::int32_t> StoreText(const std::string& text) {
    auto place = store_->Store(text, nullptr);
    EXPECT_TRUE(place.ok());
    return place.ok() ? std::pair(place->mptr, place->mlen) : std::pair(0, 0);
  }

  const config::Settings& settings() const { return board_.settings(); }

  static std::vector<std::string> Keys(const BaseSearchResult& result) {
    std::vector<std::string> out;
    for (const BaseSearchHit& hit : result.hits) {
      out.push_back(std::to_string(hit.message.CNUM) + "/" + std::to_string(hit.message.MNUM));
    }
    return out;
  }

 private:
  test::TestBoard board_;
  std::optional<base::TextStore> store_;
};

class BaseSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string end(1, kLineEnd);
    ASSERT_NO_FATAL_FAILURE(
        b.Add(2, 7, "Mary Jones", "Modem", "The water heater" + end + "is broken" + end));
    ASSERT_NO_FATAL_FAILURE(
        b.Add(1, 1, "John Smith", "Printer drivers", "Hot water" + end + "and   cold tea" + end));
    // A colour code in the middle of a word is not what the user reads.
    ASSERT_NO_FATAL_FAILURE(b.Add(1, 2, "Ann Lee", "Hello", "Fresh wa@X0Fter here" + end));
    ASSERT_NO_FATAL_FAILURE(b.Add(1, 3, "Bob", "Water deleted", "water" + end, 'D'));
    ASSERT_NO_FATAL_FAILURE(b.Add(1, 4, "Bob", "Water killed", "water" + end, 'C'));
    ASSERT_NO_FATAL_FAILURE(b.Add(2, 9, "Zed", "A long subject that is cut", "Nothing" + end));
    ASSERT_NO_FATAL_FAILURE(
        b.WholeSubject(2, 9, "A long subject that is cut in the record: zebra crossing"));
  }

  SearchBoard b;
};

TEST_F(BaseSearch, FindsWhatTheUserReadsInEveryConferenceInOrder) {
  struct Case {
    std::string input;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      // Decoded from the compressed store; colour codes and deleted messages left out.
      {"water", {"1/1", "1/2", "2/7"}},
      // Line ends are blanks and runs of blanks one.
      {"water and cold", {"1/1"}},
      {"heater is", {"2/7"}},
      {"jon smyth", {"1/1"}},  // sounds like the author
      {"smyth", {}},
      {"printer&hot", {"1/1"}},  // subject and text
      {"printer&heater", {}},
      {"nothing here|fresh", {"1/2"}},
      {"zebra", {"2/9"}},  // the whole subject, past what the record keeps
      {"absent", {}},
  };
  for (const Case& c : cases) {
    for (const SearchMethod method : {SearchMethod::Index, SearchMethod::Scan}) {
      auto result = b.Search({.terms = ParseSearchTerms(c.input), .method = method});
      ASSERT_TRUE(result.ok()) << c.input;
      EXPECT_EQ(SearchBoard::Keys(*result), c.found) << c.input;
      if (method == SearchMethod::Scan) {
        EXPECT_EQ(result->tested, 6) << c.input;
      }
      EXPECT_FALSE(result->stopped);
      EXPECT_FALSE(result->full);
    }
  }
}

TEST_F(BaseSearch, OnlyTheConferencesAskedForAreWalked) {
  auto result = b.Search({.terms = ParseSearchTerms("water|zebra"), .conferences = {2}});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(SearchBoard::Keys(*result), (std::vector<std::string>{"2/7", "2/9"}));
  EXPECT_EQ(result->tested, 2);
}

TEST_F(BaseSearch, AStopKeepsWhatWasFoundAndALimitCutsTheList) {
  for (const SearchMethod method : {SearchMethod::Index, SearchMethod::Scan}) {
    std::vector<BaseSearchProgress> seen;
    auto stopped =
        b.Search({.terms = ParseSearchTerms("water"), .progressEvery = 1, .method = method},
                 [&](const BaseSearchProgress& p) {
                   if (!p.indexing) seen.push_back(p);
                   return p.tested == 2 ? SearchGo::Stop : SearchGo::On;
                 });
    ASSERT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped->stopped);
    EXPECT_EQ(SearchBoard::Keys(*stopped), (std::vector<std::string>{"1/1", "1/2"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].found, 2);

    auto full = b.Search({.terms = ParseSearchTerms("water"), .maxHits = 2, .method = method});
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(full->full);
    EXPECT_FALSE(full->stopped);
    EXPECT_EQ(SearchBoard::Keys(*full), (std::vector<std::string>{"1/1", "1/2"}));
  }

  auto none = b.Search({.terms = {}});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->hits.empty());
  EXPECT_EQ(none->tested, 0) << "no terms ask for nothing";
}

// The index answers every kind of term as the scan does: whole words, beginnings, ends
// and pieces of words, several words, names by sound, "&" and "|", header-only matches,
// colour codes inside words, digits, and parts it cannot narrow (no letters or digits),
// which fall to the scan.
TEST_F(BaseSearch, TheIndexFindsWhatTheScanFinds) {
  const std::string end(1, kLineEnd);
  ASSERT_NO_FATAL_FAILURE(
      b.Add(2, 10, "Karl Schmidt", "Re: 56k modems", "x2 and v.90 at 56000 bps" + end));
  ASSERT_NO_FATAL_FAILURE(b.Add(2, 11, "Ann Lee", "don't panic!", "C++ (and C) -- it's 42." + end));
  struct Case {
    std::string input;
    bool narrowed;
  };
  const std::vector<Case> cases = {
      {"water", true},
      {"ater", true},
      {"wat", true},
      {"heater is", true},
      {"ter is bro", true},
      {"water and cold", true},
      {"jon smyth", true},
      {"carl shmit", true},
      {"smyth", true},
      {"printer&hot", true},
      {"printer&heater", true},
      {"nothing here|fresh", true},
      {"zebra", true},
      {"zebra crossing", true},
      {"wa@X0Fter", true},
      {"56k", true},
      {"56", true},
      {"v.90", true},
      {"don't", true},
      {"c++", true},
      {"it's 42.", true},
      {"absent", true},
      {"quagga|water", true},
      {"!!", false},
      {"water|!!", false},
      {"!!&water", true},
      {"e", true},
      {"ann lee", true},
      {"modem", true},
      {"re: 56k", true},
  };
  for (const Case& c : cases) {
    const SearchBoard::Both both = b.SearchBoth(c.input);
    EXPECT_EQ(both.indexed, both.scanned) << c.input;
    EXPECT_EQ(both.narrowed, c.narrowed) << c.input;
  }
  // The cases find something, or the table compares empty lists.
  EXPECT_EQ(b.SearchBoth("ater").scanned, (std::vector<std::string>{"1/1", "1/2", "2/7"}));
  EXPECT_EQ(b.SearchBoth("carl shmit").scanned, (std::vector<std::string>{"2/10"}));
  EXPECT_EQ(b.SearchBoth("it's 42.").scanned, (std::vector<std::string>{"2/11"}));
}

// Messages added, killed, edited and removed after the index was built are found as a scan
// finds them: new ones are taken in, removed ones dropped, rows given again indexed again,
// edited ones tested whatever the index holds.
TEST_F(BaseSearch, TheIndexKeepsInStepWithTheBase) {
  const std::string end(1, kLineEnd);
  const auto found = [&](const std::string& input) {
    const SearchBoard::Both both = b.SearchBoth(input);
    EXPECT_EQ(both.indexed, both.scanned) << input;
    EXPECT_TRUE(both.narrowed) << input;
    return both.indexed;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(found("water"), (Keys{"1/1", "1/2", "2/7"}));  // builds the index

  ASSERT_NO_FATAL_FAILURE(b.Add(1, 5, "Eve", "Wombat", "Still water runs deep" + end));
  EXPECT_EQ(found("water"), (Keys{"1/1", "1/2", "1/5", "2/7"}));
  EXPECT_EQ(found("wombat"), (Keys{"1/5"}));

  // Killed, and then removed with the top row: the row id goes to the next message added.
  ASSERT_NO_FATAL_FAILURE(b.Edit(1, 5, [](MainHdrRecord& m) { m.STATUS = 'C'; }));
  EXPECT_EQ(found("wombat"), Keys{});
  ASSERT_NO_FATAL_FAILURE(b.Remove(1, 5));
  ASSERT_NO_FATAL_FAILURE(b.Add(1, 6, "Eve", "Platypus", "Dry land" + end));
  EXPECT_EQ(found("wombat"), Keys{});
  EXPECT_EQ(found("platypus"), (Keys{"1/6"}));
  EXPECT_EQ(found("water"), (Keys{"1/1", "1/2", "2/7"}));

  // A text rewritten in place (as a poll's is) and a subject edited: the index is told.
  const std::pair<std::int32_t, std::int32_t> place = b.StoreText("A koala sleeps" + end);
  ASSERT_NO_FATAL_FAILURE(b.Edit(2, 7, [&](MainHdrRecord& m) {
    m.MPTR = place.first;
    m.MLEN = place.second;
    m.MSUBJ = "Eucalyptus";
  }));
  ASSERT_TRUE(NoteMessageChanged(b.settings(), 2, 7).ok());
  EXPECT_EQ(found("koala"), (Keys{"2/7"}));
  EXPECT_EQ(found("eucalyptus"), (Keys{"2/7"}));
  EXPECT_EQ(found("heater"), Keys{});

  // A reply is edited in place without telling the index: the replies are always walked.
  ASSERT_NO_FATAL_FAILURE(b.Add(base::kRepliesConference, 1, "John Doe", "First draft", ""));
  EXPECT_EQ(found("draft"), (Keys{"9002/1"}));
  ASSERT_NO_FATAL_FAILURE(
      b.Edit(base::kRepliesConference, 1, [&](MainHdrRecord& m) { m.MSUBJ = "Second thoughts"; }));
  EXPECT_EQ(found("thoughts"), (Keys{"9002/1"}));
}

// A base without an index (made before it, or whose index was lost or damaged) gets one on
// its first search, which says how far the indexing has come.
TEST_F(BaseSearch, AnOldBaseIsIndexedOnItsFirstSearch) {
  const std::string path = SearchIndexPath(b.settings());
  ASSERT_FALSE(std::filesystem::exists(path));
  std::vector<BaseSearchProgress> indexing;
  auto first = b.Search({.terms = ParseSearchTerms("water")}, [&](const BaseSearchProgress& p) {
    if (p.indexing) indexing.push_back(p);
    return SearchGo::On;
  });
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->indexed);
  EXPECT_EQ(SearchBoard::Keys(*first), (std::vector<std::string>{"1/1", "1/2", "2/7"}));
  ASSERT_FALSE(indexing.empty());
  EXPECT_EQ(indexing.back().indexed, 6);
  EXPECT_EQ(indexing.back().toIndex, 6);
  EXPECT_TRUE(std::filesystem::exists(path));

  // A second search finds the index in step and indexes nothing.
  indexing.clear();
  auto again = b.Search({.terms = ParseSearchTerms("zebra")}, [&](const BaseSearchProgress& p) {
    if (p.indexing) indexing.push_back(p);
    return SearchGo::On;
  });
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(indexing.empty());
  EXPECT_EQ(SearchBoard::Keys(*again), (std::vector<std::string>{"2/9"}));

  // A damaged index file is made again.
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  auto rebuilt = b.Search({.terms = ParseSearchTerms("water")});
  ASSERT_TRUE(rebuilt.ok());
  EXPECT_TRUE(rebuilt->indexed);
  EXPECT_EQ(SearchBoard::Keys(*rebuilt), (std::vector<std::string>{"1/1", "1/2", "2/7"}));
}

}  // namespace
}  // namespace talvo::reading
