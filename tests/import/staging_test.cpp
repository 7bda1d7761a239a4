// The staging base: indexing a generated packet (runs of conferences, duplicates,
// excluded and unknown conferences, headers without text), copying personal mail into the
// base, loading the index back, and the repair of a damaged staging base.
#include "import/staging.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "config/settings.h"
#include "import/import_context.h"
#include "import/import_packet.h"
#include "import/qwk_format.h"
#include "packet_generator/packet_writer.h"
#include "platform/memory.h"
#include "platform/table_store.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
using base::AltHdrRecord;
using base::ConfHdrRecord;
using base::ConfListEntry;
using base::MainHdrRecord;

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A board whose home is the build's, for the shipped repair program; the commands given
// to the shell are recorded and run.
class StagingTest : public ::testing::Test {
 protected:
  StagingTest() {
    // What each box that waits for a key shows, row by row.
    board.console().SetUnansweredHandler([this] {
      std::string shown;
      for (int row = 1; row <= 25; ++row) shown += test::TrimmedRow(board.screen(), row) + "\n";
      boxes.push_back(shown);
    });
  }

  void SetUp() override {
    board.CreateBaseFiles(core::TextForm::Compressed);
    base::OpenBase(board.ctx());
    ASSERT_TRUE(board.messageBase().IsOpen());
  }

  PacketSummary Packet(const PacketOptions& options) {
    auto summary = WritePacket(options, board.settings().WorkDir);
    EXPECT_TRUE(summary.ok());
    return summary.ok() ? *summary : PacketSummary{};
  }

  template <class T>
  std::vector<T> Staged(std::string_view table) {
    auto tables =
        platform::TablesFile::Open(StagingBasePath(board.settings()), base::StagingSchema());
    EXPECT_TRUE(tables.ok());
    return tables.ok() ? test::AllRecords<T>(*tables, table) : std::vector<T>{};
  }
  test::TestBoard board{"talvo_stg", {.home = test::Home::Build}};
  std::vector<std::string> boxes;
};

TEST_F(StagingTest, BuildIndexesThePacketWhereItsTextsAre) {
  // Conference 2 is excluded; conference 3 is not in the control file.
  test::WriteAll(base::FilesOf(board.settings()).exclusionList, "2\r\n");
  PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 4;
  options.excludedConferences = {2};
  options.unknownConferences = 1;
  options.noTextHeaders = 4;
  options.duplicates = 0;
  options.toUserPercent = 50;
  const PacketSummary summary = Packet(options);
  const std::int64_t textSize = fs::file_size(board.settings().WorkDir + "MESSAGES.DAT");

  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(board.ui().dialog.AbortFlag, 0);
  // The progress line names the conference being indexed, the last one now.
  EXPECT_EQ(test::ColumnsText(board.screen(), 24, 42, 25), "Indexing conference 3... ");

  std::int64_t excluded = 0;
  std::int64_t toUser = 0;
  for (const ConferenceTally& t : summary.conferences) {
    if (t.excluded) excluded += t.withText + t.noText;
    if (!t.excluded) toUser += t.toUser;
  }
  const StagingCounts& counts = result->counts;
  EXPECT_EQ(counts.read, summary.headers);
  EXPECT_EQ(counts.excluded, excluded);
  EXPECT_EQ(counts.staged, summary.headers - excluded);
  EXPECT_EQ(counts.duplicates, 0);
  EXPECT_EQ(counts.personal, toUser);
  ASSERT_GT(toUser, 0);

  // Personal mail first, then replies, then the conferences in file order; the excluded
  // one is missing and the unknown one has a made-up name.
  std::vector<std::pair<int, std::string>> listed;
  for (const ConfListEntry& e : result->conferences)
    listed.emplace_back(e.CONFNO, Trimmed(e.CONFNAME));
  EXPECT_EQ(listed, (std::vector<std::pair<int, std::string>>{{9001, "Personal Mail"},
                                                              {9002, "Replies"},
                                                              {0, "Main Board"},
                                                              {1, "Conference 1"},
                                                              {3, "Unknown 1"}}));
  const std::int32_t perConference = 4 + 1;  // four with text, one of the headers without
  for (const ConfListEntry& e : result->conferences) {
    SCOPED_TRACE(e.CONFNO);
    const std::int32_t expected = e.CONFNO == 9001   ? static_cast<std::int32_t>(toUser)
                                  : e.CONFNO == 9002 ? 0
                                                     : perConference;
    EXPECT_EQ(e.TOTALMSGS, expected);
    EXPECT_EQ(e.NEW, expected);
    EXPECT_EQ(e.STATUS, '*');
  }

  // Every staged record points into MESSAGES.DAT; the base's conferences that have
  // messages are now used and selected.
  const auto staged = Staged<MainHdrRecord>(base::kQWKHdr);
  EXPECT_EQ(static_cast<std::int64_t>(staged.size()), counts.staged);
  int withoutText = 0;
  for (const MainHdrRecord& r : staged) {
    EXPECT_NE(r.CNUM, 2);
    EXPECT_EQ(r.STATUS, 'N');
    EXPECT_EQ(r.EXPDATE, 1);
    EXPECT_EQ(r.MLEN % 128, 0);
    EXPECT_LE(r.MPTR + r.MLEN - 1, textSize);
    if (r.MLEN == 0) ++withoutText;
  }
  EXPECT_EQ(withoutText, 4 - 1);  // the excluded conference's is not staged
  EXPECT_EQ(static_cast<std::int64_t>(Staged<AltHdrRecord>(base::kQWKAltHdr).size()), toUser);
  auto conferences = board.Conferences();
  EXPECT_EQ(conferences[0].RECTYPE, base::kBoardConference + base::kUsedOffset);
  EXPECT_EQ(conferences[0].STATUS, 'S');
  EXPECT_EQ(conferences.count(2), 0u);
  EXPECT_EQ(conferences.count(3), 0u);
  // Without option bit 5 the base gets no messages.
  EXPECT_TRUE(board.All<MainHdrRecord>(base::kMainHdr).empty());

  // Loading gives the same list back.
  auto loaded = LoadStagingBaseFor(board.importCtx());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->conferences, result->conferences);
}

