// The conference table and the in-memory conference list: the control-file step of an
// import (the packet checked against the board of the base, the user's name taken over,
// conferences created and renamed), loading the list the reading screens work on,
// and finding a conference in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/message_base.h"
#include "base/schema.h"

namespace talvo::import {

// Strings-file entries shown here.
inline constexpr int kAddingConferenceEntry = 11;    // control file: a conference created
inline constexpr int kCheckingConferenceEntry = 48;  // control file: a conference there
inline constexpr int kOtherBoardPacketEntry = 180;   // the packet belongs to another board
inline constexpr int kLoadingConferencesEntry = 32;  // "Loading" + count + this

// The control file's progress line: a 26-column field at row 24, column 42, then the
// conference number in five columns and seven blanks.
inline constexpr int kControlProgressRow = 24;
inline constexpr int kControlProgressColumn = 42;
inline constexpr int kControlProgressWidth = 26;

// The conference list: entries numbered from 1 in the ConfHdr projection layout, the
// STATUS position holding the new-mail flag ("*" when NEW > 0, else a blank), with the
// grand total of the conference screen. Memory follows the number of conferences loaded.
//
// ConferenceCount equals size() after every load. Reading a control file sets it to the
// number of conferences the table then has, but not below the board's highest conference
// index, and leaves the entries alone until the next load (which every import is
// followed by); walk the entries by size(), never by ConferenceCount.
class ConferenceList {
 public:
  int ConferenceCount() const { return conferenceCount_; }
  void SetConferenceCount(int count) { conferenceCount_ = count; }

