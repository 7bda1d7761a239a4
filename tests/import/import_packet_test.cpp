// The importers against a real base on disk: counts, duplicates, personal mail, created
// and excluded conferences, stored texts and the free list, the statistics box and the
// batch log, damaged message files, the staged-conference copy and the reply loader.
#include "import/import_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/day_number.h"
#include "base/maintenance.h"
#include "base/open_base.h"
#include "base/side_files.h"
#include "import/qwk_format.h"
#include "packet_generator/packet_writer.h"
#include "support/board_fixture.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;
using test::ExpectedMessages;
using test::MessageKey;
using test::PacketMessages;
using test::TestBoard;

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ImportPacketTest : public ::testing::Test {
 protected:
  explicit ImportPacketTest(std::string commandLine = "")
      : base_("imp", {.commandLine = std::move(commandLine)}) {}

  // Writes a packet into the work directory and makes a base that lists its listed
  // conferences.
  PacketSummary Prepare(const PacketOptions& options,
                        core::TextForm form = core::TextForm::Compressed) {
    auto summary = WritePacket(options, base_.settings().WorkDir);
    EXPECT_TRUE(summary.ok()) << summary.error().message;
    std::vector<int> listed;
    for (const auto& c : summary->conferences) {
      if (c.listed) listed.push_back(c.number);
    }
    base_.CreateBase(form, listed);
    return *summary;
  }

  Result<ImportStats> Import(const ImportOptions& options = {}) {
    return ImportPacket(base_.ctx(), base_.MessagesPath(), options);
  }

  // Every message of the packet is in the base once, with its fields and its text
  // stored as the rewrites make it. The polls of a packet are messages the base makes of
  // them, which the packet's message file does not hold: they are counted apart.
  void ExpectBaseHolds(const std::map<MessageKey, test::PacketMessage>& expected,
                       std::int64_t polls = 0) {
    const auto records = base_.All<base::MainHdrRecord>(base::kMainHdr);
    std::map<MessageKey, int> seen;
    auto store =
        base::OpenTextStore(base::FilesOf(base_.settings()).textStore, base::StoreAccess::Read);
    ASSERT_TRUE(store.ok());
    std::int64_t pollsSeen = 0;
    for (const auto& r : records) {
      if (r.RECTYPE == base::kPollMessage) {
        ++pollsSeen;
        continue;
      }
      const MessageKey key{r.CNUM, r.MNUM};
      ++seen[key];
      const auto it = expected.find(key);
      ASSERT_NE(it, expected.end()) << "conference " << r.CNUM << " message " << r.MNUM;
      const MessageHeader& h = it->second.header;
      EXPECT_EQ(r.RECTYPE, base::kImportedMessage);
      EXPECT_EQ(r.STATUS, 'N');
      EXPECT_EQ(r.EXPDATE, 1);
      EXPECT_EQ(r.STATUS2, h.status);
      EXPECT_EQ(r.MTO, h.to);
      EXPECT_EQ(r.MFROM, h.from);
      EXPECT_EQ(r.MSUBJ, h.subject);
      const std::string want = base::EncodeText(it->second.text, store->form());
      EXPECT_EQ(r.MLEN, static_cast<std::int32_t>(want.size()));
      auto stored = store->ReadStored({r.MPTR, r.MLEN});
      ASSERT_TRUE(stored.ok()) << stored.error().message;
      EXPECT_EQ(*stored, want) << "conference " << r.CNUM << " message " << r.MNUM;
    }
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_EQ(pollsSeen, polls);
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1);
  }

  TestBoard base_;
};

// The classic shape, and the one newer boards send: extended "To:" and "Subject:" lines
// at the top of every text and a HEADERS.DAT beside the message file.
class GeneratedPacketTest : public ImportPacketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GeneratedPacketTest, ImportsWithItsCounts) {
  PacketOptions options;
  options.modernShape = GetParam();
  // Never counted as messages; in the modern shape two of them are polls, which are.
  options.votes = GetParam() ? 7 : 0;
  options.conferences = 3;
  options.messagesPerConference = 25;
  options.duplicates = 4;
  options.noTextHeaders = 3;
  options.ansiPercent = 20;
  options.artPercent = 20;
  const PacketSummary summary = Prepare(options);
  int checkpoints = 0;
  ImportOptions io;
  io.checkpointEvery = 10;
  io.afterCheckpoint = [&](const ImportStats&) { ++checkpoints; };

  auto stats = Import(io);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  // Headers without text are passed over, not counted; copies inside the packet are
  // duplicates of the message before them; a poll is a record read and written.
  EXPECT_EQ(stats->read, summary.withText + summary.duplicates + summary.polls);
  EXPECT_EQ(summary.polls, GetParam() ? 2 : 0);
  EXPECT_EQ(stats->written, summary.withText + summary.polls);
  EXPECT_EQ(stats->duplicates, summary.duplicates);
  EXPECT_EQ(stats->excluded, 0);
  EXPECT_EQ(stats->conferencesCreated, 0);
  EXPECT_FALSE(stats->Damaged());
  // Every 10 of 75 records, and the last; the polls are taken after a checkpoint of their
  // own.
  EXPECT_EQ(checkpoints, 7 + 1 + (summary.polls > 0 ? 1 : 0));

