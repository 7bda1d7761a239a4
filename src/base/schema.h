// The tables of a message base and of the staging base: their columns and indexes as the
// table store takes them, the records as C++ structs with their conversion to and from
// the store's records, and the codes the columns hold (STATUS letters, EXPDATE and
// RECTYPE values, the special conference numbers).
//
// Every counter of a conference, and the number of conferences, is 32-bit here: a board
// conference can hold more than 32,767 messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::base {

// ---------------------------------------------------------------------------------------
// Conference numbers

// Numbers below this are board conferences.
inline constexpr int kFirstSpecialConference = 9000;
// The personal-mail conference: a pointer conference named "Personal Mail".
inline constexpr int kPersonalMailConference = 9001;
// The replies conference, named "Replies": its MainHdr records are the user's replies,
// with their bodies in the reply store.
inline constexpr int kRepliesConference = 9002;
// True for the conferences the program keeps for itself. A packet never files a message
// there: one in the replies conference would go out with the next upload packet under
// the user's name.
constexpr bool IsProgramConference(int confno) {
  return confno == kPersonalMailConference || confno == kRepliesConference;
}
inline constexpr std::string_view kPersonalMailName = "Personal Mail";
inline constexpr std::string_view kRepliesName = "Replies";

constexpr bool IsBoardConference(int conference) {
  return conference < kFirstSpecialConference;
}

// A board may number a conference like one of the program's own: a board that numbers by
// group and sub gives group 9 the numbers 9001, 9002 ... The base keeps such a board
// conference under its number negated, which neither a board (whose numbers are never
// negative) nor the program gives a conference, so stored bases keep their meaning. The
// screens show, and the packets carry, the board's number.
//   StoredConference: the number the base keeps a board's conference under.
//   BoardNumber: the number a stored conference has on the board and on the screens
//   (the program's own two keep theirs).
constexpr int StoredConference(int boardNumber) {
  return IsProgramConference(boardNumber) ? -boardNumber : boardNumber;
}
constexpr int BoardNumber(int stored) {
  return IsProgramConference(-stored) ? -stored : stored;
}
// The lowest number CNUM and CONFNO can hold: walks over every conference start there.
inline constexpr int kLowestConference = -32768;

// ---------------------------------------------------------------------------------------
// MainHdr codes

// MainHdr RECTYPE.
inline constexpr std::int16_t kImportedMessage = 1;
inline constexpr std::int16_t kReplyMessage = 2;  // only in the replies conference
// A board's poll shown as a message: its text lists the answers with their tally (in the
// text store; while a packet is read without import, in the work directory's poll texts).
inline constexpr std::int16_t kPollMessage = 3;

// MainHdr and AltHdr STATUS letters. Replies loaded back from an upload message file
// carry the packet's status byte instead; any letter but kHeld and kDeleted counts as
// ready.
namespace message_status {
inline constexpr char kNew = 'N';      // not yet marked read by the daily pass
inline constexpr char kOld = 'O';      // read, archived, or aged out of "new"
inline constexpr char kKilled = 'C';   // deleted by the user, waiting for the daily pass
inline constexpr char kDeleted = 'D';  // removed by the next daily maintenance pass
inline constexpr char kHeld = 'H';     // reply kept back from the next upload packet
inline constexpr char kReady = 'R';    // reply ready to be sent
inline constexpr char kSending = 'S';  // reply in the upload packet being built
}  // namespace message_status

// EXPDATE of ordinary messages: 0 archived (never expires); 1 to 365 new and unread,
// counting the daily passes since import (import writes 1); -1 deleted or expired,
// waiting for removal; above 365 the day number on which the message was read or aged
// out (it expires once that day plus the conference's DAYSTOEXPIRY is below today).
// For replies EXPDATE holds the destination conference.
inline constexpr std::int16_t kExpArchived = 0;
inline constexpr std::int16_t kExpImported = 1;
inline constexpr std::int16_t kExpLastNewCount = 365;
inline constexpr std::int16_t kExpDeleted = -1;

constexpr bool IsNewCount(int expdate) {
  return expdate >= 1 && expdate <= kExpLastNewCount;
}
constexpr bool IsReadDay(int expdate) {
  return expdate > kExpLastNewCount;
}

