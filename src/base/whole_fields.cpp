// The whole fields of the messages of a base: their records in WholeHdr (or the staging
// base's QWKWholeHdr), read with the short fields as their fallback.
#include "base/whole_fields.h"

#include <string>
#include <utility>
#include <vector>

#include "base/table_access.h"
#include "core/text.h"
#include "platform/cp437.h"

namespace talvo::base {
namespace {

using table_access::Key;

std::string Unpadded(std::string_view text) {
  return std::string(core::TrimRightView(text, core::Blanks::SpacesOnly));
}

// A field of the record as the screen takes it: its short form when the record has none.
std::string Field(std::string_view whole, std::string_view shortForm, bool utf8) {
  // The short form of a UTF-8 message's field is UTF-8 as well.
  std::string text = Unpadded(whole);
  if (text.empty()) text = Unpadded(shortForm);
  return utf8 ? platform::Utf8ToCp437(text) : text;
}

}  // namespace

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
  fields.messageId = Field(record.MSGID, "", utf8);
  fields.inReplyTo = Field(record.REPLYID, "", utf8);
  fields.written = Unpadded(record.WRITTEN);
  fields.zone = Unpadded(record.ZONE);
  fields.utf8 = utf8;
  fields.reference = record.REFNUM;
  return fields;
}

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

platform::Record RowOfFields(std::int16_t cnum, std::int32_t mnum, WholeFields&& fields) {
  // In the order of WholeHdrRecord::Columns().
  std::vector<platform::Value> values;
  values.reserve(WholeHdrRecord::Columns().size());
  values.emplace_back(std::int32_t{cnum});
  values.emplace_back(mnum);
  for (std::string* text : {&fields.to, &fields.from, &fields.subject, &fields.messageId,
                            &fields.inReplyTo, &fields.written, &fields.zone}) {
    values.emplace_back(std::move(*text));
  }
  values.emplace_back(std::int32_t{fields.utf8 ? 1 : 0});
  values.emplace_back(fields.reference);
  return platform::Record(std::move(values));
}

WholeFieldsTable::WholeFieldsTable(platform::TablesFile& tables, std::string_view table,
                                   WriteMode mode)
    : tables_(tables), table_(table), mode_(mode) {}

Result<bool> WholeFieldsTable::Ready(bool create, bool seek) {
  if (cursor_ && cursor_->IsOpen()) {
    if (seek && !indexed_) {
      TALVO_TRY(cursor_->SetIndex(kMessIndex));
      indexed_ = true;
    }
    return true;
  }
  cursor_.reset();
  indexed_ = false;
  if (missing_ && !create) return false;
  if (create) TALVO_TRY(tables_.AddTableIfMissing(WholeHdrTable(table_)));
  auto cursor = tables_.OpenTable(table_, WholeHdrRecord::Columns());
  if (!cursor) {
    if (!create && cursor.error().kind == ErrorKind::Store &&
        cursor.error().code == platform::kStoreTableNotFound) {
      missing_ = true;
      return false;
    }
    return cursor.error();
  }
  if (seek) TALVO_TRY(cursor->SetIndex(kMessIndex));
  cursor_ = std::move(*cursor);
  indexed_ = seek;
  missing_ = false;
  return true;
}

Result<std::optional<WholeHdrRecord>> WholeFieldsTable::Find(std::int16_t cnum, std::int32_t mnum) {
  auto ready = TALVO_TRY(Ready(false));
  if (!ready) return std::optional<WholeHdrRecord>{};
  TALVO_TRY(cursor_->SeekEq({Key(cnum), mnum}));
  if (cursor_->Eof()) return std::optional<WholeHdrRecord>{};
  auto record = TALVO_TRY(table_access::Read<WholeHdrRecord>(*cursor_));
  return std::optional<WholeHdrRecord>(std::move(record));
}

Result<WholeFields> WholeFieldsTable::Lookup(const MainHdrRecord& message) {
  auto record = TALVO_TRY(Find(message.CNUM, message.MNUM));
  if (!record) return ShortFields(message);
  return FieldsFromRecord(*record, message);
}

Status WholeFieldsTable::Write(std::int16_t cnum, std::int32_t mnum, const WholeFields& fields) {
  return WriteRecord(RecordOfFields(cnum, mnum, fields));
}

Status WholeFieldsTable::WriteRecord(const WholeHdrRecord& record) {
  const bool append = mode_ == WriteMode::Append;
  TALVO_TRY(Ready(true, !append));
  if (append) return cursor_->Insert(record.ToRecord());
  TALVO_TRY(cursor_->SeekEq({Key(record.CNUM), record.MNUM}));
  if (cursor_->Eof()) return cursor_->Insert(record.ToRecord());
  return cursor_->Update(record.ToRecord());
}

Status WholeFieldsTable::Remove(std::int16_t cnum, std::int32_t mnum) {
  auto ready = TALVO_TRY(Ready(false));
  if (!ready) return Ok{};
  TALVO_TRY(cursor_->SeekEq({Key(cnum), mnum}));
  if (cursor_->Eof()) return Ok{};
  return cursor_->Delete();
}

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
