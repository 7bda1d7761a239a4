// The whole fields of a message: the addressee, author and subject as the board wrote
// them (a MainHdr record keeps only their first 25 characters), the message's id and the
// id it answers, and when and in which time zone it was written. They live in WholeHdr
// (QWKWholeHdr in the staging base), one record per message that has them; every screen,
// the printout, quoting and the templates read them through WholeFieldsTable::Lookup,
// and every writer goes through WholeFieldsTable::Write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::base {

// A message's fields. Lookup gives them as CP437 text, ready for the screen; Write takes
// them as the packet gave them, with utf8 saying whether that was UTF-8.
struct WholeFields {
  std::string to;
  std::string from;
  std::string subject;
  std::string messageId;  // without the angle brackets' meaning: kept as the board wrote it
  std::string inReplyTo;
  std::string written;  // YYYYMMDDhhmmss in the writer's time, or empty
  std::string zone;     // +hhmm or -hhmm, or empty
  bool utf8 = false;    // the fields and the message's text are UTF-8
  // The number of the message this one answers in its conference, as the packet's header
  // block gave it; 0 for none.
  std::int32_t reference = 0;
  bool operator==(const WholeFields&) const = default;
  // Whether the fields hold anything but the answered message's number.
  bool HasMoreThanReference() const {
    return !to.empty() || !from.empty() || !subject.empty() || !messageId.empty() ||
           !inReplyTo.empty() || !written.empty() || !zone.empty() || utf8;
  }
};

// The fields a message has without a WholeHdr record: its 25-character ones, without the
// blanks that pad them.
WholeFields ShortFields(const MainHdrRecord& message);

// The addressee, author and subject of a message as texts, for HeaderFields.
struct HeaderTexts {
  std::string_view to;
  std::string_view from;
  std::string_view subject;
};

// The three header fields as Lookup gives them, from a record's whole fields (blank when
// the message has no record) and the message's short ones: a blank whole field is the
// short one, and UTF-8 ones are CP437. For a reader that has the texts without records.
WholeFields HeaderFields(const HeaderTexts& whole, const HeaderTexts& shortForm, bool utf8);

// The fields of a record as Lookup gives them: fields the record leaves blank are the
// message's short ones, and UTF-8 ones are CP437.
WholeFields FieldsFromRecord(const WholeHdrRecord& record, const MainHdrRecord& message);
// The record Write stores for a message's fields.
WholeHdrRecord RecordOfFields(std::int16_t cnum, std::int32_t mnum, const WholeFields& fields);
// The same, the fields' texts moved into the record.
WholeHdrRecord RecordOfFields(std::int16_t cnum, std::int32_t mnum, WholeFields&& fields);

// The fields of a record of QWKWholeHdr in a staging base, packed into its FIELDS column:
// each text of WholeHdr (WTO, WFROM, WSUBJ, MSGID, REPLYID, WRITTEN, ZONE) as its length in
// decimal, ":" and the text, cut to its column's width and without the blanks that end it,
// as WholeHdr would keep it; then "1" or "0" for UTF8, REFNUM in decimal, and ".". What
// follows the "." (the blanks a padded read adds) is no part of it.
struct PackedFields {
  std::string_view to;
  std::string_view from;
  std::string_view subject;
  std::string_view messageId;
  std::string_view inReplyTo;
  std::string_view written;
  std::string_view zone;
  bool utf8 = false;
  std::int32_t reference = 0;
};
// Whether a table of whole fields keeps them packed (a staging base's QWKWholeHdr).
bool PacksWholeFields(std::string_view table);
std::string PackWholeFields(const PackedFields& fields);
// The fields of a packed text, pointing into it. A text that breaks off or is no packing
// at all gives what came before, the rest blank.
PackedFields UnpackWholeFields(std::string_view packed);
// The record of message (cnum, mnum) with the fields of a packed text.
WholeHdrRecord RecordOfPacked(std::int16_t cnum, std::int32_t mnum, std::string_view packed);
// The row of QWKWholeHdr for message (cnum, mnum) with these fields: what a staging build
// hands to the thread that writes its tables.
platform::Record StagedRowOfFields(std::int16_t cnum, std::int32_t mnum, const WholeFields& fields);
// The record of a row of QWKWholeHdr (CNUM, MNUM, FIELDS); refused when the row is not one.
Result<WholeHdrRecord> RecordOfStagedRow(const platform::Record& row);

// The whole fields of the messages of one table: kWholeHdr of a message base or
// kQWKWholeHdr of a staging base. The table is opened on first use; a base made before
// the table existed reads as if no message had a record, and gets the table with the
// first record written.
class WholeFieldsTable {
 public:
  // How Write stores: Replace looks for the message's record first; Append is for a writer
  // that knows each message it writes has none yet (a message just stored by an import
  // or a staging build), and adds the record without looking, which keeps the table's
  // index out of the way while a packet is read.
  enum class WriteMode { Replace, Append };

  explicit WholeFieldsTable(platform::TablesFile& tables, std::string_view table = kWholeHdr,
                            WriteMode mode = WriteMode::Replace);

  // The fields of the message: those of its record, or its short ones when it has none.
  Result<WholeFields> Lookup(const MainHdrRecord& message);
  // The message's record itself, when it has one.
  Result<std::optional<WholeHdrRecord>> Find(std::int16_t cnum, std::int32_t mnum);

  // Stores the fields of message (cnum, mnum), replacing what it had.
  Status Write(std::int16_t cnum, std::int32_t mnum, const WholeFields& fields);
  // Stores a record as it is (a copy taken from another table), under its own key.
  Status WriteRecord(const WholeHdrRecord& record);

  // Removes the record of a message; a message without one is left alone.
  Status Remove(std::int16_t cnum, std::int32_t mnum);
  // Gives the record of message (cnum, mnum) the key (toCnum, toMnum), as the message
  // itself is renumbered or moved; a record already under that key is replaced.
  Status Rekey(std::int16_t cnum, std::int32_t mnum, std::int16_t toCnum, std::int32_t toMnum);

 private:
  // Opens the cursor; with create, adds the table to a base that lacks it. Returns false
  // when the table is missing and was not to be created. With seek, the cursor follows
  // the index (built then in a staging base, where it waits for its first use).
  Result<bool> Ready(bool create, bool seek = true);

  // The row Write stores for a record: its columns, or its fields packed.
  platform::Record RowOf(const WholeHdrRecord& record) const;

  platform::TablesFile& tables_;
  std::string table_;
  bool packed_ = false;  // the table keeps the fields packed in one text
  WriteMode mode_;
  std::optional<platform::TableCursor> cursor_;
  bool indexed_ = false;  // the cursor follows MessIndex
  bool missing_ = false;  // the file has no such table (known after the first look)
};

// Removes the records of WholeHdr whose message MainHdr no longer holds: a repair saves
// what it can of each table on its own, and may lose a message but keep its record.
// Returns how many were removed.
Result<std::int64_t> DropOrphanWholeFields(platform::TablesFile& tables);

}  // namespace talvo::base