// DATETIME: month x 100000000 + day x 1000000 + two-digit year x 10000 + hour x 100 +
// minute. The largest value (12-31-99 23:59) fits 32 bits.
struct MessageDateTime {
  int month = 0;
  int day = 0;
  int year = 0;  // two digits
  int hour = 0;
  int minute = 0;
  bool operator==(const MessageDateTime&) const = default;
};
std::int32_t PackDateTime(const MessageDateTime& when);
MessageDateTime UnpackDateTime(std::int32_t datetime);
// The four-digit year of a stored two-digit one: years below 80 are 20xx, the rest 19xx
// (boards sent two digits long after 1999, and none ran before 1980).
constexpr int FullYear(int twoDigitYear) {
  return twoDigitYear < 80 ? 2000 + twoDigitYear : 1900 + twoDigitYear;
}

// ---------------------------------------------------------------------------------------
// ConfHdr codes

// ConfHdr RECTYPE: a kind, plus kUsedOffset while the conference is used (holds messages
// or is selected).
inline constexpr std::int16_t kKeptConference = 0;          // 9001 and 9002; created as 5
inline constexpr std::int16_t kShownPointerConference = 1;  // only shown as a pointer
inline constexpr std::int16_t kBoardConference = 2;         // from the control file
inline constexpr std::int16_t kUserConference = 3;          // added by the user
inline constexpr std::int16_t kUserPointerConference = 4;   // pointer conference of the user
inline constexpr std::int16_t kUsedOffset = 5;

constexpr bool IsUsedConference(int rectype) {
  return rectype >= kUsedOffset;
}
// A conference whose messages are AltHdr pointers with its CONFNO; the bodies stay in
// their own conferences.
constexpr bool IsPointerConference(int rectype, int confno) {
  return (rectype == kKeptConference + kUsedOffset && confno != kRepliesConference) ||
         rectype == kUserPointerConference + kUsedOffset;
}

// ConfHdr STATUS letters: selected for download on the board, and whether the user has
// named the conference (then the control file does not rename it).
namespace conference_status {
inline constexpr char kPlain = ' ';
inline constexpr char kSelected = 'S';
inline constexpr char kNamed = 'A';
inline constexpr char kSelectedNamed = 'T';
}  // namespace conference_status

constexpr bool IsSelected(char status) {
  return status == conference_status::kSelected || status == conference_status::kSelectedNamed;
}
constexpr bool IsNameProtected(char status) {
  return status == conference_status::kNamed || status == conference_status::kSelectedNamed;
}
// The letter import gives a conference a message arrived for: selected, name kept.
constexpr char StatusAfterImport(char status) {
  return IsNameProtected(status) ? conference_status::kSelectedNamed : conference_status::kSelected;
}
// The letter after the user renamed the conference.
constexpr char StatusAfterRename(char status) {
  return IsSelected(status) ? conference_status::kSelectedNamed : conference_status::kNamed;
}

// ---------------------------------------------------------------------------------------
// Table, column and index names

inline constexpr std::string_view kMainHdr = "MainHdr";
inline constexpr std::string_view kAltHdr = "AltHdr";
inline constexpr std::string_view kConfHdr = "ConfHdr";
inline constexpr std::string_view kMasterRec = "MasterRec";
inline constexpr std::string_view kBaseState = "BaseState";
inline constexpr std::string_view kConfName = "ConfName";
inline constexpr std::string_view kQWKHdr = "QWKHdr";
inline constexpr std::string_view kQWKAltHdr = "QWKAltHdr";
// The whole fields of the messages of a base, and their twin in the staging base.
inline constexpr std::string_view kWholeHdr = "WholeHdr";
inline constexpr std::string_view kQWKWholeHdr = "QWKWholeHdr";

