// The whole fields of the messages of a base: their records in WholeHdr (or the staging
// base's QWKWholeHdr), read with the short fields as their fallback.
#include "base/whole_fields.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/table_access.h"
#include "core/text.h"
#include "platform/cp437.h"

namespace talvo::base {
namespace {

using table_access::Key;

// Cuts only trailing spaces (SpacesOnly), so other blank bytes such as tabs stay, and the result
// is an owned string rather than a view.
std::string Unpadded(std::string_view text) {
  return std::string(core::TrimRightView(text, core::Blanks::SpacesOnly));
}

// A field of the record as the screen takes it: its short form when the record has none.
std::string Field(std::string_view whole, std::string_view shortForm, bool utf8) {
  // The short form of a UTF-8 message's field is UTF-8 as well.
  std::string text = Unpadded(whole);
  // The short form is used only when the whole field is empty after trimming: a whole field of "
  // " falls back to the short form, while " x" keeps its own text.
  if (text.empty()) text = Unpadded(shortForm);
  // The conversion is applied to whichever text was chosen, so a UTF-8 message's short fallback is
  // converted too.
  return utf8 ? platform::Utf8ToCp437(text) : text;
}

// A text as a column of its width keeps it: cut to the width, without the blanks at its end.
std::string_view Kept(std::string_view text, int width) {
  // Cutting comes before trimming. For example, "ab   cd" at width 5 is cut to "ab   " and then
  // trimmed to "ab".
  if (text.size() > static_cast<std::size_t>(width)) text = text.substr(0, width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Only to, from and subject are set, unconverted, from MainHdr. The ids, written, zone, utf8 and
// reference keep their defaults.
WholeFields ShortFields(const MainHdrRecord& message) {
  WholeFields fields;
  fields.to = Unpadded(message.MTO);
  fields.from = Unpadded(message.MFROM);
  fields.subject = Unpadded(message.MSUBJ);
  return fields;
}

WholeFields HeaderFields(const HeaderTexts& whole, const HeaderTexts& shortForm, bool utf8) {
  WholeFields fields;
  fields.to = Field(whole.to, shortForm.to, utf8);
  fields.from = Field(whole.from, shortForm.from, utf8);
  fields.subject = Field(whole.subject, shortForm.subject, utf8);
  fields.utf8 = utf8;
  return fields;
}

WholeFields FieldsFromRecord(const WholeHdrRecord& record, const MainHdrRecord& message) {
  const bool utf8 = record.UTF8 != 0;
  WholeFields fields = HeaderFields({record.WTO, record.WFROM, record.WSUBJ},
                                    {message.MTO, message.MFROM, message.MSUBJ}, utf8);
  // The ids have no short form, so an empty id stays empty. Unlike WRITTEN and ZONE below, they
  // still go through the UTF-8 conversion.
  fields.messageId = Field(record.MSGID, "", utf8);
  fields.inReplyTo = Field(record.REPLYID, "", utf8);
  fields.written = Unpadded(record.WRITTEN);
  fields.zone = Unpadded(record.ZONE);
  fields.utf8 = utf8;
  fields.reference = record.REFNUM;
  return fields;
}

// Makes a copy of the fields so that the moving overload can take their strings.
WholeHdrRecord RecordOfFields(std::int16_t cnum, std::int32_t mnum, const WholeFields& fields) {
  return RecordOfFields(cnum, mnum, WholeFields(fields));
}

WholeHdrRecord RecordOfFields(std::int16_t cnum, std::int32_t mnum, WholeFields&& fields) {
  WholeHdrRecord record;
  record.CNUM = cnum;
  record.MNUM = mnum;
  record.WTO = std::move(fields.to);
  record.WFROM = std::move(fields.from);
  record.WSUBJ = std::move(fields.subject);
  record.MSGID = std::move(fields.messageId);
  record.REPLYID = std::move(fields.inReplyTo);
  record.WRITTEN = std::move(fields.written);
  record.ZONE = std::move(fields.zone);
  record.UTF8 = fields.utf8 ? 1 : 0;
  record.REFNUM = fields.reference;
  return record;
}

// Only the staging table stores the fields packed in one FIELDS column. Any other table name uses
// the WholeHdr columns.
bool PacksWholeFields(std::string_view table) {
  return table == kQWKWholeHdr;
}

// Each of the seven texts is written as its decimal length, ':', and its bytes cut to the column
// width. Then come '1' or '0' for UTF-8, the reference in decimal, and '.'. For example, to "Ann",
// from "Bo", everything else empty, not UTF-8, reference 42 gives "3:Ann2:Bo0:0:0:0:0:042.". The
// extra 40 reserved bytes cover the length prefixes, the flag and the reference.
std::string PackWholeFields(const PackedFields& fields) {
  std::string packed;
  packed.reserve(fields.to.size() + fields.from.size() + fields.subject.size() +
                 fields.messageId.size() + fields.inReplyTo.size() + fields.written.size() +
                 fields.zone.size() + 40);
  const auto put = [&packed](std::string_view text, int width) {
    const std::string_view kept = Kept(text, width);
    packed += std::to_string(kept.size());
    packed += ':';
    packed += kept;
  };
  put(fields.to, kWholeNameWidth);
  put(fields.from, kWholeNameWidth);
  put(fields.subject, kWholeSubjectWidth);
  put(fields.messageId, kMessageIdWidth);
  put(fields.inReplyTo, kMessageIdWidth);
  put(fields.written, kWrittenWidth);
  put(fields.zone, kZoneWidth);
  packed += fields.utf8 ? '1' : '0';
  packed += std::to_string(fields.reference);
  packed += '.';
  return packed;
}

// The texts come back as views into packed, so packed must outlive the result. At the first
// malformed field, `whole` turns false: that field and all later ones stay empty, and utf8 and
// reference keep their defaults.
PackedFields UnpackWholeFields(std::string_view packed) {
  PackedFields fields;
  std::size_t at = 0;
  bool whole = true;
  const auto take = [&](std::string_view& out) {
    if (!whole) return;
    std::size_t length = 0;
    std::size_t digits = 0;
    // A length has at most 5 digits. A sixth digit then stands where ':' is required, which fails
    // the field.
    while (at < packed.size() && packed[at] >= '0' && packed[at] <= '9' && digits < 5) {
      length = length * 10 + static_cast<std::size_t>(packed[at] - '0');
      ++at;
      ++digits;
    }
    // A field fails when there are no digits, when ':' is absent, or when fewer than `length`
    // bytes remain after the ':'.
    if (digits == 0 || at >= packed.size() || packed[at] != ':' ||
        packed.size() - at - 1 < length) {
      whole = false;
      return;
    }
    out = packed.substr(at + 1, length);
    at += 1 + length;
  };
  for (std::string_view* text : {&fields.to, &fields.from, &fields.subject, &fields.messageId,
                                 &fields.inReplyTo, &fields.written, &fields.zone}) {
    take(*text);
  }
  if (!whole || at >= packed.size()) return fields;
  fields.utf8 = packed[at] == '1';
  ++at;
  // The reference may carry one '-' and up to 10 digits. These are summed in 64 bits, so
  // 9999999999 cannot overflow. A value outside int32 leaves the default reference. The closing
  // '.' is not checked.
  const bool negative = at < packed.size() && packed[at] == '-';
  if (negative) ++at;
  std::int64_t reference = 0;
  for (int digits = 0; at < packed.size() && packed[at] >= '0' && packed[at] <= '9' && digits < 10;
       ++at, ++digits) {
    reference = reference * 10 + (packed[at] - '0');
  }
  if (negative) reference = -reference;
  if (reference >= INT32_MIN && reference <= INT32_MAX) {
    fields.reference = static_cast<std::int32_t>(reference);
  }
  return fields;
}

// The record is filled while packed is still alive, since the unpacked texts are views into it.
WholeHdrRecord RecordOfPacked(std::int16_t cnum, std::int32_t mnum, std::string_view packed) {
  const PackedFields fields = UnpackWholeFields(packed);
  WholeHdrRecord record;
  record.CNUM = cnum;
  record.MNUM = mnum;
  record.WTO = fields.to;
  record.WFROM = fields.from;
  record.WSUBJ = fields.subject;
  record.MSGID = fields.messageId;
  record.REPLYID = fields.inReplyTo;
  record.WRITTEN = fields.written;
  record.ZONE = fields.zone;
  record.UTF8 = fields.utf8 ? 1 : 0;
  record.REFNUM = fields.reference;
  return record;
}

namespace {

// The packed texts view the record's strings, so the record must outlive the result.
PackedFields PackingOf(const WholeHdrRecord& record) {
  return {record.WTO,     record.WFROM, record.WSUBJ,     record.MSGID, record.REPLYID,
          record.WRITTEN, record.ZONE,  record.UTF8 != 0, record.REFNUM};
}

// The row holds CNUM widened to int32, MNUM, and the packed FIELDS text. These are the three
// columns that Ready opens and RecordOfStagedRow expects.
platform::Record PackedRow(std::int16_t cnum, std::int32_t mnum, const PackedFields& fields) {
  std::vector<platform::Value> values;
  values.reserve(3);
  values.emplace_back(std::int32_t{cnum});
  values.emplace_back(mnum);
  values.emplace_back(PackWholeFields(fields));
  return platform::Record(std::move(values));
}

}  // namespace

platform::Record StagedRowOfFields(std::int16_t cnum, std::int32_t mnum,
                                   const WholeFields& fields) {
  return PackedRow(cnum, mnum,
                   {fields.to, fields.from, fields.subject, fields.messageId, fields.inReplyTo,
                    fields.written, fields.zone, fields.utf8, fields.reference});
}

// Any row that is not exactly int32, int32, string is a type mismatch. CNUM is narrowed back to
// int16.
Result<WholeHdrRecord> RecordOfStagedRow(const platform::Record& row) {
  const auto* cnum = row.size() == 3 ? std::get_if<std::int32_t>(&row[0]) : nullptr;
  const auto* mnum = row.size() == 3 ? std::get_if<std::int32_t>(&row[1]) : nullptr;
  const auto* packed = row.size() == 3 ? std::get_if<std::string>(&row[2]) : nullptr;
  if (cnum == nullptr || mnum == nullptr || packed == nullptr) {
    return Error::Store(platform::kStoreTypeMismatch,
                        "A " + std::string(kQWKWholeHdr) + " record is not CNUM, MNUM, FIELDS");
  }
  return RecordOfPacked(static_cast<std::int16_t>(*cnum), *mnum, *packed);
}

WholeFieldsTable::WholeFieldsTable(platform::TablesFile& tables, std::string_view table,
                                   WriteMode mode)
    : tables_(tables), table_(table), packed_(PacksWholeFields(table)), mode_(mode) {}

platform::Record WholeFieldsTable::RowOf(const WholeHdrRecord& record) const {
  if (packed_) return PackedRow(record.CNUM, record.MNUM, PackingOf(record));
  return record.ToRecord();
}

// Gives false when there is no table to use. An open cursor is reused, and its index is set only
// the first time a seek is asked for. missing_ remembers a table found absent, so later reads do
// not try to open it again until a create call adds it.
Result<bool> WholeFieldsTable::Ready(bool create, bool seek) {
  if (cursor_ && cursor_->IsOpen()) {
    if (seek && !indexed_) {
      TALVO_TRY(cursor_->SetIndex(kMessIndex));
      indexed_ = true;
    }
    return true;
  }
  // Drops a cursor that is no longer open before opening a fresh one.
  cursor_.reset();
  indexed_ = false;
  if (missing_ && !create) return false;
  if (create) {
    TALVO_TRY(
        tables_.AddTableIfMissing(packed_ ? StagedWholeTable(table_) : WholeHdrTable(table_)));
  }
  auto cursor = packed_ ? tables_.OpenTable(table_, {"CNUM", "MNUM", "FIELDS"})
                        : tables_.OpenTable(table_, WholeHdrRecord::Columns());
  if (!cursor) {
    // A table that is not found is a quiet false only for reads. When creating, the error is
    // returned.
    if (!create && cursor.error().kind == ErrorKind::Store &&
        cursor.error().code == platform::kStoreTableNotFound) {
      missing_ = true;
      return false;
    }
    return cursor.error();
  }
  // The index is set before the cursor is kept. If that fails, cursor_ stays empty and the next
  // call starts over.
  if (seek) TALVO_TRY(cursor->SetIndex(kMessIndex));
  cursor_ = std::move(*cursor);
  indexed_ = seek;
  missing_ = false;
  return true;
}

// A missing table or key gives an empty optional, not an error. Packed rows are decoded through
// RecordOfStagedRow.
Result<std::optional<WholeHdrRecord>> WholeFieldsTable::Find(std::int16_t cnum, std::int32_t mnum) {
  auto ready = TALVO_TRY(Ready(false));
  if (!ready) return std::optional<WholeHdrRecord>{};
  TALVO_TRY(cursor_->SeekEq({Key(cnum), mnum}));
  if (cursor_->Eof()) return std::optional<WholeHdrRecord>{};
  if (packed_) {
    auto row = TALVO_TRY(cursor_->Retrieve());
    auto record = TALVO_TRY(RecordOfStagedRow(row));
    return std::optional<WholeHdrRecord>(std::move(record));
  }
  auto record = TALVO_TRY(table_access::Read<WholeHdrRecord>(*cursor_));
  return std::optional<WholeHdrRecord>(std::move(record));
}

// Without a record, the fields fall back to MainHdr's short fields.
Result<WholeFields> WholeFieldsTable::Lookup(const MainHdrRecord& message) {
  auto record = TALVO_TRY(Find(message.CNUM, message.MNUM));
  if (!record) return ShortFields(message);
  return FieldsFromRecord(*record, message);
}

Status WholeFieldsTable::Write(std::int16_t cnum, std::int32_t mnum, const WholeFields& fields) {
  return WriteRecord(RecordOfFields(cnum, mnum, fields));
}

// Append mode inserts without an index or a seek, so it does not look for an existing record with
// the same key. Other modes update the record when the key exists and insert it otherwise.
Status WholeFieldsTable::WriteRecord(const WholeHdrRecord& record) {
  const bool append = mode_ == WriteMode::Append;
  TALVO_TRY(Ready(true, !append));
  if (append) return cursor_->Insert(RowOf(record));
  TALVO_TRY(cursor_->SeekEq({Key(record.CNUM), record.MNUM}));
  if (cursor_->Eof()) return cursor_->Insert(RowOf(record));
  return cursor_->Update(RowOf(record));
}

// A missing table or key counts as already removed.
Status WholeFieldsTable::Remove(std::int16_t cnum, std::int32_t mnum) {
  auto ready = TALVO_TRY(Ready(false));
  if (!ready) return Ok{};
  TALVO_TRY(cursor_->SeekEq({Key(cnum), mnum}));
  if (cursor_->Eof()) return Ok{};
  return cursor_->Delete();
}

// When the source has no record, any record at the target is removed, so the target does not keep
// fields of another message. The source is removed before the moved copy is written.
Status WholeFieldsTable::Rekey(std::int16_t cnum, std::int32_t mnum, std::int16_t toCnum,
                               std::int32_t toMnum) {
  if (cnum == toCnum && mnum == toMnum) return Ok{};
  auto record = TALVO_TRY(Find(cnum, mnum));
  if (!record) return Remove(toCnum, toMnum);
  TALVO_TRY(Remove(cnum, mnum));
  WholeHdrRecord moved = *record;
  moved.CNUM = toCnum;
  moved.MNUM = toMnum;
  return WriteRecord(moved);
}

// Scans WholeHdr, not the staging table, and deletes each row whose CNUM and MNUM have no MainHdr
// row. It returns the number dropped, with 0 when WholeHdr is absent. The loop advances only for
// rows it keeps, so it relies on Delete leaving the cursor on the following row.
Result<std::int64_t> DropOrphanWholeFields(platform::TablesFile& tables) {
  auto whole = tables.OpenTable(kWholeHdr, {"CNUM", "MNUM"});
  if (!whole) {
    if (whole.error().kind == ErrorKind::Store &&
        whole.error().code == platform::kStoreTableNotFound) {
      return std::int64_t{0};
    }
    return whole.error();
  }
  TALVO_TRY(whole->SetIndex(kMessIndex));
  auto messages = TALVO_TRY(table_access::Cursor(tables, kMainHdr, kMessIndex));
  std::int64_t dropped = 0;
  TALVO_TRY(whole->MoveFirst());
  while (!whole->Eof()) {
    auto key = TALVO_TRY(whole->Retrieve());
    // The retrieved CNUM and MNUM values are used unchanged as the MainHdr key.
    TALVO_TRY(messages.SeekEq({key[0], key[1]}));
    if (messages.Eof()) {
      TALVO_TRY(whole->Delete());
      ++dropped;
    } else {
      TALVO_TRY(whole->MoveNext());
    }
  }
  return dropped;
}

}  // namespace talvo::base