// Rewrites the message file so that its conferences take turns, one message each, as a
// board that does not group its messages by conference may send them.
void InterleaveConferences(const std::string& path) {
  const std::string data = test::ReadAll(path);
  std::map<int, std::vector<std::string>> byConference;
  for (std::size_t at = 128; at + 128 <= data.size();) {
    const int blocks = std::max(1, std::atoi(data.substr(at + 116, 6).c_str()));
    const int conference = static_cast<std::uint8_t>(data[at + 123]) |
                           (static_cast<std::uint8_t>(data[at + 124]) << 8);
    byConference[conference].push_back(data.substr(at, static_cast<std::size_t>(blocks) * 128));
    at += static_cast<std::size_t>(blocks) * 128;
  }
  std::string out = data.substr(0, 128);
  for (std::size_t turn = 0;; ++turn) {
    bool any = false;
    for (const auto& [conference, messages] : byConference) {
      if (turn < messages.size()) {
        out += messages[turn];
        any = true;
      }
    }
    if (!any) break;
  }
  test::WriteAll(path, out);
}

// Conferences that come back in the packet again and again still have one entry each,
// with all their messages counted, and reopening the staging base gives the same list.
TEST_F(StagingTest, UngroupedPacketGivesOneEntryPerConference) {
  PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 4;
  options.toUserPercent = 0;
  (void)Packet(options);
  InterleaveConferences(board.settings().WorkDir + "MESSAGES.DAT");

  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::pair<int, std::int32_t>> listed;
  for (const ConfListEntry& e : result->conferences) listed.emplace_back(e.CONFNO, e.TOTALMSGS);
  EXPECT_EQ(listed, (std::vector<std::pair<int, std::int32_t>>{{9002, 0}, {0, 4}, {1, 4}, {2, 4}}));

  auto loaded = LoadStagingBaseFor(board.importCtx());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->conferences, result->conferences);
}

