// Table definitions of the message base and the staging base, and the conversion of
// their records between the structs and the table store's records.
#include "base/schema.h"

#include <limits>
#include <optional>

#include "base/poll_tables.h"

namespace talvo::base {
namespace {

using platform::ColumnDef;
using platform::IndexDef;
using platform::Record;
using platform::TableDef;
using platform::Value;

// Reads the values of a record in column order, checking each against the record's end
// and the expected kind; the first misfit is kept and reported once.
class FieldReader {
 public:
  // A record with the wrong number of values fails at once. Every later read then returns 0, an
  // empty text or a blank without touching the record, so a short record is never indexed past its
  // end.
  FieldReader(const Record& record, std::string_view table, std::size_t expected)
      : record_(record), table_(table) {
    if (record.size() != expected) {
      Fail("has " + std::to_string(record.size()) + " values instead of " +
           std::to_string(expected));
    }
  }

  // next_ moves on before the error check, so the position always matches the column being read.
  // The message counts from 1: the third value reads as "value 3".
  std::int32_t Int32() {
    const std::size_t at = next_++;
    if (error_) return 0;
    if (const auto* value = std::get_if<std::int32_t>(&record_[at])) return *value;
    Fail("value " + std::to_string(at + 1) + " is not a number");
    return 0;
  }

  // All integer columns hold 32-bit values, and a 16-bit column is read as one and range-checked.
  // After Int32, next_ already equals the 1-based position, so no + 1 is added. For example, 40000
  // in the fifth value fails as "value 5 (40000)" and reads as 0. If Int32 failed first, the 0 it
  // returns fits, so nothing more is reported.
  std::int16_t Int16() {
    const std::int32_t value = Int32();
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
      Fail("value " + std::to_string(next_) + " (" + std::to_string(value) +
           ") does not fit 16 bits");
      return 0;
    }
    return static_cast<std::int16_t>(value);
  }

  std::string Text() {
    const std::size_t at = next_++;
    if (error_) return {};
    if (const auto* value = std::get_if<std::string>(&record_[at])) return *value;
    Fail("value " + std::to_string(at + 1) + " is not a text");
    return {};
  }

  // A one-character column; an empty text reads as a blank.
  char Letter() {
    // Only the first character is kept, so a longer text is cut to one letter. An empty text,
    // including the one Text returns after a failure, reads as a blank.
    const std::string text = Text();
    return text.empty() ? ' ' : text[0];
  }

  // Returns the first misfit in place of the value, so a partly filled struct never reaches the
  // caller.
  template <typename T>
  Result<T> Finish(T value) const {
    if (error_) return *error_;
    return value;
  }

 private:
  // Keeps only the first failure. For example, a MainHdr record with 10 values fails as "A MainHdr
  // record has 10 values instead of 12", and nothing after that is reported.
  void Fail(const std::string& what) {
    if (!error_) {
      error_ = Error::Store(platform::kStoreTypeMismatch,
                            "A " + std::string(table_) + " record " + what);
    }
  }

  const Record& record_;
  std::string_view table_;
  std::size_t next_ = 0;
  std::optional<Error> error_;  // the first misfit
};

// A one-character column is stored as a text of length 1.
Value Letter(char c) {
  return std::string(1, c);
}
// Every integer column, the 16-bit ones included, is written as a 32-bit value, which is the kind
// FieldReader's Int16 expects to find.
Value Int(std::int32_t n) {
  return n;
}

// The column names in definition order. The Columns() functions below cache this list.
std::vector<std::string> Names(const std::vector<ColumnDef>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const ColumnDef& c : columns) names.push_back(c.name);
  return names;
}