  ExpectBaseHolds(ExpectedMessages(PacketMessages(base_.MessagesPath())), summary.polls);
  auto conferences = base_.Conferences();
  for (const auto& tally : summary.conferences) {
    const auto& c = conferences.at(tally.number);
    // The generator puts its polls in the first two conferences with votes.
    const std::int64_t polls = GetParam() && tally.number < 2 ? 1 : 0;
    EXPECT_EQ(c.TOTALMSGS, tally.withText + polls) << tally.number;
    EXPECT_EQ(c.NEW, tally.withText + polls) << tally.number;
    EXPECT_EQ(c.RECTYPE, base::kBoardConference + base::kUsedOffset);
    EXPECT_EQ(c.STATUS, 'S');
  }
  // The import leaves only the conference table open.
  EXPECT_FALSE(base_.messageBase().mainHdr.has_value());
  EXPECT_FALSE(base_.messageBase().textStore.has_value());
  EXPECT_TRUE(base_.messageBase().confHdr->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedPacketTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Modern" : "Classic"; });

// Checkpoints are paced by what was written: a packet smaller than the stretch takes one,
// at its end, and a stretch smaller than any record one after every record.
TEST_F(ImportPacketTest, CheckpointsComeByTheBytesWritten) {
  struct Case {
    const char* what;
    std::int64_t bytes;
    int checkpoints;
  };
  const Case cases[] = {
      {"the program's stretch", kDefaultCheckpointBytes, 1},
      {"a stretch of one byte", 1, 40 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacketOptions options;
    options.conferences = 2;
    options.messagesPerConference = 20;
    const PacketSummary summary = Prepare(options);
    ASSERT_EQ(summary.withText, 40);
    int checkpoints = 0;
    ImportOptions io;
    io.checkpointBytes = c.bytes;
    io.afterCheckpoint = [&](const ImportStats&) { ++checkpoints; };
    auto stats = Import(io);
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    EXPECT_EQ(stats->written, 40);
    EXPECT_EQ(checkpoints, c.checkpoints);
  }
}

TEST_F(ImportPacketTest, SecondImportWritesNothingAndCountsDuplicates) {
  PacketOptions options;
  options.messagesPerConference = 30;
  const PacketSummary summary = Prepare(options, core::TextForm::Plain);
  ASSERT_TRUE(Import().ok());
  const auto conferencesBefore = base_.Conferences();
  const auto storeSize = fs::file_size(base::FilesOf(base_.settings()).textStore);

  auto again = Import();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->read, summary.withText);
  EXPECT_EQ(again->written, 0);
  EXPECT_EQ(again->duplicates, summary.withText);
  EXPECT_EQ(fs::file_size(base::FilesOf(base_.settings()).textStore), storeSize);
  EXPECT_EQ(base_.All<base::MainHdrRecord>(base::kMainHdr).size(),
            static_cast<std::size_t>(summary.withText));
  auto conferencesAfter = base_.Conferences();
  for (const auto& [number, c] : conferencesBefore) {
    EXPECT_EQ(conferencesAfter.at(number).TOTALMSGS, c.TOTALMSGS) << number;
    EXPECT_EQ(conferencesAfter.at(number).NEW, c.NEW) << number;
  }
  // The progress line shows the last message as a duplicate.
  EXPECT_NE(base_.ui().screen().RowText(kProgressRow).find("Duplicate message"), std::string::npos);
}

// A text store cut to half its length (a restored old copy, a full disk, a careless
// truncate): the next import must not append where the lost texts were, or the records
// still pointing there would show the new texts as their own.
// A base written before the indexes an opening adds: the opening builds them, and the
// base imports, lists its new messages and is maintained as a base made now is.
TEST_F(ImportPacketTest, ABaseWrittenBeforeTheAddedIndexesOpensImportsListsAndIsMaintained) {
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 40;
  options.seed = 5;
  ASSERT_TRUE(WritePacket(options, base_.settings().WorkDir).ok());
  // The base as an older program made it: the files of a new base, and the user's name
  // and the board's conferences written through the tables of BaseSchema alone.
  const std::string tables = base::FilesOf(base_.settings()).tables;
  ASSERT_TRUE(
      base::CreateBaseFiles(base::FilesOf(base_.settings()), core::TextForm::Compressed).ok());
  {
    auto file = platform::TablesFile::Open(tables, base::BaseSchema());
    ASSERT_TRUE(file.ok());
    auto master = file->OpenTable(base::kMasterRec);
    ASSERT_TRUE(master.ok() && master->MoveFirst().ok());
    base::MasterRecord record = *base::MasterRecord::FromRecord(*master->Retrieve());
    record.USERNAME = "John Doe";
    record.BBSNAME = base_.settings().BoardName;
    ASSERT_TRUE(master->Update(record.ToRecord()).ok());
    auto conf = file->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    for (const int number : {0, 1}) {
      base::ConfHdrRecord c;
      c.RECTYPE = base::kBoardConference;
      c.CONFNO = static_cast<std::int16_t>(number);
      c.CONFNAME = "Conf " + std::to_string(number);
      ASSERT_TRUE(conf->Insert(c.ToRecord()).ok());
    }
    ASSERT_TRUE(file->Close().ok());
  }
  ASSERT_EQ(platform::TablesFile::Open(tables, {base::AddedBaseIndexes()}).error().code,
            platform::kStoreIndexNotFound);
  base::MessageBase& base = base_.ctx().base;

  base::OpenBase(base_.ctx());
  ASSERT_TRUE(base.IsOpen());
  ASSERT_FALSE(base_.run().BaseFailed);
  auto stats = Import();
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->written, 80);
  ExpectBaseHolds(ExpectedMessages(PacketMessages(base_.MessagesPath())));

  auto listed = base.tables->OpenTable(base::kMainHdr);
  ASSERT_TRUE(listed.ok() && listed->SetIndex(base::kStExpIndex).ok());
  ASSERT_TRUE(listed->SeekEq({std::string("N"), base::kExpImported}).ok());
  int unread = 0;
  while (!listed->Eof()) {
    ++unread;
    ASSERT_TRUE(listed->MoveNext().ok());
  }
  EXPECT_EQ(unread, 80);
  ASSERT_TRUE(listed->Close().ok());

  // The user reads one message; leaving, the daily pass turns it old.
  const auto today = base::TodayDayNumber(base_.ctx().clock);
  ASSERT_TRUE(today.ok());
  auto read = base.tables->OpenTable(base::kMainHdr, {"EXPDATE"});
  ASSERT_TRUE(read.ok() && read->SetIndex(base::kMessIndex).ok());
  ASSERT_TRUE(read->SeekEq({1, 7}).ok());
  ASSERT_TRUE(read->Update(platform::Record{std::int32_t{*today}}).ok());
  ASSERT_TRUE(read->Close().ok());
  const base::MaintenanceReport report = base::DailyMaintenance(base_.ctx(), *today);
  EXPECT_TRUE(report.completed);
  EXPECT_EQ(report.turnedOld, 1);
  ASSERT_TRUE(platform::TablesFile::Open(tables, {base::AddedBaseIndexes()}).ok());
  base_.Open();
  for (const auto& m : base_.All<base::MainHdrRecord>(base::kMainHdr)) {
    const bool wasRead = m.CNUM == 1 && m.MNUM == 7;
    EXPECT_EQ(m.STATUS, wasRead ? 'O' : 'N') << m.CNUM << "/" << m.MNUM;
  }
}

// A packet that may hold more messages than the base is built into tables beside the
// base without MainHdr's indexes but the one the check for duplicates follows, and the
// base's own tables are replaced only at the end; stored into the base itself (when asked),
// it is stored without those indexes too. A small packet into a larger base keeps them up
// as it goes. Each checkpoint is looked at from a second connection to the base's tables,
// which sees what was committed there.
TEST_F(ImportPacketTest, ALargePacketIsStoredWithoutTheOtherIndexesUntilItsEnd) {
  struct Case {
    const char* what;
    std::int32_t firstNumber;
    std::int64_t messagesPerConference;
    bool buildBeside;  // the option
    bool built;        // tables were being built beside the base at every checkpoint
    bool indexedWhileStored;
    std::int64_t messagesAtFirst;  // in the base's tables at the first checkpoint
  };
  const Case cases[] = {
      {"a packet into an empty base", 1, 300, true, true, true, 0},
      {"a larger packet stored into the base", 301, 700, false, false, false, 600 + 234},
      {"a small packet into a larger base", 1001, 3, true, false, true, 2000 + 2},
  };
  const base::BaseFiles files = base::FilesOf(base_.settings());
  std::int64_t messages = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacketOptions options;
    options.conferences = 2;
    options.messagesPerConference = c.messagesPerConference;
    options.firstNumber = c.firstNumber;
    options.seed = static_cast<std::uint64_t>(c.firstNumber);
    if (c.firstNumber == 1) {
      Prepare(options);
    } else {
      ASSERT_TRUE(WritePacket(options, base_.settings().WorkDir).ok());
    }
    struct Seen {
      bool indexed;
      std::int64_t messages;
      bool built;
    };
    std::vector<Seen> seen;
    ImportOptions io;
    io.buildBeside = c.buildBeside;
    io.checkpointEvery = c.messagesPerConference / 3 + 1;  // a few checkpoints each
    io.afterCheckpoint = [&](const ImportStats&) {
      auto indexed =
          platform::TablesFile::Open(files.tables, base::BaseSchema(), platform::OpenCheck::None);
      auto tables = platform::TablesFile::Open(files.tables, {}, platform::OpenCheck::None);
      ASSERT_TRUE(tables.ok());
      auto main = tables->OpenTable(base::kMainHdr, {"MNUM"});
      ASSERT_TRUE(main.ok() && main->MoveFirst().ok());
      std::int64_t count = 0;
      while (!main->Eof() && main->MoveNext().ok()) ++count;
      seen.push_back({indexed.ok(), count, fs::exists(files.builtTables)});
    };
    auto stats = Import(io);
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().messages, c.messagesAtFirst);
    // Built beside the base, the base's tables hold none of the packet until the end.
    if (c.built) {
      EXPECT_EQ(seen.back().messages, c.messagesAtFirst);
    }
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
      EXPECT_EQ(seen[i].indexed, c.indexedWhileStored) << "checkpoint " << i;
      EXPECT_EQ(seen[i].built, c.built) << "checkpoint " << i;
    }
    messages += 2 * c.messagesPerConference;
    EXPECT_FALSE(fs::exists(files.builtTables));
    EXPECT_TRUE(platform::TablesFile::Open(files.tables, base::BaseSchema()).ok());
    EXPECT_TRUE(platform::TablesFile::Open(files.tables, {base::AddedBaseIndexes()}).ok());
  }
  // The indexes built at the end hold every record.
  base::MessageBase& base = base_.ctx().base;
  for (const std::string& index : base::DroppableMainHdrIndexes()) {
    SCOPED_TRACE(index);
    auto walk = base.tables->OpenTable(base::kMainHdr, {"MNUM"});
    ASSERT_TRUE(walk.ok() && walk->SetIndex(index).ok());
    ASSERT_TRUE(walk->MoveFirst().ok());
    int records = 0;
    while (!walk->Eof()) {
      ++records;
      ASSERT_TRUE(walk->MoveNext().ok());
    }
    EXPECT_EQ(records, messages);
  }
}