// Indexes of MainHdr and QWKHdr.
inline constexpr std::string_view kConfIndex = "ConfIndex";    // CNUM (ConfHdr: CONFNO)
inline constexpr std::string_view kMessIndex = "MessIndex";    // CNUM, MNUM (AltHdr too)
inline constexpr std::string_view kMessIndex2 = "MessIndex2";  // CNUM, STATUS, MNUM
inline constexpr std::string_view kSubjIndex = "SubjIndex";    // CNUM, MSUBJ, MNUM
inline constexpr std::string_view kFromIndex = "FromIndex";    // CNUM, MFROM, MNUM
inline constexpr std::string_view kToIndex = "ToIndex";        // CNUM, MTO, MNUM
inline constexpr std::string_view kSjStIndex = "SjStIndex";    // CNUM, STATUS, MSUBJ, MNUM
inline constexpr std::string_view kFrStIndex = "FrStIndex";    // CNUM, STATUS, MFROM, MNUM
inline constexpr std::string_view kToStIndex = "ToStIndex";    // CNUM, STATUS, MTO, MNUM
inline constexpr std::string_view kStatIndex = "StatIndex";    // STATUS
// STATUS, EXPDATE: only in the message base, added when it is opened (see AddedBaseIndexes).
inline constexpr std::string_view kStExpIndex = "StExpIndex";
// Indexes of AltHdr and QWKAltHdr (besides MessIndex).
inline constexpr std::string_view kStatusIndex = "StatusIndex";  // STATUS, CONFNO, MNUM
// Indexes of ConfHdr (besides ConfIndex on CONFNO).
inline constexpr std::string_view kUsedConf = "UsedConf";  // RECTYPE, CONFNO

// Text column widths.
inline constexpr int kNameWidth = 25;            // MTO, MFROM, MSUBJ, USERNAME
inline constexpr int kConfNameWidth = 15;        // CONFNAME
inline constexpr int kWholeConfNameWidth = 80;   // WHOLENAME of ConfName
inline constexpr int kCommentsWidth = 30;        // COMMENTS
inline constexpr int kBoardIdWidth = 8;          // BBSNAME
inline constexpr int kMasterPaddingWidth = 10;   // PADDING
inline constexpr int kWholeNameWidth = 128;      // WTO, WFROM
inline constexpr int kWholeSubjectWidth = 256;   // WSUBJ
inline constexpr int kMessageIdWidth = 128;      // MSGID, REPLYID
inline constexpr int kWrittenWidth = 14;         // WRITTEN: YYYYMMDDhhmmss
inline constexpr int kZoneWidth = 5;             // ZONE: +hhmm or -hhmm
inline constexpr int kPackedFieldsWidth = 1024;  // FIELDS of QWKWholeHdr: all of the above

// ---------------------------------------------------------------------------------------
// Table definitions
//
// Text keys follow the store's order (letters without regard to case, trailing blanks
// not counting). MessIndex is not declared unique: every writer seeks before it inserts.

// MainHdr, or its staging twin QWKHdr under that name.
platform::TableDef MainHdrTable(std::string_view name = kMainHdr);
// AltHdr, or its staging twin QWKAltHdr under that name.
platform::TableDef AltHdrTable(std::string_view name = kAltHdr);
platform::TableDef ConfHdrTable();
platform::TableDef MasterRecTable();
// BaseState: not part of BaseSchema, because a base made before it has none; it is added
// by the first checkpoint that writes it.
platform::TableDef BaseStateTable();
// ConfName: not part of BaseSchema either; a base made before it has none, and the first
// conference name too long for CONFNAME adds it.
platform::TableDef ConfNameTable();

// WholeHdr, or its staging twin QWKWholeHdr under that name. Not part of BaseSchema: a
// base made before it has none, and gets it when it is opened; a staging base is made with
// it.
platform::TableDef WholeHdrTable(std::string_view name = kWholeHdr);
// QWKWholeHdr as a staging base keeps it: CNUM, MNUM and FIELDS, the fields of WholeHdr's
// other columns packed into one text (see PackWholeFields). A staging build writes a row
// for nearly every message of a packet, and a row of three columns costs it less than half
// of one of eleven.
platform::TableDef StagedWholeTable(std::string_view name = kQWKWholeHdr);