// FieldReader reads by position, so this order must match the field order in
// MainHdrRecord::FromRecord and ToRecord exactly. Moving a column means changing all three.
std::vector<ColumnDef> MainHdrColumnDefs() {
  return {ColumnDef::Int16("RECTYPE"),
          ColumnDef::Text("STATUS", 1),
          ColumnDef::Text("STATUS2", 1),
          ColumnDef::Int32("DATETIME"),
          ColumnDef::Int16("EXPDATE"),
          ColumnDef::Text("MTO", kNameWidth),
          ColumnDef::Text("MFROM", kNameWidth),
          ColumnDef::Text("MSUBJ", kNameWidth),
          ColumnDef::Int16("CNUM"),
          ColumnDef::Int32("MNUM"),
          ColumnDef::Int32("MPTR"),
          ColumnDef::Int32("MLEN")};
}

// Same rule: the order must match AltHdrRecord's FromRecord and ToRecord.
std::vector<ColumnDef> AltHdrColumnDefs() {
  return {ColumnDef::Int16("CONFNO"), ColumnDef::Int16("CNUM"), ColumnDef::Int32("MNUM"),
          ColumnDef::Text("STATUS", 1)};
}

// The counters are 32-bit (a conference can hold more than 32,767 messages).
std::vector<ColumnDef> ConfHdrColumnDefs() {
  return {ColumnDef::Int16("RECTYPE"),
          ColumnDef::Text("STATUS", 1),
          ColumnDef::Int32("NEW"),
          ColumnDef::Int32("ARCHIVED"),
          ColumnDef::Int32("DELETED"),
          ColumnDef::Int32("EXPIRED"),
          ColumnDef::Int32("TOTALMSGS"),
          ColumnDef::Int16("DAYSTOEXPIRY"),
          ColumnDef::Text("CONFNAME", kConfNameWidth),
          ColumnDef::Int16("CONFNO"),
          ColumnDef::Text("COMMENTS", kCommentsWidth)};
}

// NOCONFS is 32-bit. CURRENTREPLY, VERSION, DEFEXPIRY and KILLDELAY are 16-bit and must pass
// Int16's range check when read.
std::vector<ColumnDef> MasterRecColumnDefs() {
  return {ColumnDef::Int32("NOCONFS"),
          ColumnDef::Int16("CURRENTREPLY"),
          ColumnDef::Text("USERNAME", kNameWidth),
          ColumnDef::Text("BBSNAME", kBoardIdWidth),
          ColumnDef::Int16("VERSION"),
          ColumnDef::Int16("DEFEXPIRY"),
          ColumnDef::Int16("KILLDELAY"),
          ColumnDef::Text("PADDING", kMasterPaddingWidth)};
}

// The seven texts from WTO to ZONE sit between the numbers. WholeHdrRecord::ToRecord walks them in
// this same order.
std::vector<ColumnDef> WholeHdrColumnDefs() {
  return {ColumnDef::Int16("CNUM"),
          ColumnDef::Int32("MNUM"),
          ColumnDef::Text("WTO", kWholeNameWidth),
          ColumnDef::Text("WFROM", kWholeNameWidth),
          ColumnDef::Text("WSUBJ", kWholeSubjectWidth),
          ColumnDef::Text("MSGID", kMessageIdWidth),
          ColumnDef::Text("REPLYID", kMessageIdWidth),
          ColumnDef::Text("WRITTEN", kWrittenWidth),
          ColumnDef::Text("ZONE", kZoneWidth),
          ColumnDef::Int16("UTF8"),
          ColumnDef::Int32("REFNUM")};
}

IndexDef Index(std::string_view name, std::vector<std::string> columns) {
  return IndexDef{std::string(name), std::move(columns), platform::Uniqueness::Duplicates};
}

// The packed date and time is a decimal number laid out as month, day, two-digit year, hour,
// minute. Every part but the month must stay within 0 to 99, or it spills into its neighbour. With
// month 12 and every other part at 99, the value is 1,299,999,999, below the 32-bit limit.
constexpr std::int32_t kMonthFactor = 100000000;
constexpr std::int32_t kDayFactor = 1000000;
constexpr std::int32_t kYearFactor = 10000;
constexpr std::int32_t kHourFactor = 100;