TEST_F(ImportPacketTest, ShortenedTextStoreIsFoundNotWrittenOver) {
  PacketOptions options;
  options.messagesPerConference = 30;
  Prepare(options, core::TextForm::Plain);
  ASSERT_TRUE(Import().ok());
  const std::string storePath = base::FilesOf(base_.settings()).textStore;
  const auto half = fs::file_size(storePath) / 2;
  fs::resize_file(storePath, half);

  // More messages for the same conferences: the first 30 of each are duplicates.
  options.messagesPerConference = 60;
  options.seed = 2;
  ASSERT_TRUE(WritePacket(options, base_.settings().WorkDir).ok());
  auto again = Import();
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message.find("cut short"), std::string::npos) << again.error().message;
  EXPECT_EQ(base_.ui().dialog.AbortFlag, -1);
  EXPECT_EQ(fs::file_size(storePath), half);
  EXPECT_EQ(base_.All<base::MainHdrRecord>(base::kMainHdr).size(),
            static_cast<std::size_t>(3 * 30));
}

TEST_F(ImportPacketTest, MailToTheUserAndAliasesIsFiledUnderPersonalMail) {
  PacketOptions options;
  options.messagesPerConference = 40;
  options.toUserPercent = 20;
  options.aliases = {"THE WIZARD", "J DOE"};
  options.toAliasPercent = 15;
  const PacketSummary summary = Prepare(options);
  std::ofstream(base::FilesOf(base_.settings()).aliasList) << "the wizard\n\n  J Doe  \n";
  ASSERT_GT(summary.toUser, 0);
  ASSERT_GT(summary.toAlias, 0);

  auto stats = Import();
  ASSERT_TRUE(stats.ok());
  std::set<MessageKey> personal;
  for (const auto& [key, m] : ExpectedMessages(PacketMessages(base_.MessagesPath()))) {
    const std::string to = TrimRight(m.header.to);
    if (to == "JOHN DOE" || to == "THE WIZARD" || to == "J DOE") personal.insert(key);
  }
  const auto pointers = base_.All<base::AltHdrRecord>(base::kAltHdr);
  std::set<MessageKey> filed;
  for (const auto& p : pointers) {
    EXPECT_EQ(p.CONFNO, base::kPersonalMailConference);
    EXPECT_EQ(p.STATUS, 'N');
    filed.insert({p.CNUM, p.MNUM});
  }
  EXPECT_EQ(filed, personal);
  EXPECT_EQ(pointers.size(), personal.size());
  EXPECT_EQ(stats->personal, static_cast<std::int64_t>(personal.size()));
  const base::ConfHdrRecord mail = base_.Conferences().at(base::kPersonalMailConference);
  EXPECT_EQ(mail.TOTALMSGS, static_cast<std::int32_t>(personal.size()));
  EXPECT_EQ(mail.NEW, static_cast<std::int32_t>(personal.size()));
}