// The tables of a message base's ".HDR" file: MainHdr, AltHdr, ConfHdr, MasterRec.
std::vector<platform::TableDef> BaseSchema();
// The indexes a base gets when it is opened, as a definition of MainHdr that lists only
// them: a base made before they existed is given them then, built from its records.
//   StExpIndex (STATUS, EXPDATE): the daily pass finds the new messages that were read,
//   archived or deleted, or reached the age limit, without walking every new message.
platform::TableDef AddedBaseIndexes();
// The indexes of MainHdr that an import of a large packet drops while it runs and builds
// again at its end: every one of MainHdrTable and AddedBaseIndexes but MessIndex, which
// its check for duplicates follows.
std::vector<std::string> DroppableMainHdrIndexes();
// The tables of the staging base "Messages.HDR": QWKHdr, QWKAltHdr, QWKWholeHdr, and the
// packet's polls and votes in QWKPolls and QWKVotes. QWKHdr is made
// without its indexes; each is built when a cursor first asks for it.
std::vector<platform::TableDef> StagingSchema();

// ---------------------------------------------------------------------------------------
// Records
//
// Each struct holds the columns of its table in the order of the table's column list;
// FromRecord reads a record of a cursor opened with Columns() (or with no column list),
// ToRecord gives one for such a cursor. Text columns come back blank-padded to their
// width, and a text longer than its column is cut when stored. A record whose values do
// not fit (wrong count, kind or range) is an error with the store's type-mismatch number.

// MainHdr (and QWKHdr): one record per stored message, identified by (CNUM, MNUM).
//   COLUMN    TYPE     MEANING
//   RECTYPE   16-bit   kImportedMessage, kReplyMessage or kPollMessage
//   STATUS    text 1   message_status letter
//   STATUS2   text 1   the packet header's status byte as received (replies: as written)
//   DATETIME  32-bit   PackDateTime
//   EXPDATE   16-bit   age and expiry code (see above); replies: destination conference
//   MTO       text 25  addressee
//   MFROM     text 25  author
//   MSUBJ     text 25  subject
//   CNUM      16-bit   conference number
//   MNUM      32-bit   message number in the conference (replies: running sequence)
//   MPTR      32-bit   1-based byte position of the text in its store (QWKHdr: of the
//                      first byte after the header block in MESSAGES.DAT)
//   MLEN      32-bit   stored length of the text (replies: 128 x blocks, header block
//                      included; QWKHdr: (blocks - 1) x 128)
struct MainHdrRecord {
  std::int16_t RECTYPE = kImportedMessage;
  char STATUS = message_status::kNew;
  char STATUS2 = ' ';
  std::int32_t DATETIME = 0;
  std::int16_t EXPDATE = kExpImported;
  std::string MTO;
  std::string MFROM;
  std::string MSUBJ;
  std::int16_t CNUM = 0;
  std::int32_t MNUM = 0;
  std::int32_t MPTR = 0;
  std::int32_t MLEN = 0;

  static const std::vector<std::string>& Columns();
  static Result<MainHdrRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const&;
  // The same, its texts moved into the record rather than copied.
  platform::Record ToRecord() &&;
  bool operator==(const MainHdrRecord&) const = default;
};

// AltHdr (and QWKAltHdr): files a message of a board conference under a pointer
// conference as well.
//   COLUMN  TYPE     MEANING
//   CONFNO  16-bit   the pointer conference (kPersonalMailConference for personal mail)
//   CNUM    16-bit   conference of the message pointed at
//   MNUM    32-bit   number of the message pointed at
//   STATUS  text 1   copy of the message's STATUS, kept equal by the daily pass
struct AltHdrRecord {
  std::int16_t CONFNO = kPersonalMailConference;
  std::int16_t CNUM = 0;
  std::int32_t MNUM = 0;
  char STATUS = message_status::kNew;

  static const std::vector<std::string>& Columns();
  static Result<AltHdrRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
  bool operator==(const AltHdrRecord&) const = default;
};