std::vector<ColumnDef> BaseStateColumnDefs() {
  // The walk's columns came after the others: a base made before them has the first four;
  // the upload packet's came next, then the board's control, and the headers it sends last.
  return {ColumnDef::Int32("TEXTSIZE"),   ColumnDef::Int16("PASSDAY"),
          ColumnDef::Int16("AGEDCNUM"),   ColumnDef::Int32("AGEDMNUM"),
          ColumnDef::Int16("WALKDAY"),    ColumnDef::Int16("WALKTYPE"),
          ColumnDef::Int16("WALKCNUM"),   ColumnDef::Int32("WALKMNUM"),
          ColumnDef::Int16("UPLOADSTEP"), ColumnDef::Int32("UPLOADSUM"),
          ColumnDef::Int32("UPLOADSIZE"), ColumnDef::Text("CTRLNAME", kNameWidth),
          ColumnDef::Int16("CTRLTYPES"),  ColumnDef::Int16("HDRKINDS")};
}

}  // namespace

// Each part is multiplied to its place, so two of the digits hold minutes, the next two hours, and
// so on up to the month.
std::int32_t PackDateTime(const MessageDateTime& when) {
  return when.month * kMonthFactor + when.day * kDayFactor + when.year * kYearFactor +
         when.hour * kHourFactor + when.minute;
}

// Mirrors PackDateTime. Each part is divided down to its place and its last two digits are taken
// with % 100. The month is taken with no % 100, so every digit above the day is read as the month.
MessageDateTime UnpackDateTime(std::int32_t datetime) {
  MessageDateTime when;
  when.month = datetime / kMonthFactor;
  when.day = datetime / kDayFactor % 100;
  when.year = datetime / kYearFactor % 100;
  when.hour = datetime / kHourFactor % 100;
  when.minute = datetime % 100;
  return when;
}

// ---------------------------------------------------------------------------------------
// Tables

TableDef MainHdrTable(std::string_view name) {
  // Every index but kStatIndex leads with CNUM, so each conference's messages sit together. MNUM
  // comes last, so messages with the same subject, sender, recipient or status follow in number
  // order. All of these indexes allow duplicates.
  return TableDef{
      std::string(name),
      MainHdrColumnDefs(),
      {Index(kConfIndex, {"CNUM"}), Index(kMessIndex, {"CNUM", "MNUM"}),
       Index(kMessIndex2, {"CNUM", "STATUS", "MNUM"}), Index(kSubjIndex, {"CNUM", "MSUBJ", "MNUM"}),
       Index(kFromIndex, {"CNUM", "MFROM", "MNUM"}), Index(kToIndex, {"CNUM", "MTO", "MNUM"}),
       Index(kSjStIndex, {"CNUM", "STATUS", "MSUBJ", "MNUM"}),
       Index(kFrStIndex, {"CNUM", "STATUS", "MFROM", "MNUM"}),
       Index(kToStIndex, {"CNUM", "STATUS", "MTO", "MNUM"}), Index(kStatIndex, {"STATUS"})}};
}

// kMessIndex names an index in several tables. The name is resolved within each table.
TableDef AltHdrTable(std::string_view name) {
  return TableDef{
      std::string(name),
      AltHdrColumnDefs(),
      {Index(kMessIndex, {"CNUM", "MNUM"}), Index(kStatusIndex, {"STATUS", "CONFNO", "MNUM"})}};
}

// kUsedConf orders conferences by RECTYPE first, then by number.
TableDef ConfHdrTable() {
  return TableDef{std::string(kConfHdr),
                  ConfHdrColumnDefs(),
                  {Index(kConfIndex, {"CONFNO"}), Index(kUsedConf, {"RECTYPE", "CONFNO"})}};
}

// BaseState and MasterRec carry no index.
TableDef BaseStateTable() {
  return TableDef{std::string(kBaseState), BaseStateColumnDefs(), {}};
}

TableDef ConfNameTable() {
  return TableDef{std::string(kConfName),
                  {ColumnDef::Int16("CONFNO"), ColumnDef::Text("WHOLENAME", kWholeConfNameWidth)},
                  {Index(kConfIndex, {"CONFNO"})}};
}