TEST(PersonalMailTest, NamesAreComparedAsTheBaseAndTheAliasListKeepThem) {
  const base::AliasList aliases = base::ParseAliasList("The Wizard\n");
  struct Case {
    const char* to;
    bool personal;
  } cases[] = {
      {"JOHN DOE                 ", true},  // the user, any case
      {"john doe", true},
      {"JOHN DOES", false},
      {"THE WIZARD               ", true},  // an alias in capitals
      {"the wizard", false},                // aliases are compared as written
      {"  THE WIZARD", true},               // trimmed before the comparison
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPersonalMail(c.to, "John Doe", aliases), c.personal) << c.to;
  }
  // A base without a user name files nothing by name.
  EXPECT_FALSE(IsPersonalMail("                         ", "", aliases));
}

TEST_F(ImportPacketTest, UnlistedConferenceIsCreatedInUse) {
  PacketOptions options;
  options.conferences = 2;
  options.unknownConferences = 2;
  options.messagesPerConference = 7;
  const PacketSummary summary = Prepare(options);
  const std::int32_t confsBefore = base_.messageBase().master.NOCONFS;

  auto stats = Import();
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->conferencesCreated, 2);
  auto conferences = base_.Conferences();
  for (const auto& tally : summary.conferences) {
    if (tally.listed) continue;
    const auto& c = conferences.at(tally.number);
    EXPECT_EQ(c.RECTYPE, 7);
    EXPECT_EQ(c.STATUS, 'S');
    EXPECT_EQ(c.TOTALMSGS, tally.withText);
    EXPECT_EQ(c.NEW, tally.withText);
    EXPECT_EQ(c.DAYSTOEXPIRY, base_.settings().DefaultExpiryDays);
  }
  const auto master = base_.All<base::MasterRecord>(base::kMasterRec);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0].NOCONFS, confsBefore + 2);
  EXPECT_EQ(static_cast<std::size_t>(master[0].NOCONFS), conferences.size());
}

TEST_F(ImportPacketTest, ExcludedConferenceIsCountedNeverWritten) {
  PacketOptions options;
  options.conferences = 3;
  options.excludedConferences = {1};
  options.messagesPerConference = 12;
  options.duplicates = 3;  // one copy lands in the excluded conference
  const PacketSummary summary = Prepare(options);
  std::ofstream(base::FilesOf(base_.settings()).exclusionList) << "  1  excluded for good\n";
  std::int64_t excludedInPacket = 0;
  for (const auto& t : summary.conferences) {
    if (t.excluded) excludedInPacket = t.withText + t.duplicates;
  }

  auto stats = Import();
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->excluded, excludedInPacket);
  EXPECT_EQ(stats->read, summary.withText + summary.duplicates);
  EXPECT_EQ(stats->written + stats->duplicates + stats->excluded, stats->read);
  for (const auto& r : base_.All<base::MainHdrRecord>(base::kMainHdr)) EXPECT_NE(r.CNUM, 1);
  const base::ConfHdrRecord c = base_.Conferences().at(1);
  EXPECT_EQ(c.TOTALMSGS, 0);
  EXPECT_EQ(c.RECTYPE, base::kBoardConference);
  ExpectBaseHolds(ExpectedMessages(PacketMessages(base_.MessagesPath()), {1}));
}

TEST_F(ImportPacketTest, RealPacketImportsItsOneMessage) {
  fs::copy_file(fs::path(TALVO_TEST_DATA_DIR) / "pcboard15" / "messages.dat",
                base_.settings().WorkDir + "messages.dat");
  base_.CreateBase(core::TextForm::Compressed, {0});
  // The lower-case name on disk is found for the upper-case one asked for.
  auto stats = Import();
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->read, 1);
  EXPECT_EQ(stats->written, 1);
  const auto records = base_.All<base::MainHdrRecord>(base::kMainHdr);
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.CNUM, 0);
  EXPECT_EQ(r.MNUM, 5);
  EXPECT_EQ(r.STATUS2, '%');
  EXPECT_EQ(TrimRight(r.MTO), "ALL");
  EXPECT_EQ(TrimRight(r.MFROM), "SYSOP");
  EXPECT_EQ(TrimRight(r.MSUBJ), "test");
  EXPECT_EQ(r.DATETIME, 407241059);
  EXPECT_EQ(r.MPTR, base::kFirstTextPosition);
  auto store =
      base::OpenTextStore(base::FilesOf(base_.settings()).textStore, base::StoreAccess::Read);
  ASSERT_TRUE(store.ok());
  auto text = store->ReadText({r.MPTR, r.MLEN});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "dwedfwefwe\xE3"
            "fwehujiowefhuiofqwheioufhqqioupehfipweouqhfioweqhfiqweuhfiwequhfweiufhweuifhweui");
}

// Damaged message files: what is whole is imported, and the statistics say where the file
// broke off.
struct DamageCase {
  const char* name;
  int cut;    // bytes cut from the end of the file (before anything is added)
  int added;  // stray bytes added at the end
  ScanStop stop;
  int lostMessages;  // messages at the end that cannot be imported
  const char* note;  // the start of the note
};

