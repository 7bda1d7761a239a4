// The tables of a message base in the table store: definitions that agree with the record
// structs, records written, closed, reopened and read back (32-bit conference counters
// included), the index orders the lists rely on, malformed records, and the codes.
#include "base/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/poll_tables.h"
#include "platform/table_store.h"
#include "support/ui_fixture.h"

namespace talvo::base {
namespace {

namespace fs = std::filesystem;
using platform::ColumnType;
using platform::Record;
using platform::TableDef;
using platform::TablesFile;

// Resizes to exactly width, padding with blanks or cutting longer text, e.g. Padded("busy", 6)
// gives "busy  "; it builds the expected value of fixed-width text columns, which read back
// blank-padded.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Linear search by table name; the pointer points into the given vector, so it is valid only while
// that vector lives, and it is nullptr when no table has the name.
const TableDef* FindTable(const std::vector<TableDef>& schema, std::string_view name) {
  for (const TableDef& t : schema) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Names come out in declaration order, so comparing them with a record's Columns() checks the
// order as well as the set.
std::vector<std::string> ColumnNames(const TableDef& table) {
  std::vector<std::string> names;
  for (const auto& c : table.columns) names.push_back(c.name);
  return names;
}

// A missing column records a non-fatal failure and returns Text so the test keeps running; callers
// get a real type only for columns that exist.
ColumnType TypeOf(const TableDef& table, std::string_view column) {
  for (const auto& c : table.columns) {
    if (c.name == column) return c.type;
  }
  ADD_FAILURE() << table.name << " has no column " << column;
  return ColumnType::Text;
}

// ---------------------------------------------------------------- Definitions

TEST(Schema, RecordStructsFollowTheTableDefinitions) {
  const auto base = BaseSchema();
  const auto staging = StagingSchema();
  // Exact table counts: a table added to either schema must also be covered by the checks below.
  ASSERT_EQ(base.size(), 4u);
  ASSERT_EQ(staging.size(), 5u);
  // Each record struct's column list must match its table's columns name for name and in the same
  // order, since records are built and parsed by position.
  EXPECT_EQ(ColumnNames(*FindTable(base, kMainHdr)), MainHdrRecord::Columns());
  EXPECT_EQ(ColumnNames(*FindTable(base, kAltHdr)), AltHdrRecord::Columns());
  EXPECT_EQ(ColumnNames(*FindTable(base, kConfHdr)), ConfHdrRecord::Columns());
  EXPECT_EQ(ColumnNames(*FindTable(base, kMasterRec)), MasterRecord::Columns());
  // The staging twins have the same columns and indexes.
  const TableDef* qwk = FindTable(staging, kQWKHdr);
  const TableDef* qwkAlt = FindTable(staging, kQWKAltHdr);
  ASSERT_TRUE(qwk != nullptr && qwkAlt != nullptr);
  // Whole column definitions are compared here, but only the number of indexes, not their keys.
  EXPECT_EQ(qwk->columns, FindTable(base, kMainHdr)->columns);
  EXPECT_EQ(qwkAlt->columns, FindTable(base, kAltHdr)->columns);
  EXPECT_EQ(qwk->indexes.size(), FindTable(base, kMainHdr)->indexes.size());
  // The whole fields: their own table beside the base's, and its twin in staging, which
  // keeps them packed in one text.
  EXPECT_EQ(ColumnNames(WholeHdrTable()), WholeHdrRecord::Columns());
  const TableDef* qwkWhole = FindTable(staging, kQWKWholeHdr);
  ASSERT_TRUE(qwkWhole != nullptr);
  // The staging whole-field table keys on conference and message number and holds every field in
  // the single FIELDS column.
  EXPECT_EQ(ColumnNames(*qwkWhole), (std::vector<std::string>{"CNUM", "MNUM", "FIELDS"}));
  EXPECT_EQ(qwkWhole->indexes.size(), WholeHdrTable().indexes.size());
  // BaseSchema leaves the whole-field table out, so a base's table count stays at four.
  EXPECT_EQ(FindTable(base, kWholeHdr), nullptr) << "added when a base is opened";
  // The packet's polls and votes are kept as the base keeps them.
  const TableDef* polls = FindTable(staging, kQWKPolls);
  const TableDef* votes = FindTable(staging, kQWKVotes);
  ASSERT_TRUE(polls != nullptr && votes != nullptr);
  EXPECT_EQ(polls->columns, PollsTable().columns);
  EXPECT_EQ(votes->columns, VotesTable().columns);

  // Every index key is a column of its table.
  for (const auto* schema : {&base, &staging}) {
    for (const TableDef& table : *schema) {
      const auto names = ColumnNames(table);
      for (const auto& index : table.indexes) {
        for (const auto& key : index.columns) {
          EXPECT_NE(std::find(names.begin(), names.end(), key), names.end())
              << table.name << "." << index.name << " keys on " << key;
        }
      }
    }
  }
  // The projection's columns are ConfHdr columns of the same types.
  const TableDef& conf = *FindTable(base, kConfHdr);
  // TypeOf's result is discarded; the loop fails only when a projection column is missing from
  // ConfHdr.
  for (const auto& column : ConfListEntry::Columns()) TypeOf(conf, column);
}

TEST(Schema, ConferenceCountersAreThirtyTwoBit) {
  const auto base = BaseSchema();
  const TableDef& conf = *FindTable(base, kConfHdr);
  // Each of these counters must be Int32; the reopening test stores values such as 40000 and 70000
  // that a 16-bit column could not hold.
  for (const char* column : {"NEW", "ARCHIVED", "DELETED", "EXPIRED", "TOTALMSGS"}) {
    EXPECT_EQ(TypeOf(conf, column), ColumnType::Int32) << column;
  }
  EXPECT_EQ(TypeOf(*FindTable(base, kMasterRec), "NOCONFS"), ColumnType::Int32);
}

// ---------------------------------------------------------------- Records in the store

MainHdrRecord Message(std::int16_t cnum, std::int32_t mnum, char status, std::string subject) {
  // Builds an imported message with fixed header fields; only conference, number, status and
  // subject vary between callers.
  MainHdrRecord m;
  m.RECTYPE = kImportedMessage;
  m.STATUS = status;
  m.STATUS2 = '-';
  // Packs to 1231992359, as the Codes test shows.
  m.DATETIME = PackDateTime({12, 31, 99, 23, 59});
  m.EXPDATE = kExpImported;
  m.MTO = "ALL";
  m.MFROM = "Some Body";
  m.MSUBJ = std::move(subject);
  m.CNUM = cnum;
  m.MNUM = mnum;
  m.MPTR = 257;
  m.MLEN = 1000;
  return m;
}

TEST(Schema, RecordsSurviveClosingAndReopening) {
  test::TempDir dir{"schema_"};
  const std::string path = dir.File("BASE.HDR");
  // A message number near the 32-bit limit checks that MNUM and its index key keep all 32 bits.
  MainHdrRecord message = Message(12, 2000000000, message_status::kNew, "Hello there");
  // A negative expiry replaces the imported default, to check that signed values round-trip.
  message.EXPDATE = -1;
  const AltHdrRecord pointer{kPersonalMailConference, 12, 2000000000, message_status::kOld};
  ConfHdrRecord conference;
  // Adding kUsedOffset turns the board kind into its used kind, which the UsedConf walk starts
  // from.
  conference.RECTYPE = kBoardConference + kUsedOffset;
  conference.STATUS = conference_status::kSelectedNamed;
  conference.NEW = 40000;  // beyond 16 bits
  conference.ARCHIVED = 70000;
  conference.DELETED = 33000;
  conference.TOTALMSGS = 123456;
  conference.DAYSTOEXPIRY = 30;
  conference.CONFNAME = "Chatter";
  conference.CONFNO = 12;
  conference.COMMENTS = "busy";
  MasterRecord master;
  // Above 16 bits, like the conference counters.
  master.NOCONFS = 40000;
  master.CURRENTREPLY = 17;
  master.USERNAME = "Jane Doe";
  master.BBSNAME = "MYBOARD";
  master.VERSION = 12941;
  master.DEFEXPIRY = 7;
  master.KILLDELAY = 3;
  master.PADDING = "pad";
  {
    auto file = TablesFile::Create(path, BaseSchema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto main = file->OpenTable(kMainHdr, MainHdrRecord::Columns());
    auto alt = file->OpenTable(kAltHdr, AltHdrRecord::Columns());
    auto conf = file->OpenTable(kConfHdr, ConfHdrRecord::Columns());
    auto rec = file->OpenTable(kMasterRec, MasterRecord::Columns());
    ASSERT_TRUE(main.ok() && alt.ok() && conf.ok() && rec.ok());
    ASSERT_TRUE(main->Insert(message.ToRecord()).ok());
    ASSERT_TRUE(alt->Insert(pointer.ToRecord()).ok());
    ASSERT_TRUE(conf->Insert(conference.ToRecord()).ok());
    ASSERT_TRUE(rec->Insert(master.ToRecord()).ok());
    ASSERT_TRUE(file->Close().ok());
  }

  auto file = TablesFile::Open(path, BaseSchema());
  ASSERT_TRUE(file.ok()) << file.error().message;

  auto main = file->OpenTable(kMainHdr, MainHdrRecord::Columns());
  ASSERT_TRUE(main.ok());
  ASSERT_TRUE(main->SetIndex(kMessIndex).ok());
  // The MessIndex key is conference then message number, so both values locate exactly this
  // message.
  ASSERT_TRUE(main->SeekEq({12, 2000000000}).ok());
  ASSERT_FALSE(main->Eof());
  const auto readMessage = MainHdrRecord::FromRecord(*main->Retrieve());
  ASSERT_TRUE(readMessage.ok()) << readMessage.error().message;
  // Only text columns change on the way through the store: they come back blank-padded to their
  // widths, while numbers and one-letter fields return as written.
  MainHdrRecord expectedMessage = message;
  expectedMessage.MTO = Padded(message.MTO, kNameWidth);
  expectedMessage.MFROM = Padded(message.MFROM, kNameWidth);
  expectedMessage.MSUBJ = Padded(message.MSUBJ, kNameWidth);
  EXPECT_EQ(*readMessage, expectedMessage);

  auto alt = file->OpenTable(kAltHdr, AltHdrRecord::Columns());
  ASSERT_TRUE(alt.ok() && alt->MoveFirst().ok());
  EXPECT_EQ(*AltHdrRecord::FromRecord(*alt->Retrieve()), pointer);

  auto conf = file->OpenTable(kConfHdr, ConfHdrRecord::Columns());
  ASSERT_TRUE(conf.ok() && conf->MoveFirst().ok());
  ConfHdrRecord expectedConference = conference;
  expectedConference.CONFNAME = Padded("Chatter", kConfNameWidth);
  expectedConference.COMMENTS = Padded("busy", kCommentsWidth);
  EXPECT_EQ(*ConfHdrRecord::FromRecord(*conf->Retrieve()), expectedConference);

  // The six-column projection carries the 32-bit counters too, and writes through.
  auto list = file->OpenTable(kConfHdr, ConfListEntry::Columns());
  ASSERT_TRUE(list.ok() && list->MoveFirst().ok());
  auto entry = ConfListEntry::FromRecord(*list->Retrieve());
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry->RECTYPE, conference.RECTYPE);
  EXPECT_EQ(entry->CONFNO, 12);
  EXPECT_EQ(entry->CONFNAME, Padded("Chatter", kConfNameWidth));
  EXPECT_EQ(entry->STATUS, conference_status::kSelectedNamed);
  EXPECT_EQ(entry->NEW, 40000);
  EXPECT_EQ(entry->TOTALMSGS, 123456);
  entry->NEW = 50000;
  // Writes the projection's six values back to the row under the list cursor.
  ASSERT_TRUE(list->Update(entry->ToRecord()).ok());
  // The full-record handle is moved again so it reads the row after the projection's update.
  ASSERT_TRUE(conf->MoveFirst().ok());
  const auto updated = ConfHdrRecord::FromRecord(*conf->Retrieve());
  EXPECT_EQ(updated->NEW, 50000);
  // ARCHIVED is not a projection column, so its stored 70000 must survive the partial update.
  EXPECT_EQ(updated->ARCHIVED, 70000) << "columns outside the projection are kept";

  auto rec = file->OpenTable(kMasterRec, MasterRecord::Columns());
  ASSERT_TRUE(rec.ok() && rec->MoveFirst().ok());
  MasterRecord expectedMaster = master;
  expectedMaster.USERNAME = Padded("Jane Doe", kNameWidth);
  expectedMaster.BBSNAME = Padded("MYBOARD", kBoardIdWidth);
  expectedMaster.PADDING = Padded("pad", kMasterPaddingWidth);
  EXPECT_EQ(*MasterRecord::FromRecord(*rec->Retrieve()), expectedMaster);
}

TEST(Schema, StagingBaseOpensWithTheMessageRecords) {
  test::TempDir dir{"schema_"};
  const std::string path = dir.File("Messages.HDR");
  {
    auto file = TablesFile::Create(path, StagingSchema());
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto qwk = file->OpenTable(kQWKHdr, MainHdrRecord::Columns());
    ASSERT_TRUE(qwk.ok());
    ASSERT_TRUE(qwk->Insert(Message(3, 7, message_status::kNew, "Staged").ToRecord()).ok());
  }
  auto file = TablesFile::Open(path, StagingSchema());
  ASSERT_TRUE(file.ok()) << file.error().message;
  auto qwk = file->OpenTable(kQWKHdr, MainHdrRecord::Columns());
  // A one-value key on ConfIndex seeks to the first message of conference 3.
  ASSERT_TRUE(qwk.ok() && qwk->SetIndex(kConfIndex).ok() && qwk->SeekEq({3}).ok());
  ASSERT_FALSE(qwk->Eof());
  EXPECT_EQ(MainHdrRecord::FromRecord(*qwk->Retrieve())->MNUM, 7);
  // A base file is not a staging file.
  EXPECT_FALSE(TablesFile::Open(path, BaseSchema()).ok());
}

// The conference lists walk UsedConf from (5, 0): used conferences grouped by RECTYPE,
// by number within each group.
TEST(Schema, UsedConferencesComeGroupedByKind) {
  test::TempDir dir{"schema_"};
  auto file = TablesFile::Create(dir.File("BASE.HDR"), BaseSchema());
  ASSERT_TRUE(file.ok()) << file.error().message;
  auto conf = file->OpenTable(kConfHdr, ConfHdrRecord::Columns());
  ASSERT_TRUE(conf.ok());
  struct Row {
    std::int16_t rectype;
    std::int16_t confno;
  };
  // Rows go in out of order and include unused kinds 1 to 4, which sort before (5, 0) and so never
  // appear in the walk.
  const Row rows[] = {{7, 20}, {2, 1},   {5, 9002}, {9, 500}, {8, 300},
                      {7, 3},  {3, 301}, {5, 9001}, {4, 501}, {1, 600}};
  for (const Row& row : rows) {
    ConfHdrRecord r;
    r.RECTYPE = row.rectype;
    r.CONFNO = row.confno;
    ASSERT_TRUE(conf->Insert(r.ToRecord()).ok());
  }
  ASSERT_TRUE(conf->SetIndex(kUsedConf).ok());
  // The walk runs from (kUsedOffset, 0) to the end with no stop test, so every row of kind 5 or
  // above is listed.
  ASSERT_TRUE(conf->SeekGe({kUsedOffset, 0}).ok());
  std::vector<int> order;
  while (!conf->Eof()) {
    order.push_back(ConfHdrRecord::FromRecord(*conf->Retrieve())->CONFNO);
    ASSERT_TRUE(conf->MoveNext().ok());
  }
  // Kind 5 gives 9001 then 9002, kind 7 gives 3 then 20, then 300 of kind 8 and 500 of kind 9.
  EXPECT_EQ(order, (std::vector<int>{9001, 9002, 3, 20, 300, 500}));
}

// Subject order within a conference ignores case and trailing blanks; the status indexes
// group by letter first.
TEST(Schema, MessageIndexesOrderAsTheListsShowThem) {
  test::TempDir dir{"schema_"};
  auto file = TablesFile::Create(dir.File("BASE.HDR"), BaseSchema());
  ASSERT_TRUE(file.ok()) << file.error().message;
  auto main = file->OpenTable(kMainHdr, MainHdrRecord::Columns());
  ASSERT_TRUE(main.ok());
  // Conference 5 holds three subjects that differ only in case, with statuses N and O mixed;
  // conference 6 holds one message whose subject "aaa" would sort first if conferences were not
  // kept apart.
  const MainHdrRecord messages[] = {
      Message(5, 4, 'O', "beta"), Message(5, 1, 'N', "Alpha"), Message(5, 3, 'N', "ALPHA"),
      Message(6, 2, 'N', "aaa"),  Message(5, 2, 'O', "alpha"),
  };
  for (const auto& m : messages) ASSERT_TRUE(main->Insert(m.ToRecord()).ok());

  // Seeks only to the first entry of the conference, then reads forward; it uses EXPECT rather
  // than ASSERT because the lambda returns a value.
  const auto walk = [&](std::string_view index, std::int16_t conference) {
    std::vector<int> numbers;
    EXPECT_TRUE(main->SetIndex(index).ok());
    EXPECT_TRUE(main->SeekEq({conference}).ok());
    while (!main->Eof()) {
      const auto m = MainHdrRecord::FromRecord(*main->Retrieve());
      // The cursor runs on into the next conference's entries, so the walk stops at the first
      // other CNUM.
      if (m->CNUM != conference) break;
      numbers.push_back(m->MNUM);
      EXPECT_TRUE(main->MoveNext().ok());
    }
    return numbers;
  };
  // The three alphas tie when case is ignored and fall back to message order 1, 2, 3, with beta
  // last.
  EXPECT_EQ(walk(kSubjIndex, 5), (std::vector<int>{1, 2, 3, 4}));
  // The N messages 1 and 3 come before the O messages 2 and 4.
  EXPECT_EQ(walk(kSjStIndex, 5), (std::vector<int>{1, 3, 2, 4}));
  EXPECT_EQ(walk(kMessIndex2, 5), (std::vector<int>{1, 3, 2, 4}));
  // Conference 6 yields only message 2, although conference 5 also has a message 2.
  EXPECT_EQ(walk(kMessIndex, 6), (std::vector<int>{2}));

  ASSERT_TRUE(main->SetIndex(kStatIndex).ok());
  // A one-letter text key; the count stops at the first entry whose status is not O, and here it
  // finds messages 4 and 2.
  ASSERT_TRUE(main->SeekEq({std::string("O")}).ok());
  int old = 0;
  while (!main->Eof() && MainHdrRecord::FromRecord(*main->Retrieve())->STATUS == 'O') {
    ++old;
    ASSERT_TRUE(main->MoveNext().ok());
  }
  EXPECT_EQ(old, 2);
}

// ---------------------------------------------------------------- Malformed records

TEST(Schema, RecordsThatDoNotFitAreErrors) {
  const Record good = Message(1, 1, 'N', "x").ToRecord();
  // Drops the last value, so the record is one value short of the column count.
  const Record shortRecord(
      std::vector<platform::Value>(good.values().begin(), good.values().end() - 1));
  Record wrongKind = good;
  // Positions 0, 5 and 8 depend on the order of MainHdrRecord::Columns(); each bad value gets the
  // wrong kind or range for its column.
  wrongKind[0] = std::string("1");
  Record wrongText = good;
  wrongText[5] = 7;
  Record tooBig = good;
  tooBig[8] = 40000;  // CNUM is 16-bit
  for (const Record* bad :
       std::vector<const Record*>{&shortRecord, &wrongKind, &wrongText, &tooBig}) {
    const auto parsed = MainHdrRecord::FromRecord(*bad);
    ASSERT_FALSE(parsed.ok());
    // A short record, a wrong value kind and an out-of-range integer all report the same
    // type-mismatch code.
    EXPECT_EQ(parsed.error().code, platform::kStoreTypeMismatch);
  }
  EXPECT_FALSE(ConfHdrRecord::FromRecord(Record{}).ok());
  // A full message record does not fit the six-column projection.
  EXPECT_FALSE(ConfListEntry::FromRecord(good).ok());
  EXPECT_FALSE(MasterRecord::FromRecord(Record{1, 2, 3}).ok());
  EXPECT_FALSE(AltHdrRecord::FromRecord(Record{1, 2, 3, 4}).ok());

  // An empty one-letter text reads as a blank.
  Record emptyStatus = good;
  // Position 1 is STATUS; an empty text becomes a blank instead of failing.
  emptyStatus[1] = std::string();
  EXPECT_EQ(MainHdrRecord::FromRecord(emptyStatus)->STATUS, ' ');
}

// ---------------------------------------------------------------- Codes

TEST(Codes, DateTimePacksIntoOneNumber) {
  // Initializer fields become decimal digit pairs: 12, 31, 99, 23, 59 give 1231992359, and 1, 2,
  // 5, 0, 7 give 102050007 because the leading month has no zero.
  EXPECT_EQ(PackDateTime({12, 31, 99, 23, 59}), 1231992359);
  EXPECT_EQ(PackDateTime({1, 2, 5, 0, 7}), 102050007);
  const MessageDateTime when{7, 4, 96, 18, 30};
  EXPECT_EQ(UnpackDateTime(PackDateTime(when)), when);
  // Two-digit years take their century from a window: 2026 is never shown as 1926.
  EXPECT_EQ(FullYear(26), 2026);
  EXPECT_EQ(FullYear(0), 2000);
  EXPECT_EQ(FullYear(79), 2079);
  EXPECT_EQ(FullYear(80), 1980);
  EXPECT_EQ(FullYear(99), 1999);
}

TEST(Codes, ConferenceKindsAndLetters) {
  struct Kind {
    int rectype;
    int confno;
    bool used;
    bool pointer;
  };
  // Kinds 5, 7, 8 and 9 count as used and 1, 2 and 4 do not; only personal mail of kind 5 and
  // conference 400 of kind 9 count as pointer conferences here.
  const Kind kinds[] = {
      {5, kPersonalMailConference, true, true},
      {5, kRepliesConference, true, false},
      {9, 400, true, true},
      {4, 400, false, false},
      {7, 12, true, false},
      {2, 12, false, false},
      {1, 12, false, false},
      {8, 100, true, false},
  };
  for (const Kind& k : kinds) {
    EXPECT_EQ(IsUsedConference(k.rectype), k.used) << k.rectype << "/" << k.confno;
    EXPECT_EQ(IsPointerConference(k.rectype, k.confno), k.pointer) << k.rectype << "/" << k.confno;
  }
  struct Letter {
    char before;
    char afterImport;
    char afterRename;
  };
  // Import turns a blank into S and A into T, leaving S and T alone; rename turns a blank into A
  // and S into T, leaving A and T alone.
  const Letter letters[] = {{' ', 'S', 'A'}, {'S', 'S', 'T'}, {'A', 'T', 'A'}, {'T', 'T', 'T'}};
  for (const Letter& l : letters) {
    EXPECT_EQ(StatusAfterImport(l.before), l.afterImport) << l.before;
    EXPECT_EQ(StatusAfterRename(l.before), l.afterRename) << l.before;
  }
  EXPECT_TRUE(IsBoardConference(8999));
  EXPECT_FALSE(IsBoardConference(kPersonalMailConference));
  // New counts run from 1 to 365 inclusive; 366 is the one read-day value checked as true.
  EXPECT_TRUE(IsNewCount(1) && IsNewCount(365));
  EXPECT_FALSE(IsNewCount(0) || IsNewCount(-1) || IsNewCount(366));
  EXPECT_TRUE(IsReadDay(366));
  EXPECT_FALSE(IsReadDay(365));
}

}  // namespace
}  // namespace talvo::base