TableDef MasterRecTable() {
  return TableDef{std::string(kMasterRec), MasterRecColumnDefs(), {}};
}

TableDef WholeHdrTable(std::string_view name) {
  return TableDef{std::string(name), WholeHdrColumnDefs(), {Index(kMessIndex, {"CNUM", "MNUM"})}};
}

// The staged table keeps only the key and one FIELDS text of kPackedFieldsWidth, not the columns
// of WholeHdr.
TableDef StagedWholeTable(std::string_view name) {
  return TableDef{std::string(name),
                  {ColumnDef::Int16("CNUM"), ColumnDef::Int32("MNUM"),
                   ColumnDef::Text("FIELDS", kPackedFieldsWidth)},
                  {Index(kMessIndex, {"CNUM", "MNUM"})}};
}

// The four tables a new base gets. BaseState, ConfName, WholeHdr and the poll tables are not among
// them.
std::vector<TableDef> BaseSchema() {
  return {MainHdrTable(), AltHdrTable(), ConfHdrTable(), MasterRecTable()};
}

// Only a MainHdr definition carrying the later (STATUS, EXPDATE) index. It is used to add that
// index to bases made before it.
TableDef AddedBaseIndexes() {
  return TableDef{
      std::string(kMainHdr), MainHdrColumnDefs(), {Index(kStExpIndex, {"STATUS", "EXPDATE"})}};
}

// Collects the MainHdr indexes from both definitions, leaving out kMessIndex: nine from
// MainHdrTable plus kStExpIndex, ten names in all. OpenBaseTables treats kMessIndex as always
// present.
std::vector<std::string> DroppableMainHdrIndexes() {
  std::vector<std::string> names;
  for (const TableDef& table : {MainHdrTable(), AddedBaseIndexes()}) {
    for (const IndexDef& index : table.indexes) {
      if (index.name != kMessIndex) names.push_back(index.name);
    }
  }
  return names;
}

std::vector<TableDef> StagingSchema() {
  // The conference list of a packet comes from the build's own walk, which needs no index
  // of QWKHdr; each list a reader opens asks for one or two orders of it, and keeping them
  // all while the packet is indexed would cost most of its time. Each is built when first
  // asked for.
  TableDef messages = MainHdrTable(kQWKHdr);
  for (IndexDef& index : messages.indexes) index.build = platform::IndexBuild::OnFirstUse;
  // The whole fields are written once, message after message, and looked up only by the
  // lists: their index too is built when first asked for.
  TableDef whole = StagedWholeTable(kQWKWholeHdr);
  for (IndexDef& index : whole.indexes) index.build = platform::IndexBuild::OnFirstUse;
  // QWKAltHdr's indexes keep their default build. Only QWKHdr and QWKWholeHdr were switched to
  // on-first-use above.
  return {std::move(messages), AltHdrTable(kQWKAltHdr), std::move(whole), PollsTable(kQWKPolls),
          VotesTable(kQWKVotes)};
}

// ---------------------------------------------------------------------------------------
// MainHdr

const std::vector<std::string>& MainHdrRecord::Columns() {
  // Built once, on the first call, then shared by every later call.
  static const std::vector<std::string> names = Names(MainHdrColumnDefs());
  return names;
}

Result<MainHdrRecord> MainHdrRecord::FromRecord(const Record& record) {
  // Passing the column count makes a record of any other width fail, instead of having its fields
  // read out of place.
  FieldReader in(record, kMainHdr, Columns().size());
  MainHdrRecord r;
  r.RECTYPE = in.Int16();
  r.STATUS = in.Letter();
  r.STATUS2 = in.Letter();
  r.DATETIME = in.Int32();
  r.EXPDATE = in.Int16();
  r.MTO = in.Text();
  r.MFROM = in.Text();
  r.MSUBJ = in.Text();
  r.CNUM = in.Int16();
  r.MNUM = in.Int32();
  r.MPTR = in.Int32();
  r.MLEN = in.Int32();
  return in.Finish(std::move(r));
}