TEST_F(StagingTest, SecondCopyOfAMessageIsShownAndSkipped) {
  PacketOptions options;
  options.conferences = 1;
  options.messagesPerConference = 3;
  options.duplicates = 2;
  const PacketSummary summary = Packet(options);

  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->counts.duplicates, 2);
  EXPECT_EQ(result->counts.staged, 3);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Two messages in this packet have the same conference and number:"),
            std::string::npos);
  EXPECT_NE(boxes[0].find("1. 0 1 "), std::string::npos);
  EXPECT_NE(boxes[0].find("2. 0 1 "), std::string::npos);
  EXPECT_NE(boxes[0].find("The second one is skipped."), std::string::npos);
  const auto& list = result->conferences;
  const auto main =
      std::find_if(list.begin(), list.end(), [](const ConfListEntry& e) { return e.CONFNO == 0; });
  ASSERT_NE(main, list.end());
  EXPECT_EQ(main->TOTALMSGS, 3);

  // Unattended, the box stays a moment instead of waiting.
  boxes.clear();
  RemoveStagingBase(StagingBasePath(board.settings()));
  board.CommandLine(" /X");
  ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
  EXPECT_TRUE(boxes.empty());
}

// Numbers need not rise within a conference: a pair is skipped exactly when it was staged
// before, whether its number came in order, out of order, or in another conference.
TEST_F(StagingTest, APairMetAgainIsSkippedWhereverItsNumberFalls) {
  const std::pair<int, int> file[] = {{1, 5}, {1, 3}, {2, 3}, {1, 7}, {1, 3}, {1, 4},
                                      {1, 5}, {1, 4}, {2, 3}, {1, 6}, {2, 2}, {1, 7}};
  const std::vector<std::pair<int, int>> staged = {{1, 5}, {1, 3}, {2, 3}, {1, 7},
                                                   {1, 4}, {1, 6}, {2, 2}};
  {
    std::ofstream out(board.settings().WorkDir + "MESSAGES.DAT", std::ios::binary);
    out << PacketHeaderBlock("");
    for (const auto& [conference, number] : file) {
      HeaderFields fields;
      fields.number = number;
      fields.conference = static_cast<std::uint16_t>(conference);
      fields.to = "ALL";
      fields.from = "SOMEONE";
      fields.blockCount = 2;
      out << MakeHeaderBlock(fields) << std::string(128, 'x');
    }
  }
  auto result = BuildStagingBase(board.ctx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->counts.duplicates, std::ssize(file) - std::ssize(staged));
  EXPECT_EQ(boxes.size(), std::size(file) - staged.size());
  std::vector<std::pair<int, int>> seen;
  for (const MainHdrRecord& r : Staged<MainHdrRecord>(base::kQWKHdr))
    seen.push_back({r.CNUM, r.MNUM});
  EXPECT_EQ(seen, staged);
}

// Newer boards send votes as header blocks of status "V" between the messages, mostly
// without text. Neither the import nor the reading of the packet takes one for a message:
// no record, no list entry, no count. A header without text that is no vote is still
// staged, as before.
TEST_F(StagingTest, VotesAreNeitherImportedNorStagedNorCounted) {
  struct Header {
    char status;
    int conference;
    int number;
    int blocks;
  };
  const Header file[] = {{' ', 1, 1, 2}, {'V', 1, 2, 1}, {'*', 1, 3, 3}, {'V', 1, 4, 1},
                         {'V', 2, 5, 2}, {'V', 2, 6, 1}, {' ', 2, 7, 2}, {' ', 2, 8, 1}};
  {
    std::ofstream out(board.settings().WorkDir + "MESSAGES.DAT", std::ios::binary);
    out << PacketHeaderBlock("");
    for (const Header& h : file) {
      HeaderFields fields;
      fields.status = h.status;
      fields.number = h.number;
      fields.conference = static_cast<std::uint16_t>(h.conference);
      fields.to = "ALL";
      fields.from = "VOTER";
      fields.blockCount = h.blocks;
      out << MakeHeaderBlock(fields)
          << std::string(static_cast<std::size_t>(h.blocks - 1) * 128, 'x');
    }
  }

  auto imported = ImportPacket(board.ctx(), board.MessagesPath());
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  EXPECT_EQ(imported->read, 3);
  EXPECT_EQ(imported->written, 3);
  EXPECT_EQ(imported->duplicates, 0);
  std::vector<std::pair<int, int>> stored;
  for (const MainHdrRecord& r : board.All<MainHdrRecord>(base::kMainHdr))
    stored.emplace_back(r.CNUM, r.MNUM);
  EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{1, 1}, {1, 3}, {2, 7}}));
  auto conferences = board.Conferences();
  EXPECT_EQ(conferences[1].TOTALMSGS, 2);
  EXPECT_EQ(conferences[1].NEW, 2);
  EXPECT_EQ(conferences[2].TOTALMSGS, 1);
  EXPECT_EQ(conferences[2].NEW, 1);

  auto result = BuildStagingBase(board.ctx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->counts.read, 4);
  EXPECT_EQ(result->counts.staged, 4);
  EXPECT_EQ(result->counts.duplicates, 0);
  std::vector<std::pair<int, int>> staged;
  for (const MainHdrRecord& r : Staged<MainHdrRecord>(base::kQWKHdr))
    staged.emplace_back(r.CNUM, r.MNUM);
  EXPECT_EQ(staged, (std::vector<std::pair<int, int>>{{1, 1}, {1, 3}, {2, 7}, {2, 8}}));
  std::vector<std::pair<int, std::int32_t>> listed;
  for (const ConfListEntry& e : result->conferences) listed.emplace_back(e.CONFNO, e.TOTALMSGS);
  EXPECT_EQ(listed, (std::vector<std::pair<int, std::int32_t>>{{9002, 0}, {1, 2}, {2, 2}}));
  auto loaded = LoadStagingBase(board.ctx());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->conferences, result->conferences);
}

