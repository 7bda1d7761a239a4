// The whole fields of messages: read back over the short fields, written, removed and
// given new keys as their messages are, in a base that has their table and in one made
// before it.
#include "base/whole_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/open_base.h"
#include "core/text.h"
#include "support/ui_fixture.h"

namespace talvo::base {
namespace {

using platform::TablesFile;

// A main header record whose short fields hold padded or cut forms of Whole()'s values, so a test
// can tell from a field which source it came from.
MainHdrRecord Message(std::int16_t cnum, std::int32_t mnum) {
  MainHdrRecord m;
  m.CNUM = cnum;
  m.MNUM = mnum;
  m.MTO = "All                      ";
  m.MFROM = "Alexandra Konstantinopou";
  m.MSUBJ = "The long and winding road";
  return m;
}

// Every whole field filled, with from and subject longer than the short fields in Message.
WholeFields Whole() {
  WholeFields f;
  f.to = "All";
  f.from = "Alexandra Konstantinopoulou-Smith";
  f.subject = "The long and winding road that leads to your door, again";
  f.messageId = "<6970A1B3.1.dove-net@vert.synchro.net>";
  f.inReplyTo = "<6970A0FF.7.dove-net@example.org>";
  f.written = "20260116030515";
  f.zone = "-0800";
  return f;
}

class WholeFieldsTest : public ::testing::Test {
 protected:
  // A base file as a base made before the whole fields has it: no WholeHdr.
  TablesFile OldBase() {
    auto file = TablesFile::Create(dir_.File("BASE.HDR"), BaseSchema());
    EXPECT_TRUE(file.ok()) << file.error().message;
    // The file is moved out of the result so the test owns it.
    return std::move(*file);
  }