// Works on a copy through the && overload, so the conversion is written once and this record keeps
// its texts.
Record MainHdrRecord::ToRecord() const& {
  return MainHdrRecord(*this).ToRecord();
}

// Moves MTO, MFROM and MSUBJ out of the record. The caller must not rely on those texts after this
// call.
Record MainHdrRecord::ToRecord() && {
  // Built value by value: a list of values would copy each text twice.
  std::vector<Value> values;
  values.reserve(Columns().size());
  values.emplace_back(Int(RECTYPE));
  values.emplace_back(Letter(STATUS));
  values.emplace_back(Letter(STATUS2));
  values.emplace_back(Int(DATETIME));
  values.emplace_back(Int(EXPDATE));
  values.emplace_back(std::move(MTO));
  values.emplace_back(std::move(MFROM));
  values.emplace_back(std::move(MSUBJ));
  values.emplace_back(Int(CNUM));
  values.emplace_back(Int(MNUM));
  values.emplace_back(Int(MPTR));
  values.emplace_back(Int(MLEN));
  return Record(std::move(values));
}

// ---------------------------------------------------------------------------------------
// AltHdr

const std::vector<std::string>& AltHdrRecord::Columns() {
  static const std::vector<std::string> names = Names(AltHdrColumnDefs());
  return names;
}

Result<AltHdrRecord> AltHdrRecord::FromRecord(const Record& record) {
  FieldReader in(record, kAltHdr, Columns().size());
  AltHdrRecord r;
  r.CONFNO = in.Int16();
  r.CNUM = in.Int16();
  r.MNUM = in.Int32();
  r.STATUS = in.Letter();
  return in.Finish(r);
}

Record AltHdrRecord::ToRecord() const {
  return Record{Int(CONFNO), Int(CNUM), Int(MNUM), Letter(STATUS)};
}

// ---------------------------------------------------------------------------------------
// ConfHdr

const std::vector<std::string>& ConfHdrRecord::Columns() {
  static const std::vector<std::string> names = Names(ConfHdrColumnDefs());
  return names;
}

Result<ConfHdrRecord> ConfHdrRecord::FromRecord(const Record& record) {
  FieldReader in(record, kConfHdr, Columns().size());
  ConfHdrRecord r;
  r.RECTYPE = in.Int16();
  r.STATUS = in.Letter();
  r.NEW = in.Int32();
  r.ARCHIVED = in.Int32();
  r.DELETED = in.Int32();
  r.EXPIRED = in.Int32();
  r.TOTALMSGS = in.Int32();
  r.DAYSTOEXPIRY = in.Int16();
  r.CONFNAME = in.Text();
  r.CONFNO = in.Int16();
  r.COMMENTS = in.Text();
  return in.Finish(std::move(r));
}

Record ConfHdrRecord::ToRecord() const {
  return Record{Int(RECTYPE), Letter(STATUS), Int(NEW),       Int(ARCHIVED),
                Int(DELETED), Int(EXPIRED),   Int(TOTALMSGS), Int(DAYSTOEXPIRY),
                CONFNAME,     Int(CONFNO),    COMMENTS};
}

// ---------------------------------------------------------------------------------------
// ConfHdr projection

const std::vector<std::string>& ConfListEntry::Columns() {
  // A projection of six ConfHdr columns, in an order of its own. A record read for it must carry
  // exactly these columns in this order. Its misfits are reported under ConfHdr.
  static const std::vector<std::string> names = {"RECTYPE", "CONFNO", "CONFNAME",
                                                 "STATUS",  "NEW",    "TOTALMSGS"};
  return names;
}

// Reads in the order of this projection's Columns(), not the order of the ConfHdr table.
Result<ConfListEntry> ConfListEntry::FromRecord(const Record& record) {
  FieldReader in(record, kConfHdr, Columns().size());
  ConfListEntry r;
  r.RECTYPE = in.Int16();
  r.CONFNO = in.Int16();
  r.CONFNAME = in.Text();
  r.STATUS = in.Letter();
  r.NEW = in.Int32();
  r.TOTALMSGS = in.Int32();
  return in.Finish(std::move(r));
}