// A board numbering by group and sub sends 9001 and 9002 for its group 9: reading the
// packet with "q" stages those messages under the stored numbers, as import keeps them,
// and lists them as the board's conferences beside the program's own.
TEST_F(StagingTest, BoardConferencesNumberedLikeTheProgramsOwnAreStagedAsTheBoards) {
  const int nine1 = base::StoredConference(base::kPersonalMailConference);
  const int nine2 = base::StoredConference(base::kRepliesConference);
  {
    std::ofstream out(board.settings().WorkDir + "MESSAGES.DAT", std::ios::binary);
    out << PacketHeaderBlock("");
    const std::pair<int, int> file[] = {{1, 1}, {9001, 2}, {9001, 3}, {9002, 4}};
    for (const auto& [conference, number] : file) {
      HeaderFields fields;
      fields.number = number;
      fields.conference = static_cast<std::uint16_t>(conference);
      fields.to = "ALL";
      fields.from = "SYSOP";
      fields.blockCount = 2;
      out << MakeHeaderBlock(fields) << std::string(128, 'x');
    }
  }
  auto result = BuildStagingBase(board.ctx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->counts.staged, 4);
  EXPECT_EQ(result->counts.excluded, 0);
  std::vector<std::pair<int, int>> staged;
  for (const MainHdrRecord& r : Staged<MainHdrRecord>(base::kQWKHdr))
    staged.emplace_back(r.CNUM, r.MNUM);
  EXPECT_EQ(staged, (std::vector<std::pair<int, int>>{{1, 1}, {nine1, 2}, {nine1, 3}, {nine2, 4}}));
  std::vector<std::pair<int, std::int32_t>> listed;
  for (const ConfListEntry& e : result->conferences) listed.emplace_back(e.CONFNO, e.TOTALMSGS);
  EXPECT_EQ(listed,
            (std::vector<std::pair<int, std::int32_t>>{{9002, 0}, {1, 1}, {nine1, 2}, {nine2, 1}}));
}