// ConfHdr: one record per conference.
//   COLUMN        TYPE     MEANING
//   RECTYPE       16-bit   conference kind, + kUsedOffset while used
//   STATUS        text 1   conference_status letter
//   NEW           32-bit   new (unread) messages; replies conference: = TOTALMSGS
//   ARCHIVED      32-bit   archived messages; replies conference: held replies
//   DELETED       32-bit   messages marked deleted and not yet removed
//   EXPIRED       32-bit   written as 0; not maintained
//   TOTALMSGS     32-bit   messages present and not marked deleted
//   DAYSTOEXPIRY  16-bit   days a read message is kept; 0 = never expire
//   CONFNAME      text 15  conference name
//   CONFNO        16-bit   conference number
//   COMMENTS      text 30  the user's comment
struct ConfHdrRecord {
  std::int16_t RECTYPE = kBoardConference;
  char STATUS = conference_status::kPlain;
  std::int32_t NEW = 0;
  std::int32_t ARCHIVED = 0;
  std::int32_t DELETED = 0;
  std::int32_t EXPIRED = 0;
  std::int32_t TOTALMSGS = 0;
  std::int16_t DAYSTOEXPIRY = 0;
  std::string CONFNAME;
  std::int16_t CONFNO = 0;
  std::string COMMENTS;

  static const std::vector<std::string>& Columns();
  static Result<ConfHdrRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
  bool operator==(const ConfHdrRecord&) const = default;
};

// The six-column projection of ConfHdr that lists and the staging import open, and the
// entry of the in-memory conference lists (where STATUS holds "*" when NEW > 0 and a
// blank otherwise).
//   COLUMN     TYPE     (position in the projection)
//   RECTYPE    16-bit   0
//   CONFNO     16-bit   1
//   CONFNAME   text 15  2
//   STATUS     text 1   3
//   NEW        32-bit   4
//   TOTALMSGS  32-bit   5
struct ConfListEntry {
  std::int16_t RECTYPE = kBoardConference;
  std::int16_t CONFNO = 0;
  std::string CONFNAME;
  char STATUS = ' ';
  std::int32_t NEW = 0;
  std::int32_t TOTALMSGS = 0;
  // Not a column of the projection: the board's whole name of the conference when CONFNAME
  // holds only its start (ConfName), filled in by the list's loading; empty otherwise.
  std::string wholeName{};

  static const std::vector<std::string>& Columns();
  static Result<ConfListEntry> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
  bool operator==(const ConfListEntry&) const = default;
};

// MasterRec: exactly one record.
//   COLUMN        TYPE     MEANING
//   NOCONFS       32-bit   number of ConfHdr records
//   CURRENTREPLY  16-bit   last reply sequence number given out; never below the
//                          highest MNUM of the replies conference (ReplyCounterFloor)
//   USERNAME      text 25  the user's name, each name with a capital first letter
//   BBSNAME       text 8   packet identifier of the board; blank in a new base
//   VERSION       16-bit   day number of the last daily maintenance pass
//   DEFEXPIRY     16-bit   carried unchanged
//   KILLDELAY     16-bit   carried unchanged
//   PADDING       text 10  carried unchanged
struct MasterRecord {
  std::int32_t NOCONFS = 0;
  std::int16_t CURRENTREPLY = 0;
  std::string USERNAME;
  std::string BBSNAME;
  std::int16_t VERSION = 0;
  std::int16_t DEFEXPIRY = 0;
  std::int16_t KILLDELAY = 0;
  std::string PADDING;

  static const std::vector<std::string>& Columns();
  static Result<MasterRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
  bool operator==(const MasterRecord&) const = default;
};