Record ConfListEntry::ToRecord() const {
  return Record{Int(RECTYPE), Int(CONFNO), CONFNAME, Letter(STATUS), Int(NEW), Int(TOTALMSGS)};
}

// ---------------------------------------------------------------------------------------
// MasterRec

const std::vector<std::string>& MasterRecord::Columns() {
  static const std::vector<std::string> names = Names(MasterRecColumnDefs());
  return names;
}

// BBSNAME and USERNAME come back as stored, padding and all. Only BaseState's CTRLNAME and the
// poll records cut trailing blanks.
Result<MasterRecord> MasterRecord::FromRecord(const Record& record) {
  FieldReader in(record, kMasterRec, Columns().size());
  MasterRecord r;
  r.NOCONFS = in.Int32();
  r.CURRENTREPLY = in.Int16();
  r.USERNAME = in.Text();
  r.BBSNAME = in.Text();
  r.VERSION = in.Int16();
  r.DEFEXPIRY = in.Int16();
  r.KILLDELAY = in.Int16();
  r.PADDING = in.Text();
  return in.Finish(std::move(r));
}

Record MasterRecord::ToRecord() const {
  return Record{Int(NOCONFS), Int(CURRENTREPLY), USERNAME,       BBSNAME,
                Int(VERSION), Int(DEFEXPIRY),    Int(KILLDELAY), PADDING};
}

// ---------------------------------------------------------------------------------------
// BaseState

const std::vector<std::string>& BaseStateRecord::Columns() {
  static const std::vector<std::string> names = Names(BaseStateColumnDefs());
  return names;
}

Result<BaseStateRecord> BaseStateRecord::FromRecord(const Record& record) {
  FieldReader in(record, kBaseState, Columns().size());
  BaseStateRecord r;
  r.TEXTSIZE = in.Int32();
  r.PASSDAY = in.Int16();
  r.AGEDCNUM = in.Int16();
  r.AGEDMNUM = in.Int32();
  r.WALKDAY = in.Int16();
  r.WALKTYPE = in.Int16();
  r.WALKCNUM = in.Int16();
  r.WALKMNUM = in.Int32();
  r.UPLOADSTEP = in.Int16();
  r.UPLOADSUM = in.Int32();
  r.UPLOADSIZE = in.Int32();
  // Kept without the padding of its column, as it was given.
  r.CTRLNAME = in.Text();
  // A name of nothing but blanks becomes empty. After a failed read, Text has already returned an
  // empty text, which stays empty.
  r.CTRLNAME.erase(r.CTRLNAME.find_last_not_of(' ') + 1);
  r.CTRLTYPES = in.Int16();
  r.HDRKINDS = in.Int16();
  return in.Finish(r);
}

Record BaseStateRecord::ToRecord() const {
  // Int widens the 16-bit fields, while the 32-bit ones (AGEDMNUM, WALKMNUM, UPLOADSUM,
  // UPLOADSIZE) go in as they are. The order must match BaseStateColumnDefs.
  return Record{Int(TEXTSIZE), Int(PASSDAY),  Int(AGEDCNUM),  AGEDMNUM,        Int(WALKDAY),
                Int(WALKTYPE), Int(WALKCNUM), WALKMNUM,       Int(UPLOADSTEP), UPLOADSUM,
                UPLOADSIZE,    CTRLNAME,      Int(CTRLTYPES), Int(HDRKINDS)};
}

// ---------------------------------------------------------------------------------------
// WholeHdr

const std::vector<std::string>& WholeHdrRecord::Columns() {
  static const std::vector<std::string> names = Names(WholeHdrColumnDefs());
  return names;
}