TEST_F(StagingTest, PersonalMailIsCopiedIntoTheBase) {
  const struct {
    const char* what;
    std::uint32_t options;
    char status;
    std::int16_t expdate;
  } cases[] = {
      {"as new mail", config::OptionValue(config::kCopyPersonalMail), 'N', 1},
      {"archived",
       config::OptionValue(config::kCopyPersonalMail) |
           config::OptionValue(config::kArchivePersonalCopies),
       'O', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board.messageBase().Close();
    for (const char* file : {"base", "text", "work"}) {
      fs::remove_all(board.temp().path() / file);
      fs::create_directories(board.temp().path() / file);
    }
    SetUp();
    board.settings().Options = c.options;
    PacketOptions options;
    options.userName = "SYSOP";  // also a name messages come from
    options.conferences = 2;
    options.messagesPerConference = 20;
    options.toUserPercent = 20;
    options.unknownConferences = 1;
    Packet(options);

    auto result = BuildStagingBaseFor(board.importCtx());
    ASSERT_TRUE(result.ok()) << result.error().message;

    // Expected: the staged messages of known conferences to or from the user.
    std::vector<MainHdrRecord> mine;
    std::int64_t toMe = 0;
    for (const MainHdrRecord& r : Staged<MainHdrRecord>(base::kQWKHdr)) {
      const bool to = Trimmed(r.MTO) == "SYSOP";
      const bool from = Trimmed(r.MFROM) == "SYSOP";
      if (r.CNUM > 1 || !(to || from)) continue;
      mine.push_back(r);
      if (to) ++toMe;
    }
    ASSERT_GT(toMe, 0);
    ASSERT_GT(static_cast<std::int64_t>(mine.size()), toMe);

    const auto copies = board.All<MainHdrRecord>(base::kMainHdr);
    ASSERT_EQ(copies.size(), mine.size());
    EXPECT_EQ(result->counts.copied, static_cast<std::int64_t>(mine.size()));
    EXPECT_EQ(result->counts.personalCopies, toMe);
    auto store =
        base::OpenTextStore(base::FilesOf(board.settings()).textStore, base::StoreAccess::Read);
    ASSERT_TRUE(store.ok());
    auto messages = FileSource::Open(board.settings().WorkDir + "MESSAGES.DAT");
    ASSERT_TRUE(messages.ok());
    for (const MainHdrRecord& copy : copies) {
      const auto original = std::find_if(mine.begin(), mine.end(), [&](const MainHdrRecord& r) {
        return r.CNUM == copy.CNUM && r.MNUM == copy.MNUM;
      });
      ASSERT_NE(original, mine.end());
      EXPECT_EQ(copy.STATUS, c.status);
      EXPECT_EQ(copy.EXPDATE, c.expdate);
      EXPECT_EQ(copy.MSUBJ, original->MSUBJ);
      // The text in the store is the packet's, trailing blanks cut.
      std::string text(static_cast<std::size_t>(original->MLEN), '\0');
      ASSERT_TRUE((*messages)->ReadAt(original->MPTR - 1, text.data(), text.size()).ok());
      auto stored = store->ReadText({copy.MPTR, copy.MLEN});
      ASSERT_TRUE(stored.ok());
      EXPECT_EQ(*stored, base::DecodeText(base::EncodeText(text, store->form()), store->form()));
    }

    const auto pointers = board.All<AltHdrRecord>(base::kAltHdr);
    EXPECT_EQ(static_cast<std::int64_t>(pointers.size()), toMe);
    for (const AltHdrRecord& p : pointers) {
      EXPECT_EQ(p.CONFNO, 9001);
      EXPECT_EQ(p.STATUS, c.status);
    }
    auto conferences = board.Conferences();
    EXPECT_EQ(conferences[9001].TOTALMSGS, toMe);
    std::int64_t total = 0;
    std::int64_t fresh = 0;
    std::int64_t archived = 0;
    for (int n : {0, 1}) {
      total += conferences[n].TOTALMSGS;
      fresh += conferences[n].NEW;
      archived += conferences[n].ARCHIVED;
      EXPECT_EQ(conferences[n].RECTYPE, base::kBoardConference + base::kUsedOffset);
    }
    EXPECT_EQ(total, static_cast<std::int64_t>(mine.size()));
    EXPECT_EQ(c.status == 'O' ? archived : fresh, total);

    // A second build copies nothing again.
    RemoveStagingBase(StagingBasePath(board.settings()));
    ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
    EXPECT_EQ(board.All<MainHdrRecord>(base::kMainHdr).size(), copies.size());
    EXPECT_EQ(board.All<AltHdrRecord>(base::kAltHdr).size(), pointers.size());
  }
}

// Loading the staging base again counts as personal mail the staged messages addressed to
// the user (any case), new while unread; mail to an alias is not counted, though the
// build filed it with the user's own. The load used to count the build's pointers, alias
// mail included.
TEST_F(StagingTest, LoadCountsPersonalMailAddressedToTheUser) {
  test::WriteAll(base::FilesOf(board.settings()).aliasList, "NIGHT OWL\r\n");
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 30;
  options.toUserPercent = 20;
  options.aliases = {"NIGHT OWL"};
  options.toAliasPercent = 20;
  const PacketSummary summary = Packet(options);
  ASSERT_GT(summary.toUser, 1);
  ASSERT_GT(summary.toAlias, 0);

  auto built = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built->counts.personal, summary.toUser + summary.toAlias);

  // One message to the user has been read since the build.
  {
    auto staging =
        platform::TablesFile::Open(StagingBasePath(board.settings()), base::StagingSchema());
    ASSERT_TRUE(staging.ok());
    auto qwk = staging->OpenTable(base::kQWKHdr);
    ASSERT_TRUE(qwk.ok());
    ASSERT_TRUE(qwk->MoveFirst().ok());
    bool marked = false;
    while (!marked && !qwk->Eof()) {
      auto record = MainHdrRecord::FromRecord(*qwk->Retrieve());
      ASSERT_TRUE(record.ok());
      if (Trimmed(record->MTO) == "JOHN DOE") {
        record->EXPDATE = 9000;  // a day number: read on that day
        ASSERT_TRUE(qwk->Update(record->ToRecord()).ok());
        marked = true;
      }
      ASSERT_TRUE(qwk->MoveNext().ok());
    }
    ASSERT_TRUE(marked);
    ASSERT_TRUE(staging->Close().ok());
  }
  // The base keeps the name as the control file gave it; the packet's headers are in
  // capitals.
  ASSERT_NE(Trimmed(board.messageBase().master.USERNAME), "JOHN DOE");

  auto loaded = LoadStagingBaseFor(board.importCtx());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  ASSERT_FALSE(loaded->conferences.empty());
  const ConfListEntry& personal = loaded->conferences.front();
  EXPECT_EQ(personal.CONFNO, base::kPersonalMailConference);
  EXPECT_EQ(personal.TOTALMSGS, summary.toUser);
  EXPECT_EQ(personal.NEW, summary.toUser - 1);
  EXPECT_EQ(loaded->counts.personal, summary.toUser);
}