  // Holds each test's base files for the life of the fixture.
  test::TempDir dir_{"whole_"};
};

TEST_F(WholeFieldsTest, AMessageWithoutARecordReadsItsShortFields) {
  TablesFile file = OldBase();
  WholeFieldsTable whole(file);
  const auto fields = whole.Lookup(Message(5, 1));
  ASSERT_TRUE(fields.ok()) << fields.error().message;
  // With no WholeHdr table in the file, Lookup falls back to the short fields of the message it is
  // given.
  EXPECT_EQ(*fields, ShortFields(Message(5, 1)));
  EXPECT_EQ(fields->to, "All") << "the padding is gone";
  EXPECT_EQ(fields->from, "Alexandra Konstantinopou");
  EXPECT_TRUE(fields->messageId.empty());
}

TEST_F(WholeFieldsTest, WrittenFieldsReadBackWholeAndSurviveReopening) {
  {
    TablesFile file = OldBase();
    WholeFieldsTable whole(file);
    ASSERT_TRUE(whole.Write(5, 1, Whole()).ok());
    // Closed so the reopen below reads only what reached the file.
    ASSERT_TRUE(file.Close().ok());
  }
  // Reopened with the WholeHdr table's definition; the record written before closing must still be
  // found.
  auto file = TablesFile::Open(dir_.File("BASE.HDR"), {WholeHdrTable()});
  ASSERT_TRUE(file.ok()) << file.error().message;
  WholeFieldsTable whole(*file);
  EXPECT_EQ(*whole.Lookup(Message(5, 1)), Whole());
  EXPECT_EQ(*whole.Lookup(Message(5, 2)), ShortFields(Message(5, 2)))
      << "another message of the conference has no record";
  // Writing again replaces: one record per message.
  WholeFields changed = Whole();
  changed.subject = "Changed";
  ASSERT_TRUE(whole.Write(5, 1, changed).ok());
  EXPECT_EQ(whole.Lookup(Message(5, 1))->subject, "Changed");
  // Walks the whole table to count its rows: the second Write for the same key must leave exactly
  // one.
  auto all = file->OpenTable(kWholeHdr);
  ASSERT_TRUE(all.ok() && all->MoveFirst().ok());
  int records = 0;
  while (!all->Eof()) {
    ++records;
    ASSERT_TRUE(all->MoveNext().ok());
  }
  EXPECT_EQ(records, 1);
}

TEST_F(WholeFieldsTest, BlankFieldsFallBackAndUtf8BecomesCp437) {
  TablesFile file = OldBase();
  WholeFieldsTable whole(file);
  WholeFields partial;
  partial.subject = "Caf\xC3\xA9 \xE2\x80\x9Cnoir\xE2\x80\x9D \xE6\x97\xA5 \xFF";
  partial.utf8 = true;
  // Only the subject is set; to and from are left blank.
  ASSERT_TRUE(whole.Write(5, 1, partial).ok());
  const auto fields = whole.Lookup(Message(5, 1));
  ASSERT_TRUE(fields.ok());
  // Blank whole fields give way to the message's short ones.
  EXPECT_EQ(fields->to, "All");
  EXPECT_EQ(fields->from, "Alexandra Konstantinopou");
  // e-acute has a CP437 byte, the quotes an ASCII form, the CJK character none, and a
  // stray byte is no character.
  EXPECT_EQ(fields->subject, "Caf\x82 \"noir\" ? ?");
  // The flag is kept even though the subject was converted.
  EXPECT_TRUE(fields->utf8);
}

TEST_F(WholeFieldsTest, RecordsFollowTheirMessages) {
  // A moved value of {0, 0} means no record is expected to carry message (5, 1)'s fields
  // afterwards.
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> before;  // keys holding a record
    std::function<Status(WholeFieldsTable&)> change;
    std::vector<std::pair<int, int>> after;  // keys holding a record afterwards
    std::pair<int, int> moved;               // where message (5, 1)'s record is now
  };
  const std::vector<Case> cases = {
      {"removed",
       {{5, 1}, {5, 2}},
       [](WholeFieldsTable& w) { return w.Remove(5, 1); },
       {{5, 2}},
       {0, 0}},
      {"removing a message without one",
       {{5, 2}},
       [](WholeFieldsTable& w) { return w.Remove(5, 1); },
       {{5, 2}},
       {0, 0}},
      {"renumbered",
       {{5, 1}},
       [](WholeFieldsTable& w) { return w.Rekey(5, 1, 5, 9); },
       {{5, 9}},
       {5, 9}},
      {"moved to another conference over a stale record",
       {{5, 1}, {7, 3}},
       [](WholeFieldsTable& w) { return w.Rekey(5, 1, 7, 3); },
       {{7, 3}},
       {7, 3}},
      {"a message without one moved over a stale record",
       {{7, 3}},
       [](WholeFieldsTable& w) { return w.Rekey(5, 1, 7, 3); },
       {},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir{"whole_case_"};
    // Each case gets its own base, created with the WholeHdr table.
    auto file = TablesFile::Create(dir.File("BASE.HDR"), {WholeHdrTable()});
    ASSERT_TRUE(file.ok());
    WholeFieldsTable whole(*file);
    for (const auto& [cnum, mnum] : c.before) {
      WholeFields f = Whole();
      // Each record's subject names its own key, so the record found after a move shows where it
      // came from.
      f.subject = "of " + std::to_string(cnum) + "/" + std::to_string(mnum);
      ASSERT_TRUE(whole.Write(static_cast<std::int16_t>(cnum), mnum, f).ok());
    }
    ASSERT_TRUE(c.change(whole).ok());
    std::vector<std::pair<int, int>> keys;
    auto all = file->OpenTable(kWholeHdr, WholeHdrRecord::Columns());
    // Read in kMessIndex order so the keys compare against the expected list in order.
    ASSERT_TRUE(all.ok() && all->SetIndex(kMessIndex).ok() && all->MoveFirst().ok());
    std::string movedSubject;
    while (!all->Eof()) {
      const auto record = WholeHdrRecord::FromRecord(*all->Retrieve());
      keys.emplace_back(record->CNUM, record->MNUM);
      if (std::pair<int, int>(record->CNUM, record->MNUM) == c.moved) movedSubject = record->WSUBJ;
      ASSERT_TRUE(all->MoveNext().ok());
    }
    EXPECT_EQ(keys, c.after);
    if (c.moved.first != 0) {
      // WSUBJ comes back padded to its column width, so trailing spaces are cut before comparing.
      EXPECT_EQ(core::TrimRightView(movedSubject, core::Blanks::SpacesOnly), "of 5/1");
    }
  }
}

TEST_F(WholeFieldsTest, OpeningABaseMadeBeforeTheTableAddsIt) {
  { TablesFile file = OldBase(); }
  auto opened = OpenBaseTables(dir_.File("BASE.HDR"), platform::OpenCheck::None);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_TRUE(opened->OpenTable(kWholeHdr).ok());
}

// A base whose WholeHdr was made before the answered message's number was kept: opening it
// adds the column, its records keep their fields and answer none, and a number written
// afterwards reads back.
TEST_F(WholeFieldsTest, OpeningABaseWithoutTheAnsweredNumberAddsItsColumn) {
  {
    TablesFile file = OldBase();
    platform::TableDef older = WholeHdrTable();
    // WholeHdr without its last column; the assertion makes sure the column dropped is the one
    // after UTF8.
    older.columns.pop_back();
    ASSERT_EQ(older.columns.back().name, "UTF8");
    ASSERT_TRUE(file.AddTableIfMissing(older).ok());
    // The old record fills only the keys and the message id.
    auto cursor = file.OpenTable(kWholeHdr, {"CNUM", "MNUM", "MSGID"});
    ASSERT_TRUE(cursor.ok()) << cursor.error().message;
    ASSERT_TRUE(
        cursor->Insert({platform::Value(5), platform::Value(1), std::string("<one@old>")}).ok());
    ASSERT_TRUE(file.Close().ok());
  }
  auto opened = OpenBaseTables(dir_.File("BASE.HDR"), platform::OpenCheck::None);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  WholeFieldsTable whole(*opened);
  auto old = whole.Lookup(Message(5, 1));
  ASSERT_TRUE(old.ok()) << old.error().message;
  EXPECT_EQ(old->messageId, "<one@old>");
  // A record made without the column reads its number as 0.
  EXPECT_EQ(old->reference, 0);
  WholeFields answering;
  answering.reference = 1;
  // (5, 2) gets a record with only the number set, so its subject falls back to the short field.
  ASSERT_TRUE(whole.Write(5, 2, answering).ok());
  auto read = whole.Lookup(Message(5, 2));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->reference, 1);
  EXPECT_EQ(read->subject, "The long and winding road");
}

// A staging base keeps the fields packed in one text: written as a staging build writes
// them and read back through the table (padded to the column's width, as any record is),
// they are what a WholeHdr record of the same fields gives, cut and trimmed alike.
TEST_F(WholeFieldsTest, PackedFieldsReadBackAsTheirRecordGivesThem) {
  struct Case {
    const char* what;
    std::function<void(WholeFields&)> fill;
  };
  const std::vector<Case> cases = {
      {"nothing", [](WholeFields&) {}},
      {"whole", [](WholeFields& f) { f = Whole(); }},
      {"utf8 and a number",
       [](WholeFields& f) {
         f.subject = Whole().subject;
         f.utf8 = true;
         f.reference = 41;
       }},
      {"ids and time only",
       [](WholeFields& f) {
         f.messageId = Whole().messageId;
         f.inReplyTo = Whole().inReplyTo;
         f.written = Whole().written;
         f.zone = Whole().zone;
       }},
      {"longer than the columns, blanks at the ends",
       [](WholeFields& f) {
         f.to = std::string(200, 'T');
         f.from = "Author with blanks   ";
         f.subject = std::string(250, 's') + "      tail";
         f.messageId = std::string(127, 'i') + "  ";
         f.zone = "-08000";
         f.reference = -7;
       }},
      {"digits and colons inside",
       [](WholeFields& f) {
         f.to = "12:34";
         f.subject = "3:abc.";
         f.messageId = ":";
         f.reference = 2147483647;
       }},
  };
  // A staging file holding both the packed table and the column table, so one set of fields can be
  // stored both ways.
  auto file = TablesFile::Create(dir_.File("STAGE.HDR"), {StagedWholeTable(), WholeHdrTable()});
  ASSERT_TRUE(file.ok());
  auto cursor = file->OpenTable(kQWKWholeHdr, {"CNUM", "MNUM", "FIELDS"});
  ASSERT_TRUE(cursor.ok()) << cursor.error().message;
  WholeFieldsTable columns(*file);
  std::int32_t mnum = 0;
  for (const Case& c : cases) {
    ++mnum;
    WholeFields fields;
    c.fill(fields);
    // Each case goes both into a packed row and into WholeHdr columns under the same key.
    ASSERT_TRUE(cursor->Insert(StagedRowOfFields(7, mnum, fields)).ok()) << c.what;
    ASSERT_TRUE(columns.Write(7, mnum, fields).ok()) << c.what;
  }
  // The cursor is closed before the packed table is read through the WholeFieldsTable below.
  ASSERT_TRUE(cursor->Close().ok());
  // The same class, pointed at the staging table instead of WholeHdr.
  WholeFieldsTable whole(*file, kQWKWholeHdr);
  mnum = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++mnum;
    auto stored = whole.Find(7, mnum);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    auto inColumns = columns.Find(7, mnum);
    ASSERT_TRUE(inColumns.ok() && inColumns->has_value());
    EXPECT_EQ((*stored)->CNUM, 7);
    EXPECT_EQ((*stored)->MNUM, mnum);
    // Both records go through FieldsFromRecord with the same message, so any short-field fallback
    // applies alike.
    EXPECT_EQ(FieldsFromRecord(**stored, Message(7, mnum)),
              FieldsFromRecord(**inColumns, Message(7, mnum)));
  }
  // Written through the table, replaced, and moved, the packed record stays whole.
  ASSERT_TRUE(whole.Write(7, 1, Whole()).ok());
  // Moves the packed record written above from (7, 1) to (8, 1).
  ASSERT_TRUE(whole.Rekey(7, 1, 8, 1).ok());
  auto moved = whole.Lookup(Message(8, 1));
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  // Compared with a record built by RecordOfFields, the column form of the same fields.
  EXPECT_EQ(*moved, FieldsFromRecord(RecordOfFields(8, 1, Whole()), Message(8, 1)));
}