class DamagedFileTest : public ImportPacketTest,
                        public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, WholeMessagesAreImportedAndTheBreakIsShown) {
  const DamageCase& c = GetParam();
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 10;
  options.minTextBlocks = 2;
  Prepare(options);
  const auto all = PacketMessages(base_.MessagesPath());
  const auto size = static_cast<std::int64_t>(fs::file_size(base_.MessagesPath()));
  fs::resize_file(base_.MessagesPath(), static_cast<std::uintmax_t>(size - c.cut));
  std::ofstream(base_.MessagesPath(), std::ios::binary | std::ios::app)
      << std::string(c.added, '\x1A');

  auto stats = Import();
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->read, static_cast<std::int64_t>(all.size()) - c.lostMessages);
  EXPECT_EQ(stats->written, stats->read);
  EXPECT_TRUE(stats->Damaged());
  EXPECT_EQ(stats->scanStop, c.stop);
  std::vector<test::PacketMessage> whole(all.begin(), all.end() - c.lostMessages);
  ExpectBaseHolds(ExpectedMessages(whole));

  const std::string note = DamageNote(*stats);
  EXPECT_EQ(note.rfind(c.note, 0), 0u) << note;
  if (c.stop == ScanStop::TextPastEnd) {
    const std::int64_t lastHeader = size - 128 * all.back().header.blockCount;
    EXPECT_EQ(stats->stopOffset, lastHeader);
    EXPECT_EQ(note, "MESSAGES.DAT is cut short: the message at byte " + std::to_string(lastHeader) +
                        " and any after it were not imported.");
  }
  ShowImportStatistics(base_.ctx(), *stats);
  EXPECT_NE(base_.ui().screen().RowText(19).find(note.substr(0, 30)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        // Cut 100 bytes into the last text block: the last header's text no longer fits.
        DamageCase{"CutInsideTheLastText", 28, 0, ScanStop::TextPastEnd, 1,
                   "MESSAGES.DAT is cut short"},
        // An end-of-file mark after the last block: every message is there.
        DamageCase{"StrayByteAtTheEnd", 0, 1, ScanStop::PartialBlock, 0,
                   "MESSAGES.DAT ends with 1 byte after its last whole block"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(ImportPacketTest, MissingMessageFileIsAnErrorAndAbandonsTheImport) {
  base_.CreateBase(core::TextForm::Plain, {0});
  auto stats = Import();
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(base_.ui().dialog.AbortFlag, -1);
  EXPECT_TRUE(base_.All<base::MainHdrRecord>(base::kMainHdr).empty());
}

TEST_F(ImportPacketTest, RefusedControlFileStopsBeforeAnyMessage) {
  PacketOptions options;
  Prepare(options);
  ImportOptions io;
  int steps = 0;
  io.readControlFile = [&](base::BaseContext& ctx) {
    ++steps;
    ctx.ui.dialog.AbortFlag = -1;
  };
  EXPECT_FALSE(Import(io).ok());
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(base_.All<base::MainHdrRecord>(base::kMainHdr).empty());
}

TEST_F(ImportPacketTest, LowDiskSpaceAsksAndOnlyYesImports) {
  PacketOptions options;
  options.messagesPerConference = 5;
  const PacketSummary summary = Prepare(options);
  ImportOptions io;
  io.freeSpace = [](const std::string&) { return std::uint64_t{1000}; };

  base_.console().PushKey("n");
  auto refused = Import(io);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(base_.ui().dialog.AbortFlag, -1);
  EXPECT_TRUE(base_.All<base::MainHdrRecord>(base::kMainHdr).empty());
  bool asked = false;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = base_.ui().screen().RowText(row);
    if (text.find("Only 1000 bytes free in " + base_.settings().WorkDir) != std::string::npos) {
      asked = true;
    }
  }
  EXPECT_TRUE(asked);

  base_.console().PushKey("y");
  auto accepted = Import(io);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->written, summary.withText);
}

// ---------------------------------------------------------------------------------------
// Statistics and the batch log

TEST(ImportFormatTest, CountsAndTimesAsTheStatisticsShowThem) {
  EXPECT_EQ(CountField(0), "    0");
  EXPECT_EQ(CountField(12345), "12345");
  EXPECT_EQ(CountField(1234567), "1234567");
  EXPECT_EQ(ElapsedText(0), "00:00:00");
  EXPECT_EQ(ElapsedText(3 * 3600 + 7 * 60 + 9), "03:07:09");
  EXPECT_EQ(ElapsedText(100 * 3600), "100:00:00");
}

class BatchImportTest : public ImportPacketTest {
 protected:
  BatchImportTest() : ImportPacketTest(" /X /I:") {}
};

TEST_F(BatchImportTest, StatisticsBoxAndBatchLogCarryTheCounts) {
  PacketOptions options;
  options.conferences = 2;
  options.excludedConferences = {5};
  options.messagesPerConference = 6;
  options.duplicates = 2;
  const PacketSummary summary = Prepare(options);
  std::ofstream(base::FilesOf(base_.settings()).exclusionList) << "5\n";
  // The import starts at 23:53:20 and is over at 00:55:25 the next day: 1 hour, 2 minutes
  // and 5 seconds across midnight, logged under the day it ends on.
  base_.clock().Set(core::LocalTime{2025, 3, 15, 23, 53, 20});
  ImportOptions io;
  io.afterMessage = [this](const ImportStats&) {
    base_.clock().Set(core::LocalTime{2025, 3, 16, 0, 55, 25});
  };

  auto stats = Import(io);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->elapsedSeconds, 3725);
  ShowImportStatistics(base_.ctx(), *stats);

  const auto& screen = base_.ui().screen();
  EXPECT_EQ(test::ColumnsText(screen, 9, 46, 5), CountField(stats->read));
  EXPECT_EQ(test::ColumnsText(screen, 10, 46, 5), CountField(stats->written));
  EXPECT_EQ(test::ColumnsText(screen, 11, 46, 5), "    2");
  EXPECT_EQ(test::ColumnsText(screen, 12, 46, 5), "    6");
  EXPECT_EQ(test::ColumnsText(screen, 13, 43, 8), "01:02:05");
  EXPECT_NE(screen.RowText(9).find("Records read:"), std::string::npos);
  // The progress line of the last message stored is gone from under the box.
  EXPECT_EQ(test::ColumnsText(screen, kProgressRow, kProgressColumn, 40), std::string(40, ' '));

  const std::string log = test::ReadAll(base_.temp().path() / "KZVBAT.LOG");
  const std::string expected =
      "Records Read:      " + CountField(summary.withText + summary.duplicates) + "\r\n" +
      "Records Written:   " + CountField(stats->written) + "\r\n" +
      "Duplicate Records:     2\r\n"
      "Records Excluded:      6\r\n"
      "Elapsed Time:      01:02:05 on 03-16-2025\r\n";
  EXPECT_EQ(log, expected);
}