// A personal copy that cannot reach the base's text store stops the build, and the failure
// is reported as the base's, with its number, once the build is put down.
TEST_F(StagingTest, BaseFailureDuringCopiesIsReportedAsTheBases) {
  board.settings().Options = config::OptionValue(config::kCopyPersonalMail);
  PacketOptions options;
  options.userName = "SYSOP";
  options.toUserPercent = 50;
  Packet(options);
  fs::resize_file(base::FilesOf(board.settings()).textStore, 10);

  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ErrorKind::Format) << result.error().message;
  EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
  // The report's line is written over the wait box.
  EXPECT_EQ(test::TrimmedRow(board.screen(), 10).rfind("Message base error.. Error Number:  75", 0),
            0u);
}

// Copies of personal mail are appended to the text store: one shorter than the tables
// recorded it would take them where its lost texts were. The build is refused in a box,
// and the store is left as it is.
TEST_F(StagingTest, ATextStoreShorterThanRecordedTakesNoCopies) {
  board.settings().Options = config::OptionValue(config::kCopyPersonalMail);
  PacketOptions options;
  options.userName = "SYSOP";
  options.toUserPercent = 50;
  Packet(options);
  const std::string store = base::FilesOf(board.settings()).textStore;
  const auto size = fs::file_size(store);
  base::BaseStateRecord state;
  state.TEXTSIZE = static_cast<std::int32_t>(size) + 500;
  ASSERT_TRUE(base::WriteBaseState(*board.messageBase().tables, state).ok());

  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ErrorKind::Refused) << result.error().message;
  EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("was cut short"), std::string::npos) << boxes[0];
  EXPECT_EQ(fs::file_size(store), size);
  EXPECT_TRUE(board.All<MainHdrRecord>(base::kMainHdr).empty());
}

// The length of the store is recorded with the copies, for the next opening to compare.
TEST_F(StagingTest, CopiesRecordTheLengthOfTheTextStore) {
  board.settings().Options = config::OptionValue(config::kCopyPersonalMail);
  PacketOptions options;
  options.userName = "SYSOP";
  options.toUserPercent = 50;
  Packet(options);
  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_FALSE(board.All<MainHdrRecord>(base::kMainHdr).empty());
  auto state = base::ReadBaseState(*board.messageBase().tables);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->TEXTSIZE,
            static_cast<std::int32_t>(fs::file_size(base::FilesOf(board.settings()).textStore)));
}