  int size() const { return static_cast<int>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  // Entry n (1 to size()), or nothing for a number outside the list.
  base::ConfListEntry* At(int n);
  const base::ConfListEntry* At(int n) const;
  std::span<const base::ConfListEntry> entries() const { return entries_; }

  // The entry number of the first entry with this conference number, or 0.
  int IndexOf(int confno) const;

  // Gives entry n another name in place (a conference deleted keeps its cell until the
  // next load); its whole name is dropped. A number outside the list changes nothing.
  void Rename(int n, std::string name);

  // The name of entry n for a place of kGridNameWidth characters: the name cut there,
  // unless two different names would read the same, which are then shortened as
  // start + "~" + end (or start + "~" + a number where their ends are alike too), so no
  // two different names look the same in the grid. Empty for a number outside the list.
  const std::string& GridName(int n) const;
  // The name of entry n for a place of room characters: the whole name when it fits,
  // else the grid's name. Empty for a number outside the list.
  std::string ShownName(int n, std::size_t room) const;

  // The messages of the listed conferences, pointer conferences (RECTYPE 5 or 9) left
  // out. 32-bit: a board holds more than 32,767 messages.
  std::int32_t GrandTotal() const { return grandTotal_; }

  // Replaces the entries: flags are set from NEW, the grand total and ConferenceCount
  // computed afresh.
  void Assign(std::vector<base::ConfListEntry> entries);
  void Clear() { Assign({}); }

 private:
  std::vector<base::ConfListEntry> entries_;
  std::vector<std::string> gridNames_;
  std::int32_t grandTotal_ = 0;
  int conferenceCount_ = 0;
};

// The characters a conference's name has in a cell of the conference grid.
inline constexpr std::size_t kGridNameWidth = 13;

// The names of a list of conferences for places of kGridNameWidth characters, in the
// list's order (see ConferenceList::GridName).
std::vector<std::string> GridNames(std::span<const base::ConfListEntry> entries);

// The flag of a list entry for a NEW count.
constexpr char NewMailFlag(std::int32_t newCount) {
  return newCount > 0 ? '*' : ' ';
}

// ReadControlFile: the control-file step of an import, on WorkDir + "CONTROL.DAT" (found
// without regard to case). The base must be open (its ConfHdr cursor stays open).
//   - A missing control file, or one shorter than 5 bytes, changes no conference; the
//     master record is written back and ConferenceCount set from its NOCONFS.
//   - A packet of another board (its board id differs from BBSNAME of the base or from
//     the board id in the configuration file, where these are not blank; letter case
//     does not count) changes nothing: the error tune, entry 180 in a box (or, with /X,
//     in the batch log), AbortFlag -1.
//   - A packet whose board id (its first 8 characters) holds a character outside
//     base::kBoardNameCharacters changes nothing either: a base cannot keep such an id.
//     The error tune, a box naming the id (or a line of the batch log), AbortFlag -1.
//   - Otherwise the packet's board id becomes BBSNAME, the settings' BoardName and
//     BoardPrefix and the first 8 bytes of the configuration file; a name on line 7
//     becomes USERNAME; the personal-mail and replies conferences are created when
//     missing; every listed conference that is not excluded is created (RECTYPE 2, the
//     default expiry days) or, unless the user named it (STATUS "A" or "T"), renamed to
//     the control file's name. Conferences the control file does not list are kept.
//     The control name and commands of the packet's DOOR.ID (blank without one) are kept
//     in the base's state for the upload packet.
// Table-store failures are reported (entry 15, or the repair of a damaged base) and set
// AbortFlag.
void ReadControlFile(base::BaseContext& ctx, ConferenceList& list);

// SeekConference: stands the ConfHdr cursor (on ConfIndex) on the first record of the
// conference that accept takes (any, without accept) and gives it; nothing when there is
// none.
Result<std::optional<base::ConfHdrRecord>> SeekConference(
    platform::TableCursor& confHdr, int confno,
    const std::function<bool(const base::ConfHdrRecord&)>& accept = {});

// ChangeConferenceCount: NOCONFS of the master record, and of the open base's copy, moves
// by change (not below 0); the tables file is checkpointed.
Status ChangeConferenceCount(base::BaseContext& ctx, int change);

// The ConfHdr cursor of the base on all columns, following ConfIndex; opened when the
// base holds none. An error when the base is not open.
Result<platform::TableCursor*> ConfHdrCursor(base::BaseContext& ctx);

// What the conference list is loaded for.
enum class ReadingSource { Base = 1, Packet = 2 };
// Whether the list holds only the used conferences (the Toggle-Display state).
enum class UsedOnly { No, Yes };

struct ListRequest {
  ReadingSource source = ReadingSource::Base;
  UsedOnly usedOnly = UsedOnly::No;
  // Reading a packet: the staging conference list built from its message file.
  std::span<const base::ConfListEntry> staging;
};

// LoadConferenceList: fills the list.
//   - The base, used only: the used conferences in UsedConf order (RECTYPE 5, 7, 8, 9,
//     each by number).
//   - The base, all: "Loading" + NOCONFS + entry 32 at row 19, column 20 in blinking
//     white; every conference by number, then personal mail and replies moved to places
//     1 and 2.
//   - A packet, used only: the staging list, with the replies entry taken from the base
//     (NEW = TOTALMSGS).
//   - A packet, all: the base's conferences with no counts, each one the staging list
//     knows replaced by its staging entry (replies as above); staging entries without a
//     conference in the base are not shown.
// The ConfHdr cursor of the base is left open on all columns, following ConfIndex.
// Table-store failures are reported and leave the list empty.
void LoadConferenceList(base::BaseContext& ctx, ConferenceList& list, const ListRequest& request);

// FindConference: the entry number of the occurrence-th match of text (trimmed), or 0.
//   - "»" + name: the first entry whose name begins with the name (letter case not
//     counting) is found; the occurrence-th entry after it with the new-mail flag is the
//     result, entry 1 when there is none; 0 when no name matches.
//   - starting with a digit: entries whose number begins with the text, searched from the
//     entry after personal mail and replies (from entry 3 when entry 1 is named
//     "PERSONAL…", else from entry 2) to the end, then over the first entries.
//   - anything else: the text anywhere in a name (letter case not counting); matches at
//     an earlier position in the name come first.
int FindConference(const ConferenceList& list, std::string_view text, int occurrence);

}  // namespace talvo::import