// A board that numbers conferences like the program's own two (group 9 of a board that
// numbers by group and sub) has its messages imported as the board's: they are kept under
// the stored numbers, and nothing lands in personal mail or the replies conference, so
// nothing goes out with the next upload packet under the user's name.
TEST_F(BatchImportTest, MessagesOfBoardConferencesNumberedLikeTheProgramsOwnAreTheBoards) {
  std::string packet = PacketHeaderBlock("");
  const struct {
    std::uint16_t conference;
    std::int32_t number;
  } messages[] = {{0, 1}, {base::kRepliesConference, 2}, {base::kPersonalMailConference, 3}};
  for (const auto& m : messages) {
    HeaderFields fields;
    fields.number = m.number;
    fields.conference = m.conference;
    fields.to = "ALL";
    fields.from = "SYSOP";
    fields.blockCount = 2;
    packet += MakeHeaderBlock(fields) + std::string(128, 'x');
  }
  std::ofstream(base_.MessagesPath(), std::ios::binary) << packet;
  base_.CreateBase(core::TextForm::Plain, {0});

  auto stats = Import();
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->read, 3);
  EXPECT_EQ(stats->written, 3);
  EXPECT_EQ(stats->excluded, 0);
  std::map<int, int> conferenceOf;
  for (const auto& r : base_.All<base::MainHdrRecord>(base::kMainHdr))
    conferenceOf[r.MNUM] = r.CNUM;
  EXPECT_EQ(conferenceOf, (std::map<int, int>{{1, 0},
                                              {2, base::StoredConference(base::kRepliesConference)},
                                              {3, base::StoredConference(9001)}}));
  for (const auto& [number, conference] : conferenceOf) {
    EXPECT_FALSE(base::IsProgramConference(conference)) << number;
    EXPECT_EQ(base::BoardNumber(conference), messages[number - 1].conference) << number;
  }
}

// ---------------------------------------------------------------------------------------
// Storing texts and the free list

TEST(StorePacketTextTest, LongTextsArePiecedTogetherAsOneText) {
  test::TempDir dir("imptext");
  // Runs, common words and blanks that straddle the piece boundaries at 128 and 256.
  std::string text = std::string(120, 'a') + "          the and er ---" + std::string(90, '-') +
                     "x" + std::string(40, ' ') + "\xE3" + "end";
  text.resize(5 * 128, ' ');
  const std::string bytes = PacketHeaderBlock("") + std::string(128, ' ') + text;
  MemorySource source(bytes);
  ScannedMessage message;
  message.textPosition = 257;
  message.textLength = static_cast<std::int64_t>(text.size());

  for (auto form : {core::TextForm::Plain, core::TextForm::Compressed}) {
    const std::string path = dir.Dir() + (form == core::TextForm::Plain ? "p.fil" : "c.fil");
    ASSERT_TRUE(base::CreateTextStore(path, form).ok());
    auto store = base::OpenTextStore(path, base::StoreAccess::ReadWrite);
    ASSERT_TRUE(store.ok());
    for (std::size_t chunk : {std::size_t{128}, std::size_t{200}, kMaxChunkSize}) {
      auto place = StorePacketText(source, message, *store, nullptr, chunk);
      ASSERT_TRUE(place.ok()) << place.error().message;
      auto back = store->ReadText(*place);
      ASSERT_TRUE(back.ok());
      // Whatever the pieces, the text reads back whole, trailing blanks cut.
      EXPECT_EQ(*back, base::DecodeText(base::EncodeText(text, form), form)) << chunk;
      auto size = store->Size();
      EXPECT_EQ(place->mptr + place->mlen - 1, *size) << "contiguous at the end";
    }
  }
}

TEST(StorePacketTextTest, BlankTextIsStoredEmpty) {
  test::TempDir dir("impblank");
  const std::string bytes = PacketHeaderBlock("") + std::string(128 * 3, ' ');
  MemorySource source(bytes);
  ScannedMessage message;
  message.textPosition = 257;
  message.textLength = 256;
  ASSERT_TRUE(base::CreateTextStore(dir.Dir() + "t.fil", core::TextForm::Compressed).ok());
  auto store = base::OpenTextStore(dir.Dir() + "t.fil", base::StoreAccess::ReadWrite);
  ASSERT_TRUE(store.ok());
  for (std::size_t chunk : {std::size_t{128}, kMaxChunkSize}) {
    auto place = StorePacketText(source, message, *store, nullptr, chunk);
    ASSERT_TRUE(place.ok());
    EXPECT_EQ(place->mlen, 0);
  }
}

// A text store with room from earlier messages: the free list serves new texts only when
// it holds more than 5 entries, the smallest extent that fits first.
struct FreeListCase {
  const char* name;
  std::vector<base::FreeExtent> extents;  // positions relative to the first text byte
  std::int32_t expectedOffset;            // where the first text goes; -1 for the end
};

class FreeListReuseTest : public ::testing::TestWithParam<FreeListCase> {};