TEST_F(StagingTest, ControlFileCanStopTheBuild) {
  Packet(PacketOptions{});
  StagingOptions options;
  options.readControlFile = [](base::BaseContext& ctx) { ctx.ui.dialog.AbortFlag = -1; };
  EXPECT_FALSE(BuildStagingBase(board.ctx(), options).ok());
  EXPECT_EQ(board.ui().dialog.AbortFlag, -1);
  EXPECT_FALSE(fs::exists(StagingBasePath(board.settings())));
}

// A build killed half-way leaves only its file under the building name, which no reader
// takes for an index of the packet: the next "q" finds no staging base, builds one afresh
// and clears what the killed build left.
TEST_F(StagingTest, ABuildKilledHalfWayLeavesNoStagingBase) {
  PacketOptions options;
  options.conferences = 10;
  options.messagesPerConference = 3000;
  options.modernShape = true;
  Packet(options);
  const std::string path = StagingBasePath(board.settings());
  const std::string building = path + std::string(kStagingBuildingSuffix);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)BuildStagingBaseFor(board.importCtx());
    ::_exit(0);
  }
  // Killed once the build has written part of its file.
  for (int i = 0; i < 20000; ++i) {
    std::error_code ec;
    if (fs::file_size(building, ec) > 256 * 1024 && !ec) break;
    ::usleep(500);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended before the kill";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(building));

  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(building));
  EXPECT_EQ(static_cast<std::size_t>(result->counts.staged),
            Staged<MainHdrRecord>(base::kQWKHdr).size());
  EXPECT_GT(result->counts.staged, 20000);
}

// A staging base the work directory holds is a packet's member like any other: taken as
// it is only in the shape this program stores, else built afresh from the message file.
// A trigger in it never fires, and records pointing outside MESSAGES.DAT are never listed.
TEST_F(StagingTest, AStagingBaseFromThePacketIsTakenOnlyAsThisProgramStoresOne) {
  const struct {
    const char* what;
    const char* sql;
  } cases[] = {
      {"a trigger on insert",
       "CREATE TRIGGER grow AFTER INSERT ON QWKHdr BEGIN INSERT INTO QWKAltHdr "
       "SELECT * FROM QWKAltHdr; END"},
      {"a record pointing anywhere", "UPDATE QWKHdr SET MPTR = 2000000000"},
      {"a view", "CREATE VIEW everything AS SELECT * FROM QWKHdr"},
  };
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 5;
  Packet(options);
  ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
  const auto built = Staged<MainHdrRecord>(base::kQWKHdr);
  const std::size_t builtPointers = Staged<AltHdrRecord>(base::kQWKAltHdr).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StagingBasePath(board.settings()).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.sql;
    sqlite3_close(db);

    auto loaded = LoadStagingBaseFor(board.importCtx());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->counts.staged, static_cast<std::int64_t>(built.size()));
    const auto staged = Staged<MainHdrRecord>(base::kQWKHdr);
    ASSERT_EQ(staged.size(), built.size());
    for (std::size_t i = 0; i < staged.size(); ++i) EXPECT_EQ(staged[i].MPTR, built[i].MPTR);

    // A build does not build upon such a file either.
    ASSERT_EQ(sqlite3_open(StagingBasePath(board.settings()).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.sql;
    sqlite3_close(db);
    ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
    EXPECT_EQ(Staged<MainHdrRecord>(base::kQWKHdr).size(), built.size());
    EXPECT_EQ(Staged<AltHdrRecord>(base::kQWKAltHdr).size(), builtPointers);
  }
}