// A packed text that is damaged gives the fields before the damage, the rest blank.
TEST_F(WholeFieldsTest, ADamagedPackingGivesWhatCameBeforeTheDamage) {
  struct Case {
    std::string packed;
    std::string to, from, subject;
    bool utf8;
    std::int32_t reference;
  };
  // Packed as seven length-prefixed "n:text" fields, then one utf8 digit, then the reference
  // ending in '.'. "3:Bob4:Jan" asks for 4 bytes with 3 left, so only to survives; "99999:x" runs
  // past the end; "042.   " gives utf8 0 and reference 42, the trailing blanks ignored;
  // "199999999999." gives utf8 1 and a number too large for 32 bits, read as 0.
  const std::vector<Case> cases = {
      {"", "", "", "", false, 0},
      {"garbage", "", "", "", false, 0},
      {"3:Bob4:Jan", "Bob", "", "", false, 0},
      {"3:Bob4:Jane99999:x", "Bob", "Jane", "", false, 0},
      {"3:Bob4:Jane2:Hi0:0:0:0:1", "Bob", "Jane", "Hi", true, 0},
      {"3:Bob4:Jane2:Hi0:0:0:0:042.   ", "Bob", "Jane", "Hi", false, 42},
      {"0:0:0:0:0:0:0:199999999999.", "", "", "", true, 0},
      {"1:\xff"
       "1:\x01"
       "2:  0:0:0:0:0-3.",
       "\xff", "\x01", "  ", false, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    // Unpacking returns fields rather than an error, keeping whatever precedes the damage.
    const PackedFields fields = UnpackWholeFields(c.packed);
    EXPECT_EQ(fields.to, c.to);
    EXPECT_EQ(fields.from, c.from);
    EXPECT_EQ(fields.subject, c.subject);
    EXPECT_EQ(fields.utf8, c.utf8);
    EXPECT_EQ(fields.reference, c.reference);
  }
}

}  // namespace
}  // namespace talvo::base