TEST_P(FreeListReuseTest, FirstTextGoesWhereTheListSays) {
  const FreeListCase& c = GetParam();
  TestBoard base("impfree");
  // One message of 2 text blocks, no trailing blanks: 256 stored bytes.
  std::string text;
  for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>('a' + i % 26));
  HeaderFields fields;
  fields.number = 1;
  fields.to = "ALL";
  fields.blockCount = 3;
  std::ofstream(base.MessagesPath(), std::ios::binary)
      << PacketHeaderBlock("") << MakeHeaderBlock(fields) << text;
  base.CreateBase(core::TextForm::Plain, {0});
  const base::BaseFiles files = base::FilesOf(base.settings());
  { std::ofstream(files.textStore, std::ios::binary | std::ios::app) << std::string(20000, '#'); }
  std::vector<base::FreeExtent> extents = c.extents;
  for (auto& e : extents) e.position += base::kFirstTextPosition;
  std::ofstream(files.freeList, std::ios::binary) << base::SerializeFreeExtents(extents);
  const auto storeSize = static_cast<std::int32_t>(fs::file_size(files.textStore));

  auto stats = ImportPacket(base.ctx(), base.MessagesPath());
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  const auto records = base.All<base::MainHdrRecord>(base::kMainHdr);
  ASSERT_EQ(records.size(), 1u);
  const std::int32_t expected =
      c.expectedOffset < 0 ? storeSize + 1 : base::kFirstTextPosition + c.expectedOffset;
  EXPECT_EQ(records[0].MPTR, expected);
  EXPECT_EQ(records[0].MLEN, 256);

  auto store = base::OpenTextStore(files.textStore, base::StoreAccess::Read);
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(*store->ReadText({records[0].MPTR, records[0].MLEN}), text);
  // A list that served the text is written back without the bytes it gave.
  const std::string after = test::ReadAll(files.freeList);
  if (c.expectedOffset >= 0) {
    const base::ParsedFreeList left = base::ParseFreeList(after, storeSize);
    EXPECT_TRUE(left.outside.empty());
    std::int64_t total = 0, before = 0;
    for (const auto& e : left.inside) total += e.length;
    for (const auto& e : base::MergeFreeExtents(extents)) before += e.length;
    EXPECT_EQ(total, before - 256);
    for (const auto& e : left.inside) {
      EXPECT_TRUE(e.position + e.length <= expected || e.position >= expected + 256);
    }
  } else {
    EXPECT_EQ(after, base::SerializeFreeExtents(extents));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FreeListReuseTest,
    ::testing::Values(
        FreeListCase{"FiveEntriesAreNotUsed",
                     {{0, 1000}, {2000, 1000}, {4000, 1000}, {6000, 1000}, {8000, 1000}},
                     -1},
        FreeListCase{"SixApartTheSmallestThatFits",
                     {{0, 1000}, {2000, 300}, {4000, 100}, {6000, 257}, {8000, 5000}, {14000, 255}},
                     6000},
        FreeListCase{"TouchingExtentsAreMergedFirst",
                     {{0, 100},
                      {100, 100},
                      {200, 100},
                      {1000, 90},
                      {2000, 90},
                      {3000, 90},
                      {4000, 90},
                      {5000, 90},
                      {6000, 90},
                      {7000, 9000}},
                     0},
        FreeListCase{"NoneBigEnoughGoesToTheEnd",
                     {{0, 10}, {100, 10}, {200, 10}, {300, 10}, {400, 10}, {500, 10}, {600, 10}},
                     -1}),
    [](const ::testing::TestParamInfo<FreeListCase>& info) {
      return std::string(info.param.name);
    });

// A text store cut inside its header block stops the import before any message, and the
// failure is shown as the base's (the error report with its number).
TEST(UnusableStoreTest, TextStoreWithoutItsHeaderBlockStopsTheImport) {
  TestBoard base("impbad");
  HeaderFields fields;
  fields.number = 1;
  fields.to = "ALL";
  fields.blockCount = 2;
  std::ofstream(base.MessagesPath(), std::ios::binary)
      << PacketHeaderBlock("") << MakeHeaderBlock(fields) << std::string(128, 'x');
  base.CreateBase(core::TextForm::Plain, {0});
  fs::resize_file(base::FilesOf(base.settings()).textStore, 10);

  auto stats = ImportPacket(base.ctx(), base.MessagesPath());
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(base.ui().dialog.AbortFlag, -1);
  bool shown = false;
  for (int row = 1; row <= 25; ++row) {
    if (base.ui().screen().RowText(row).find("Error Number:  75") != std::string::npos) {
      shown = true;
    }
  }
  EXPECT_TRUE(shown) << stats.error().message;
  EXPECT_TRUE(base.All<base::MainHdrRecord>(base::kMainHdr).empty());
}