// A staging base gets its list orders one at a time, as they are first asked for: one
// found in the work directory is taken with any of them built as the program builds
// them, and built afresh when an index under such a name is anything else.
TEST_F(StagingTest, AStagingBaseIsTakenWithItsListOrdersOnlyAsTheProgramBuildsThem) {
  const struct {
    const char* what;
    std::string_view built;  // an order built through the store first
    const char* sql;         // then run on the file; nullptr: nothing
    bool taken;
  } cases[] = {
      {"no list order built", "", nullptr, true},
      {"two list orders built", base::kSubjIndex, nullptr, true},
      {"a list order with other keys", "",
       R"(CREATE INDEX "QWKHdr.SubjIndex" ON "QWKHdr" ("CNUM", "MNUM"))", false},
      {"a list order with a condition", "",
       R"(CREATE INDEX "QWKHdr.StatIndex" ON "QWKHdr" ("STATUS") WHERE MNUM > 0)", false},
      {"a list order built, then changed", base::kFromIndex,
       R"(DROP INDEX "QWKHdr.FromIndex"; CREATE INDEX "QWKHdr.FromIndex" ON "QWKHdr" ("MFROM"))",
       false},
  };
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 5;
  Packet(options);
  const std::string path = StagingBasePath(board.settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
    if (!c.built.empty()) {
      auto tables = platform::TablesFile::Open(path, base::StagingSchema());
      ASSERT_TRUE(tables.ok());
      for (std::string_view index : {c.built, base::kToStIndex}) {
        auto cursor = tables->OpenTable(base::kQWKHdr);
        ASSERT_TRUE(cursor.ok());
        ASSERT_TRUE(cursor->SetIndex(index).ok());
      }
    }
    // A mark that only a staging base taken as it is keeps.
    std::string sql = "UPDATE QWKHdr SET MSUBJ = 'Marked' WHERE rowid = 1;";
    if (c.sql != nullptr) sql += c.sql;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The store's text order, which an index over a text column needs.
    sqlite3_create_collation(db, "TEXTKEY", SQLITE_UTF8, nullptr,
                             [](void*, int la, const void* a, int lb, const void* b) {
                               return platform::CompareTexts(
                                   {static_cast<const char*>(a), std::size_t(la)},
                                   {static_cast<const char*>(b), std::size_t(lb)});
                             });
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);

    auto loaded = LoadStagingBaseFor(board.importCtx());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const auto staged = Staged<MainHdrRecord>(base::kQWKHdr);
    ASSERT_FALSE(staged.empty());
    EXPECT_EQ(Trimmed(staged[0].MSUBJ) == "Marked", c.taken);
    EXPECT_TRUE(platform::TablesFile::OpenForeign(path, base::StagingSchema()).ok());
  }
}

TEST_F(StagingTest, DamagedStagingBaseIsRepairedOnLoad) {
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 1500;
  options.maxTextBlocks = 1;
  Packet(options);
  ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
  const std::uintmax_t pages = fs::file_size(StagingBasePath(board.settings())) / 4096;
  ASSERT_GT(pages, 20u);
  test::DamagePages(StagingBasePath(board.settings()), pages / 2, 2);

  auto loaded = LoadStagingBaseFor(board.importCtx());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_FALSE(board.run().EndRequested);
  ASSERT_EQ(board.commands().size(), 1u);
  EXPECT_NE(board.commands()[0].find("isamrepr"), std::string::npos);
  EXPECT_TRUE(fs::exists(StagingBasePath(board.settings()) + ".BAD"));
  // What could be saved is listed; the damaged stretch is gone.
  EXPECT_GT(loaded->counts.staged, 0);
  EXPECT_LT(loaded->counts.staged, 3000);
}

TEST_F(StagingTest, StagingBaseBeyondRepairAsksForARebuild) {
  Packet(PacketOptions{});
  ASSERT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
  // The definitions: the repair program can save nothing.
  test::DamagePages(StagingBasePath(board.settings()), 0, 1);

  auto loaded = LoadStagingBaseFor(board.importCtx());
  EXPECT_FALSE(loaded.ok());
  EXPECT_TRUE(board.run().EndRequested);
  EXPECT_EQ(board.commands().size(), static_cast<std::size_t>(kStagingRepairTries));
  // The message base itself is untouched by all this.
  EXPECT_TRUE(board.messageBase().IsOpen());
  EXPECT_TRUE(board.All<MainHdrRecord>(base::kMainHdr).empty());

  // The caller's way out: remove it and build afresh.
  board.run().EndRequested = false;
  RemoveStagingBase(StagingBasePath(board.settings()));
  EXPECT_TRUE(BuildStagingBaseFor(board.importCtx()).ok());
}

}  // namespace
}  // namespace talvo::import
