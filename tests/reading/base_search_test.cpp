// The search over the whole base: which messages of which conferences match the terms
// (whole fields, sound-alike names, texts decoded from a compressed store without their
// colour codes), and how a walk is stopped or cut at its limit.
#include "reading/base_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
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
    auto result = b.Search({.terms = ParseSearchTerms(c.input)});
    ASSERT_TRUE(result.ok()) << c.input;
    EXPECT_EQ(SearchBoard::Keys(*result), c.found) << c.input;
    EXPECT_EQ(result->tested, 6) << c.input;
    EXPECT_FALSE(result->stopped);
    EXPECT_FALSE(result->full);
  }
}

TEST_F(BaseSearch, OnlyTheConferencesAskedForAreWalked) {
  auto result = b.Search({.terms = ParseSearchTerms("water|zebra"), .conferences = {2}});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(SearchBoard::Keys(*result), (std::vector<std::string>{"2/7", "2/9"}));
  EXPECT_EQ(result->tested, 2);
}

TEST_F(BaseSearch, AStopKeepsWhatWasFoundAndALimitCutsTheList) {
  std::vector<BaseSearchProgress> seen;
  auto stopped = b.Search({.terms = ParseSearchTerms("water"), .progressEvery = 1},
                          [&](const BaseSearchProgress& p) {
                            seen.push_back(p);
                            return p.tested == 2 ? SearchGo::Stop : SearchGo::On;
                          });
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(SearchBoard::Keys(*stopped), (std::vector<std::string>{"1/1", "1/2"}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].found, 2);

  auto full = b.Search({.terms = ParseSearchTerms("water"), .maxHits = 2});
  ASSERT_TRUE(full.ok());
  EXPECT_TRUE(full->full);
  EXPECT_FALSE(full->stopped);
  EXPECT_EQ(SearchBoard::Keys(*full), (std::vector<std::string>{"1/1", "1/2"}));

  auto none = b.Search({.terms = {}});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->hits.empty());
  EXPECT_EQ(none->tested, 0) << "no terms ask for nothing";
}

}  // namespace
}  // namespace talvo::reading