// A free list damaged by entries that lie outside the text store (beyond its end, in its
// header block, with a negative length) loses them with a line in the batch log, and the
// import goes on: the entries inside the store still serve texts, nothing is written
// over the header block or over a text appended during the import, and the rewritten
// list no longer holds them.
TEST(DamagedFreeListTest, EntriesOutsideTheStoreAreDroppedAndTheImportGoesOn) {
  TestBoard base("impdel", {.commandLine = " /X"});
  // Three messages of 2 text blocks each, no trailing blanks: 256 stored bytes apiece.
  std::string text;
  for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>('a' + i % 26));
  std::string messages = PacketHeaderBlock("");
  for (int number = 1; number <= 3; ++number) {
    HeaderFields fields;
    fields.number = number;
    fields.to = "ALL";
    fields.blockCount = 3;
    messages += MakeHeaderBlock(fields) + text;
  }
  std::ofstream(base.MessagesPath(), std::ios::binary) << messages;
  base.CreateBase(core::TextForm::Plain, {0});
  const base::BaseFiles files = base::FilesOf(base.settings());
  { std::ofstream(files.textStore, std::ios::binary | std::ios::app) << std::string(20000, '#'); }
  const auto storeSize = static_cast<std::int32_t>(fs::file_size(files.textStore));
  const std::string header = test::ReadAll(files.textStore).substr(0, base::kFirstTextPosition - 1);

  const std::int32_t first = base::kFirstTextPosition;
  const std::vector<base::FreeExtent> inside = {
      {first + 1000, 300}, {first + 3000, 40}, {first + 5000, 50},
      {first + 7000, 60},  {first + 9000, 70}, {first + 11000, 80},
  };
  const std::vector<base::FreeExtent> outside = {
      {storeSize + 1, 5000},   // where the import appends its texts
      {storeSize - 100, 400},  // inside, but running on past the end
      {1, 1000},               // over the header block
      {first + 2000, -300},    // a negative length
  };
  std::vector<base::FreeExtent> all = inside;
  all.insert(all.begin() + 2, outside.begin(), outside.end());
  std::ofstream(files.freeList, std::ios::binary) << base::SerializeFreeExtents(all);

  auto stats = ImportPacket(base.ctx(), base.MessagesPath());
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->written, 3);
  EXPECT_EQ(base.ui().dialog.AbortFlag, 0);

  const std::string log = test::ReadAll(base.temp().path() / "KZVBAT.LOG");
  EXPECT_NE(log.find("The free list " + files.freeList + " held 4 entries outside the text store"),
            std::string::npos)
      << log;

  // The first text took the one inside extent that holds it; the others went to the end
  // of the store, where the dropped entry pointed.
  auto records = base.All<base::MainHdrRecord>(base::kMainHdr);
  ASSERT_EQ(records.size(), 3u);
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.MNUM < b.MNUM; });
  EXPECT_EQ(records[0].MPTR, first + 1000);
  EXPECT_EQ(records[1].MPTR, storeSize + 1);
  EXPECT_EQ(records[2].MPTR, storeSize + 1 + 256);
  auto store = base::OpenTextStore(files.textStore, base::StoreAccess::Read);
  ASSERT_TRUE(store.ok());
  for (const auto& r : records) {
    EXPECT_EQ(*store->ReadText({r.MPTR, r.MLEN}), text) << "message " << r.MNUM;
  }
  EXPECT_EQ(test::ReadAll(files.textStore).substr(0, header.size()), header);

  const base::ParsedFreeList after =
      base::ParseFreeList(test::ReadAll(files.freeList), storeSize + 2 * 256);
  EXPECT_TRUE(after.outside.empty());
  std::vector<base::FreeExtent> expected = inside;
  expected[0] = {first + 1000 + 256, 300 - 256};
  EXPECT_EQ(base::MergeFreeExtents(after.inside), base::MergeFreeExtents(expected));
}

// ---------------------------------------------------------------------------------------
// ImportStagedConference

// Stages every message of the work directory's MESSAGES.DAT the way the staging build
// does: QWKHdr records pointing at their texts in the file.
void StageMessages(TestBoard& base) {
  ASSERT_TRUE(base::CreateStagingBase(base.ctx()).ok());
  auto staging =
      platform::TablesFile::Open(base::StagingTablesPath(base.settings()), base::StagingSchema());
  ASSERT_TRUE(staging.ok());
  auto qwk = staging->OpenTable(base::kQWKHdr);
  ASSERT_TRUE(qwk.ok());
  auto file = FileSource::Open(base.MessagesPath());
  ASSERT_TRUE(file.ok());
  MessageScan scan(**file);
  while (auto m = scan.Next()) {
    base::MainHdrRecord r;
    r.STATUS = 'O';  // whatever the staged record holds, the base gets "N" and 1
    r.EXPDATE = 777;
    r.STATUS2 = m->header.status;
    r.MTO = m->header.to;
    r.MFROM = m->header.from;
    r.MSUBJ = m->header.subject;
    r.CNUM = HeaderConference(m->header);
    r.MNUM = m->header.number;
    r.MPTR = static_cast<std::int32_t>(m->textPosition);
    r.MLEN = static_cast<std::int32_t>(m->textLength);
    ASSERT_TRUE(qwk->Insert(r.ToRecord()).ok());
  }
  ASSERT_TRUE(staging->Close().ok());
}

TEST_F(ImportPacketTest, StagedConferenceIsCopiedOnce) {
  PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 15;
  options.toUserPercent = 30;
  options.noTextHeaders = 3;
  const PacketSummary summary = Prepare(options);
  StageMessages(base_);
  std::int64_t inConference = 0, noText = 0;
  for (const auto& t : summary.conferences) {
    if (t.number == 2) inConference = t.withText, noText = t.noText;
  }

  auto stats = ImportStagedConference(base_.ctx(), 2);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->written, inConference + noText);
  EXPECT_EQ(stats->skipped, 0) << stats->skipReason;
  std::map<MessageKey, test::PacketMessage> expected;
  std::int64_t personal = 0;
  for (const auto& [key, m] : ExpectedMessages(PacketMessages(base_.MessagesPath()))) {
    if (key.first != 2) continue;
    expected.emplace(key, m);
    if (TrimRight(m.header.to) == "JOHN DOE") ++personal;
  }
  const auto records = base_.All<base::MainHdrRecord>(base::kMainHdr);
  std::size_t withText = 0;
  for (const auto& r : records) {
    EXPECT_EQ(r.CNUM, 2);
    EXPECT_EQ(r.STATUS, 'N');
    EXPECT_EQ(r.EXPDATE, 1);
    if (r.MLEN > 0) ++withText;
  }
  EXPECT_EQ(withText, expected.size());
  EXPECT_EQ(stats->personal, personal);
  EXPECT_EQ(base_.All<base::AltHdrRecord>(base::kAltHdr).size(),
            static_cast<std::size_t>(personal));
  auto conferences = base_.Conferences();
  EXPECT_EQ(conferences.at(2).TOTALMSGS, inConference + noText);
  EXPECT_EQ(conferences.at(2).RECTYPE, 7);
  EXPECT_EQ(conferences.at(2).STATUS, 'S');
  EXPECT_EQ(conferences.at(1).TOTALMSGS, 0);
  EXPECT_EQ(conferences.at(base::kPersonalMailConference).TOTALMSGS, personal);

  auto again = ImportStagedConference(base_.ctx(), 2);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->written, 0);
  EXPECT_EQ(again->duplicates, inConference + noText);
  EXPECT_EQ(base_.All<base::MainHdrRecord>(base::kMainHdr).size(), records.size());
  EXPECT_EQ(base_.Conferences().at(2).TOTALMSGS, inConference + noText);
}

}  // namespace
}  // namespace talvo::import