// BaseState: at most one record, what must be committed together with the other tables
// for a crash to leave the base consistent with its files.
//   COLUMN    TYPE     MEANING
//   TEXTSIZE  32-bit   length of the text store when the tables last committed records
//                      pointing into it; a shorter store has lost texts
//   PASSDAY   16-bit   day number of the daily pass whose conference walk is done and
//                      whose ageing is under way or done; 0 for none
//   AGEDCNUM  16-bit   that pass's ageing: conference of the last message aged, -1 when
//                      none is aged yet
//   AGEDMNUM  32-bit   number of that message
//   WALKDAY   16-bit   day number of the daily pass whose conference walk is under way and
//                      has walked a message; 0 for none
//   WALKTYPE  16-bit   that walk: RECTYPE of the conference of the last message walked
//                      (with WALKCNUM its key in UsedConf, as it was when walked)
//   WALKCNUM  16-bit   number of that conference
//   WALKMNUM  32-bit   number of that message
//   UPLOADSTEP 16-bit  where the upload packet stands (UploadStep): 0 nothing under way;
//                      1 an upload packet is being built, and the replies conference's
//                      replies of STATUS "S" are in it; 2 an upload packet was taken back
//                      into the replies conference and is still to be deleted
//   UPLOADSUM  32-bit  the fingerprint of what step 1 or 2 is about: the message file
//                      written for the packet (1), or the packet taken back (2)
//   UPLOADSIZE 32-bit  that file's length in bytes
//   CTRLNAME  25 chars the name the board takes control messages under, from the DOOR.ID
//                      of its last packet read; blank when it named none
//   CTRLTYPES 16-bit   the commands that DOOR.ID listed, as bits (import::ControlType)
//   HDRKINDS  16-bit   how the board sends the fields longer than a header block holds, as
//                      bits (import::HeaderKind): its packets carry a HEADERS.DAT, or kludge
//                      lines at the top of texts; 0 for neither
// A base made before the walk's, the upload's, the control's or the headers' columns lacks them;
// they read as 0 (or blank) there, and are added by the first write.
struct BaseStateRecord {
  std::int32_t TEXTSIZE = 0;
  std::int16_t PASSDAY = 0;
  std::int16_t AGEDCNUM = -1;
  std::int32_t AGEDMNUM = 0;
  std::int16_t WALKDAY = 0;
  std::int16_t WALKTYPE = 0;
  std::int16_t WALKCNUM = 0;
  std::int32_t WALKMNUM = 0;
  std::int16_t UPLOADSTEP = 0;
  std::int32_t UPLOADSUM = 0;
  std::int32_t UPLOADSIZE = 0;
  std::string CTRLNAME;
  std::int16_t CTRLTYPES = 0;
  std::int16_t HDRKINDS = 0;

  static const std::vector<std::string>& Columns();
  static Result<BaseStateRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const;
  bool operator==(const BaseStateRecord&) const = default;
};

// WholeHdr (and QWKWholeHdr): the fields of a message as its board wrote them, where the
// MainHdr record holds only their first 25 characters. At most one record per message,
// with the message's key; a message without one has only its short fields. Texts are kept
// as the packet gave them (CP437, or UTF-8 when UTF8 is 1).
//   COLUMN   TYPE      MEANING
//   CNUM     16-bit    conference number of the message
//   MNUM     32-bit    message number of the message
//   WTO      text 128  addressee
//   WFROM    text 128  author
//   WSUBJ    text 256  subject
//   MSGID    text 128  the message's own id (Message-ID, @MSGID)
//   REPLYID  text 128  the id of the message it answers (In-Reply-To, @REPLY)
//   WRITTEN  text 14   when it was written, YYYYMMDDhhmmss in the writer's time; blank
//                      when the board did not say
//   ZONE     text 5    the writer's time zone, +hhmm or -hhmm; blank when unknown
//   UTF8     16-bit    1 when the fields and the text are UTF-8
//   REFNUM   32-bit    the number of the message it answers in its conference, from the
//                      packet's header block; 0 when it answers none. A message whose only
//                      link is this number has a record with its other fields blank.
// A base made before REFNUM lacks the column; it is added when the base is opened.
struct WholeHdrRecord {
  std::int16_t CNUM = 0;
  std::int32_t MNUM = 0;
  std::string WTO;
  std::string WFROM;
  std::string WSUBJ;
  std::string MSGID;
  std::string REPLYID;
  std::string WRITTEN;
  std::string ZONE;
  std::int16_t UTF8 = 0;
  std::int32_t REFNUM = 0;

  static const std::vector<std::string>& Columns();
  static Result<WholeHdrRecord> FromRecord(const platform::Record& record);
  platform::Record ToRecord() const&;
  // The same, its texts moved into the record rather than copied.
  platform::Record ToRecord() &&;
  bool operator==(const WholeHdrRecord&) const = default;
};

}  // namespace talvo::base