Result<WholeHdrRecord> WholeHdrRecord::FromRecord(const Record& record) {
  FieldReader in(record, kWholeHdr, Columns().size());
  WholeHdrRecord r;
  r.CNUM = in.Int16();
  r.MNUM = in.Int32();
  r.WTO = in.Text();
  r.WFROM = in.Text();
  r.WSUBJ = in.Text();
  r.MSGID = in.Text();
  r.REPLYID = in.Text();
  r.WRITTEN = in.Text();
  r.ZONE = in.Text();
  r.UTF8 = in.Int16();
  r.REFNUM = in.Int32();
  return in.Finish(std::move(r));
}

// Same copy-then-move pattern as MainHdrRecord, leaving this record's texts intact.
Record WholeHdrRecord::ToRecord() const& {
  return WholeHdrRecord(*this).ToRecord();
}

Record WholeHdrRecord::ToRecord() && {
  std::vector<Value> values;
  values.reserve(Columns().size());
  values.emplace_back(Int(CNUM));
  values.emplace_back(Int(MNUM));
  // The pointers are listed in column order, WTO through ZONE. Each text is moved out, so the
  // record's texts are left unspecified.
  for (std::string* text : {&WTO, &WFROM, &WSUBJ, &MSGID, &REPLYID, &WRITTEN, &ZONE}) {
    values.emplace_back(std::move(*text));
  }
  values.emplace_back(Int(UTF8));
  values.emplace_back(Int(REFNUM));
  return Record(std::move(values));
}

// ---------------------------------------------------------------------------------------
// The boards' polls and votes (base/poll_tables.h): defined here with the other tables, so
// that whatever knows the schemas needs none of the records' code.

TableDef PollsTable(std::string_view name) {
  // ANSWERS has room for 16 answers at full width, each with its line feed: 16 × (200 + 1) = 3216.
  // The same definition serves Polls and, under another name, the staging QWKPolls.
  return TableDef{
      std::string(name),
      {ColumnDef::Text("POLLID", kVotingIdWidth), ColumnDef::Int16("CNUM"),
       ColumnDef::Int32("MNUM"), ColumnDef::Int16("MAXVOTES"),
       ColumnDef::Text("SUBJECT", kVotingTextWidth), ColumnDef::Text("SENDER", kVotingTextWidth),
       ColumnDef::Text("ANSWERS", kPollAnswersWidth)},
      {IndexDef{std::string(kPollIdIndex), {"POLLID"}},
       IndexDef{std::string(kPollMsgIndex), {"CNUM", "MNUM"}}}};
}

// A vote can be found by its own Message-ID, by the Message-ID voted on, or by the message voted
// on (CNUM, MNUM).
TableDef VotesTable(std::string_view name) {
  return TableDef{std::string(name),
                  {ColumnDef::Text("VOTEID", kVotingIdWidth),
                   ColumnDef::Text("TARGET", kVotingIdWidth), ColumnDef::Int16("CNUM"),
                   ColumnDef::Int32("MNUM"), ColumnDef::Int16("KIND"), ColumnDef::Int32("BITS")},
                  {IndexDef{std::string(kVoteIdIndex), {"VOTEID"}},
                   IndexDef{std::string(kVoteTargetIndex), {"TARGET"}},
                   IndexDef{std::string(kVoteMsgIndex), {"CNUM", "MNUM"}}}};
}

// The name is fixed: the staging schema has no counterpart of OwnVotes. kOwnStateIndex lets the
// votes in one STATE, such as those not yet sent, be found together.
TableDef OwnVotesTable() {
  return TableDef{std::string(kOwnVotes),
                  {ColumnDef::Text("POLLID", kVotingIdWidth), ColumnDef::Int16("CNUM"),
                   ColumnDef::Int32("BITS"), ColumnDef::Int16("STATE"),
                   ColumnDef::Text("VOTEID", kVotingIdWidth)},
                  {IndexDef{std::string(kOwnPollIndex), {"POLLID"}},
                   IndexDef{std::string(kOwnStateIndex), {"STATE"}}}};
}

}  // namespace talvo::base
