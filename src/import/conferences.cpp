// The conference table kept in step with the board's control file, the conference list
// the reading screens work on, and the finder over it.
#include "import/conferences.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/conference_names.h"
#include "base/open_base.h"
#include "base/side_files.h"
#include "config/config_file.h"
#include "core/edit_keys.h"
#include "core/error_report.h"
#include "core/field_navigator.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/control_file.h"
#include "import/door_id.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::import {
namespace {

using base::BaseContext;
using base::ConfHdrRecord;
using base::ConfListEntry;
using base::MasterRecord;
using core::Blanks;
using core::IsDigit;
using core::PadOrCut;
using core::PrintedNumber;
using core::TrimRightView;
using core::TrimView;
using core::Upper;
using platform::CompareTexts;
using platform::TableCursor;
using platform::Value;

namespace key = platform::key;

constexpr std::string_view kControlFileName = "CONTROL.DAT";

// The row of the "Loading" line and its colour: white, blinking.
constexpr int kLoadingRow = 19;
constexpr int kLoadingColumn = 20;
constexpr int kLoadingColour = 31;

Error BaseClosed() {
  return Error::Store(platform::kStoreClosed, "The message base is not open.");
}

Result<MasterRecord> ReadMaster(TableCursor& masterRec) {
  TALVO_TRY(masterRec.MoveFirst());
  if (masterRec.Eof()) {
    return Error::Store(platform::kStoreNoCurrentRecord,
                        "The master record of the base is missing.");
  }
  auto record = TALVO_TRY(masterRec.Retrieve());
  return MasterRecord::FromRecord(record);
}

Status WriteMaster(TableCursor& masterRec, const MasterRecord& master) {
  if (Status s = masterRec.MoveFirst(); !s) return s;
  if (masterRec.Eof()) {
    return Error::Store(platform::kStoreNoCurrentRecord,
                        "The master record of the base is missing.");
  }
  return masterRec.Update(master.ToRecord());
}

// A cursor on MasterRec of its own, for operations that only look at or bump the master
// record and must not move the base's own cursor.
Result<TableCursor> OpenMasterRec(BaseContext& ctx) {
  if (!ctx.base.IsOpen()) return BaseClosed();
  return ctx.base.tables->OpenTable(base::kMasterRec);
}

// ---------------------------------------------------------------------------------------
// The control file step

class ControlFileStep {
 public:
  ControlFileStep(BaseContext& ctx, ConferenceList& list)
      : ctx_(ctx), ui_(ctx.ui), master_(ctx.base.master), list_(list) {}

  // The step is a screen of its own: it shows what stopped it (the refusal of another
  // board's packet in its box, a failure of the base in the error report) and sets
  // AbortFlag once for the import that called it.
  void Run() {
    ui_.dialog.AbortFlag = 0;
    if (Status s = Steps(); !s) {
      CloseMaster();
      if (s.error().kind != ErrorKind::Refused) base::ReportBaseError(ctx_, s.error());
      ui_.dialog.AbortFlag = -1;
    }
  }

 private:
  Status Steps() {
    auto confHdr = TALVO_TRY(ConfHdrCursor(ctx_));
    if (Status s = OpenMaster(); !s) return s;

    std::int64_t highest = 0;
    const ControlFile control = LoadControl();
    if (control.shape != ControlShape::Absent) {
      const base::ExclusionList excluded = LoadExclusions();
      if (IsOtherBoard(control.boardId)) return RefusePacket();
      if (!base::IsValidBoardName(BoardIdKept(control.boardId))) {
        return RefuseBoardId(control.boardId);
      }
      TakeBoard(control.boardId);
      if (control.user) {
        master_.USERNAME = control.user->full.substr(0, base::kNameWidth);
        ctx_.base.names = base::NamesFromUserName(master_.USERNAME);
      }
      highest = control.highestConference;

      TableCursor& conf = *confHdr;
      if (Status s =
              KeepProgramConference(conf, base::kPersonalMailConference, base::kPersonalMailName);
          !s) {
        return s;
      }
      if (Status s = KeepProgramConference(conf, base::kRepliesConference, base::kRepliesName);
          !s) {
        return s;
      }
      if (Status s = ctx_.base.tables->Checkpoint(); !s) return s;
      auto count = TALVO_TRY(CountConferences(conf));
      master_.NOCONFS = count;

      // The exclusion list names the board's numbers; a board conference numbered like
      // one of the program's own is kept under its stored number.
      for (const ControlConference& conference : control.conferences) {
        if (excluded.Contains(conference.number)) continue;
        if (Status s = TakeConference(conf, conference); !s) return s;
      }
      // Every packet of the board says afresh whether it takes control messages: one
      // without a DOOR.ID leaves the requests to the configuration message.
      if (Status s = KeepBoardControl(*ctx_.base.tables, LoadDoorId(ctx_.settings.WorkDir)); !s) {
        return s;
      }
    }

    list_.SetConferenceCount(static_cast<int>(std::clamp<std::int64_t>(
        std::max<std::int64_t>(master_.NOCONFS, highest), 0, std::numeric_limits<int>::max())));
    if (Status s = WriteMaster(*ctx_.base.masterRec, master_); !s) return s;
    if (Status s = ctx_.base.tables->Checkpoint(); !s) return s;
    CloseMaster();
    return Ok{};
  }

  Status OpenMaster() {
    base::MessageBase& b = ctx_.base;
    if (!b.masterRec || !b.masterRec->IsOpen()) {
      auto cursor = TALVO_TRY(b.tables->OpenTable(base::kMasterRec));
      b.masterRec = std::move(cursor);
    }
    auto master = TALVO_TRY(ReadMaster(*b.masterRec));
    master_ = std::move(master);
    return Ok{};
  }

  void CloseMaster() {
    base::MessageBase& b = ctx_.base;
    if (b.masterRec) (void)b.masterRec->Close();
    b.masterRec.reset();
  }

  // A control file that cannot be read is passed over like a missing one: the import
  // goes on with the conferences the base has.
  ControlFile LoadControl() {
    const auto path =
        platform::FindFileNoCase(ctx_.settings.WorkDir + std::string(kControlFileName));
    if (!path) return ControlFile{};
    auto control = LoadControlFile(*path);
    if (!control) return ControlFile{};
    return std::move(*control);
  }

  // An exclusion list that cannot be read excludes nothing here; the import that follows
  // meets the same file and reports it. Its content never fails: a line that names no
  // conference is a comment.
  base::ExclusionList LoadExclusions() {
    auto list = base::LoadExclusionList(base::FilesOf(ctx_.settings).exclusionList);
    return list ? std::move(*list) : base::ExclusionList{};
  }

  // The board id kept in the first bytes of the configuration file; the one in the
  // settings when the file cannot give it.
  std::string ConfigBoardId() {
    if (const auto path = config::FindConfigFile(ctx_.settings, ctx_.run.HomeDir)) {
      std::ifstream in(*path, std::ios::binary);
      std::string bytes(base::kBoardIdWidth, ' ');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (in.gcount() == static_cast<std::streamsize>(bytes.size())) return bytes;
    }
    return ctx_.settings.BoardName;
  }

  // Rewrites only the board id at the start of the configuration file; a file too short
  // to hold it is no configuration and is left alone, as is any failure to write.
  void WriteConfigBoardId(std::string_view boardId) {
    const auto path = config::FindConfigFile(ctx_.settings, ctx_.run.HomeDir);
    if (!path) return;
    std::fstream file(*path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file) return;
    file.seekg(0, std::ios::end);
    if (file.tellg() < static_cast<std::streamoff>(base::kBoardIdWidth)) return;
    const std::string bytes = PadOrCut(boardId, base::kBoardIdWidth);
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Ids are compared as the 8 characters the base and the configuration file can hold:
  // a longer id stored once must still match its packets afterwards.
  bool IsOtherBoard(std::string_view packetId) {
    const std::string_view id =
        TrimView(packetId.substr(0, base::kBoardIdWidth), Blanks::SpacesOnly);
    const std::string_view bbsname = TrimView(master_.BBSNAME, Blanks::SpacesOnly);
    if (!bbsname.empty() && CompareTexts(id, bbsname) != 0) return true;
    const std::string configured = ConfigBoardId();
    const std::string_view boardId = TrimView(configured, Blanks::SpacesOnly);
    return !boardId.empty() && CompareTexts(id, boardId) != 0;
  }

  Error RefusePacket() {
    core::ErrorTune(ui_);
    const std::string text = ctx_.files.strings().GetString(kOtherBoardPacketEntry);
    core::ShowReport(ui_, ctx_.files, core::BoxStyle::Question, text);
    return Error::Refused(text);
  }

  // The part of a packet's board id that the base and the configuration file keep.
  static std::string_view BoardIdKept(std::string_view packetId) {
    return packetId.substr(0, base::kBoardIdWidth);
  }

  // An id the base cannot keep would be wiped at the next opening of the base, together
  // with the user's name and the conference and reply counts, so the packet is not taken.
  Error RefuseBoardId(std::string_view packetId) {
    core::ErrorTune(ui_);
    std::string id(BoardIdKept(packetId));
    // "~" breaks the lines of a box, and a control character has no place in one.
    for (char& c : id) {
      if (c == '~' || static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    const std::vector<std::string> lines = {
        "The packet's board id \"" + id + "\" holds a character",
        "that a message base cannot keep: only letters, digits",
        "and the signs ( ) { } @ # $ % ^ & - _ ' and tilde.", "The packet is not imported."};
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    if (ctx_.run.BatchMode) {
      ctx_.files.batchLog().WriteLine(text);
    } else {
      std::string box = "~";
      for (const std::string& line : lines) box += line + "~";
      core::ShowMessage(ui_, core::BoxStyle::Error, box, core::KeyWait::Yes);
    }
    return Error::Refused(text);
  }

  void TakeBoard(std::string_view packetId) {
    const std::string id(BoardIdKept(packetId));
    master_.BBSNAME = id;
    config::AdoptBoardName(ctx_.settings, id);
    WriteConfigBoardId(ctx_.settings.BoardName);
  }

  Status KeepProgramConference(TableCursor& confHdr, int confno, std::string_view name) {
    auto found = TALVO_TRY(SeekConference(confHdr, confno));
    if (found.has_value()) return Ok{};
    ConfHdrRecord conference;
    conference.RECTYPE = base::kKeptConference + base::kUsedOffset;
    conference.STATUS = base::conference_status::kPlain;
    conference.CONFNAME = std::string(name);
    conference.CONFNO = static_cast<std::int16_t>(confno);
    return confHdr.Insert(conference.ToRecord());
  }

  Result<std::int32_t> CountConferences(TableCursor& confHdr) {
    std::int32_t count = 0;
    TALVO_TRY(confHdr.MoveFirst());
    while (!confHdr.Eof()) {
      ++count;
      TALVO_TRY(confHdr.MoveNext());
    }
    return count;
  }

  Status TakeConference(TableCursor& confHdr, const ControlConference& board) {
    ControlConference listed = board;
    listed.number = static_cast<std::int16_t>(base::StoredConference(board.number));
    auto found = TALVO_TRY(SeekConference(confHdr, listed.number));
    const std::string name = listed.name.substr(0, base::kConfNameWidth);
    const core::StringsFile& strings = ctx_.files.strings();
    if (!found.has_value()) {
      if (Status s = base::KeepWholeConferenceName(*ctx_.base.tables, listed.number, listed.name);
          !s) {
        return s;
      }
      ConfHdrRecord conference;
      conference.RECTYPE = base::kBoardConference;
      conference.STATUS = base::conference_status::kPlain;
      conference.DAYSTOEXPIRY = ctx_.settings.DefaultExpiryDays;
      conference.CONFNAME = name;
      conference.CONFNO = listed.number;
      if (Status s = confHdr.Insert(conference.ToRecord()); !s) return s;
      ++master_.NOCONFS;
      ShowProgress("   " + strings.GetString(kAddingConferenceEntry), board.number);
      return Ok{};
    }
    ConfHdrRecord& conference = *found;
    if (CompareTexts(TrimView(conference.CONFNAME, Blanks::SpacesOnly), name) != 0 &&
        !base::IsNameProtected(conference.STATUS)) {
      conference.CONFNAME = name;
      if (Status s = confHdr.Update(conference.ToRecord()); !s) return s;
    }
    // The whole name follows the board unless the user named the conference; a name of
    // the user's own no longer starts like the whole name, which then is not shown.
    if (!base::IsNameProtected(conference.STATUS)) {
      if (Status s = base::KeepWholeConferenceName(*ctx_.base.tables, listed.number, listed.name);
          !s) {
        return s;
      }
    }
    ShowProgress(strings.GetString(kCheckingConferenceEntry), board.number);
    return Ok{};
  }

  void ShowProgress(std::string_view what, int confno) {
    platform::Screen& screen = ui_.screen();
    core::PrintClipped(screen, kControlProgressRow, kControlProgressColumn,
                       PadOrCut(what, kControlProgressWidth));
    core::PrintClipped(screen, kControlProgressRow, kControlProgressColumn + kControlProgressWidth,
                       core::NumberField(confno, 5) + std::string(7, ' '));
  }

  BaseContext& ctx_;
  core::Ui& ui_;
  MasterRecord& master_;
  ConferenceList& list_;
};

// ---------------------------------------------------------------------------------------
// Loading the list

enum class Counts { Keep, Clear };

ConfListEntry EntryOf(const ConfHdrRecord& conference) {
  ConfListEntry entry;
  entry.RECTYPE = conference.RECTYPE;
  entry.CONFNO = conference.CONFNO;
  entry.CONFNAME = conference.CONFNAME;
  entry.NEW = conference.NEW;
  entry.TOTALMSGS = conference.TOTALMSGS;
  return entry;
}

// The replies conference as the list shows it while a packet is read: the base's, with
// every stored reply counting as new.
Result<std::optional<ConfListEntry>> BaseRepliesEntry(BaseContext& ctx) {
  auto confHdr = TALVO_TRY(ConfHdrCursor(ctx));
  auto replies = TALVO_TRY(SeekConference(*confHdr, base::kRepliesConference));
  if (!replies.has_value()) return std::optional<ConfListEntry>{};
  ConfListEntry entry = EntryOf(*replies);
  entry.NEW = entry.TOTALMSGS;
  return std::optional<ConfListEntry>{entry};
}

void ShowLoading(BaseContext& ctx, std::int32_t noconfs) {
  platform::Screen& screen = ctx.ui.screen();
  screen.SetFore(kLoadingColour);
  core::PrintClipped(
      screen, kLoadingRow, kLoadingColumn,
      "Loading" + PrintedNumber(noconfs) + ctx.files.strings().GetString(kLoadingConferencesEntry));
}

// Personal mail and replies go first, in that order; the others keep their order.
void PutProgramConferencesFirst(std::vector<ConfListEntry>& entries) {
  const auto rank = [](const ConfListEntry& entry) {
    if (entry.CONFNO == base::kPersonalMailConference) return 0;
    if (entry.CONFNO == base::kRepliesConference) return 1;
    return 2;
  };
  std::stable_sort(
      entries.begin(), entries.end(),
      [&](const ConfListEntry& a, const ConfListEntry& b) { return rank(a) < rank(b); });
}

// The base's conferences through the six-column projection. All of them are read, also
// when NOCONFS is behind the table (import adds conferences without counting them), so
// that no conference and neither of the two program conferences goes missing.
Result<std::vector<ConfListEntry>> BaseConferences(BaseContext& ctx, UsedOnly usedOnly,
                                                   Counts counts) {
  if (!ctx.base.IsOpen()) return BaseClosed();
  if (usedOnly == UsedOnly::No) {
    auto masterRec = TALVO_TRY(OpenMasterRec(ctx));
    auto master = TALVO_TRY(ReadMaster(masterRec));
    TALVO_TRY(masterRec.Close());
    ShowLoading(ctx, master.NOCONFS);
  }

  auto cursor = TALVO_TRY(ctx.base.tables->OpenTable(base::kConfHdr, ConfListEntry::Columns()));
  Status seek = usedOnly == UsedOnly::Yes ? cursor.SetIndex(base::kUsedConf)
                                          : cursor.SetIndex(base::kConfIndex);
  if (!seek) return seek.error();
  seek = usedOnly == UsedOnly::Yes ? cursor.SeekGe({Value{std::int32_t{base::kUsedOffset}},
                                                    Value{std::int32_t{base::kLowestConference}}})
                                   : cursor.SeekGe({Value{std::int32_t{base::kLowestConference}}});
  if (!seek) return seek.error();

  std::vector<ConfListEntry> entries;
  while (!cursor.Eof()) {
    auto record = TALVO_TRY(cursor.Retrieve());
    auto entry = TALVO_TRY(ConfListEntry::FromRecord(record));
    if (counts == Counts::Clear) entry.NEW = entry.TOTALMSGS = 0;
    entries.push_back(std::move(entry));
    TALVO_TRY(cursor.MoveNext());
  }
  TALVO_TRY(cursor.Close());

  // The board's order: a board conference kept under a stored number goes where the
  // board's number puts it.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const ConfListEntry& a, const ConfListEntry& b) {
                     const int groupA = usedOnly == UsedOnly::Yes ? a.RECTYPE : 0;
                     const int groupB = usedOnly == UsedOnly::Yes ? b.RECTYPE : 0;
                     return std::pair(groupA, base::BoardNumber(a.CONFNO)) <
                            std::pair(groupB, base::BoardNumber(b.CONFNO));
                   });
  if (usedOnly == UsedOnly::No) PutProgramConferencesFirst(entries);
  return entries;
}

Result<std::vector<ConfListEntry>> PacketConferences(BaseContext& ctx, const ListRequest& request) {
  auto replies = TALVO_TRY(BaseRepliesEntry(ctx));
  const auto staged = [&](const ConfListEntry& entry) {
    return entry.CONFNO == base::kRepliesConference && replies.has_value() ? *replies : entry;
  };

  if (request.usedOnly == UsedOnly::Yes) {
    std::vector<ConfListEntry> entries;
    entries.reserve(request.staging.size());
    for (const ConfListEntry& entry : request.staging) entries.push_back(staged(entry));
    return entries;
  }

  auto entries = TALVO_TRY(BaseConferences(ctx, UsedOnly::No, Counts::Clear));
  std::unordered_map<int, std::size_t> place;
  for (std::size_t i = 0; i < entries.size(); ++i) place.try_emplace(entries[i].CONFNO, i);
  for (const ConfListEntry& entry : request.staging) {
    const auto found = place.find(entry.CONFNO);
    if (found != place.end()) entries[found->second] = staged(entry);
  }
  return entries;
}

}  // namespace

Result<std::optional<ConfHdrRecord>> SeekConference(
    TableCursor& confHdr, int confno, const std::function<bool(const ConfHdrRecord&)>& accept) {
  TALVO_TRY(confHdr.SeekEq({Value{std::int32_t{confno}}}));
  while (!confHdr.Eof()) {
    auto record = TALVO_TRY(confHdr.Retrieve());
    auto conference = TALVO_TRY(ConfHdrRecord::FromRecord(record));
    if (conference.CONFNO != confno) break;
    if (!accept || accept(conference)) return std::optional<ConfHdrRecord>{std::move(conference)};
    TALVO_TRY(confHdr.MoveNext());
  }
  return std::optional<ConfHdrRecord>{};
}

Status ChangeConferenceCount(BaseContext& ctx, int change) {
  auto masterRec = TALVO_TRY(OpenMasterRec(ctx));
  auto master = TALVO_TRY(ReadMaster(masterRec));
  master.NOCONFS = std::max<std::int32_t>(master.NOCONFS + change, 0);
  TALVO_TRY(WriteMaster(masterRec, master));
  TALVO_TRY(masterRec.Close());
  ctx.base.master.NOCONFS = master.NOCONFS;
  return ctx.base.tables->Checkpoint();
}

Result<TableCursor*> ConfHdrCursor(BaseContext& ctx) {
  base::MessageBase& b = ctx.base;
  if (!b.IsOpen()) return BaseClosed();
  if (!b.confHdr || !b.confHdr->IsOpen()) {
    auto cursor = TALVO_TRY(b.tables->OpenTable(base::kConfHdr));
    b.confHdr = std::move(cursor);
  }
  TALVO_TRY(b.confHdr->SetIndex(base::kConfIndex));
  return &*b.confHdr;
}

// ---------------------------------------------------------------------------------------
// ConferenceList

ConfListEntry* ConferenceList::At(int n) {
  return n >= 1 && n <= size() ? &entries_[static_cast<std::size_t>(n - 1)] : nullptr;
}

const ConfListEntry* ConferenceList::At(int n) const {
  return n >= 1 && n <= size() ? &entries_[static_cast<std::size_t>(n - 1)] : nullptr;
}

int ConferenceList::IndexOf(int confno) const {
  for (int n = 1; n <= size(); ++n) {
    if (entries_[static_cast<std::size_t>(n - 1)].CONFNO == confno) return n;
  }
  return 0;
}

const std::string& ConferenceList::GridName(int n) const {
  static const std::string none;
  return n >= 1 && n <= size() ? gridNames_[static_cast<std::size_t>(n - 1)] : none;
}

void ConferenceList::Rename(int n, std::string name) {
  ConfListEntry* entry = At(n);
  if (entry == nullptr) return;
  entry->CONFNAME = std::move(name);
  entry->wholeName.clear();
  gridNames_ = GridNames(entries_);
}

std::string ConferenceList::ShownName(int n, std::size_t room) const {
  const ConfListEntry* entry = At(n);
  if (entry == nullptr) return {};
  std::string whole = base::ShownConferenceName(*entry);
  return whole.size() <= room ? whole : PadOrCut(GridName(n), std::min(room, kGridNameWidth));
}

std::vector<std::string> GridNames(std::span<const ConfListEntry> entries) {
  std::vector<std::string> whole;
  std::vector<std::string> names;
  whole.reserve(entries.size());
  names.reserve(entries.size());
  for (const ConfListEntry& entry : entries) {
    whole.push_back(base::ShownConferenceName(entry));
    names.push_back(core::TrimRight(whole.back().substr(0, kGridNameWidth)));
  }
  // Names that read the same when cut, grouped by that reading (letter case not counting).
  std::map<std::string, std::vector<std::size_t>> alike;
  for (std::size_t i = 0; i < names.size(); ++i) alike[Upper(names[i])].push_back(i);

  const auto taken = [&](const std::string& name, const std::vector<std::size_t>& group) {
    const auto found = alike.find(Upper(name));
    return found != alike.end() && &found->second != &group;
  };
  for (auto& alikeGroup : alike) {
    const std::vector<std::size_t>& group = alikeGroup.second;
    // Only names that go on past the place are shortened; the others read as they are.
    std::vector<std::size_t> cut;
    std::set<std::string> different;
    for (std::size_t i : group) {
      different.insert(Upper(whole[i]));
      if (whole[i].size() > kGridNameWidth) cut.push_back(i);
    }
    if (different.size() < 2 || cut.empty()) continue;

    // Start, "~" and as little of the end as tells the names apart.
    const auto shortened = [&](std::size_t i, std::size_t tail) {
      const std::string& name = whole[i];
      return name.substr(0, kGridNameWidth - 1 - tail) + "~" + name.substr(name.size() - tail);
    };
    bool done = false;
    for (std::size_t tail = 1; tail + 2 < kGridNameWidth && !done; ++tail) {
      std::set<std::string> seen;
      for (std::size_t i : group) {
        if (whole[i].size() <= kGridNameWidth) seen.insert(Upper(names[i]));
      }
      done = true;
      for (std::size_t i : cut) {
        const std::string name = shortened(i, tail);
        if (!seen.insert(Upper(name)).second || taken(name, group)) {
          done = false;
          break;
        }
      }
      if (done) {
        for (std::size_t i : cut) names[i] = shortened(i, tail);
      }
    }
    if (done) continue;
    // Names alike at both ends are numbered in list order, as a short file name is.
    int number = 0;
    for (std::size_t i : cut) {
      std::string name;
      do {
        const std::string mark = "~" + std::to_string(++number);
        name = whole[i].substr(0, kGridNameWidth - mark.size()) + mark;
      } while (taken(name, group));
      names[i] = std::move(name);
    }
  }
  return names;
}

void ConferenceList::Assign(std::vector<ConfListEntry> entries) {
  entries_ = std::move(entries);
  gridNames_ = GridNames(entries_);
  std::int64_t total = 0;
  for (ConfListEntry& entry : entries_) {
    entry.STATUS = NewMailFlag(entry.NEW);
    const bool pointer = entry.RECTYPE == base::kKeptConference + base::kUsedOffset ||
                         entry.RECTYPE == base::kUserPointerConference + base::kUsedOffset;
    if (!pointer) total += entry.TOTALMSGS;
  }
  grandTotal_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      total, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  conferenceCount_ = size();
}

// ---------------------------------------------------------------------------------------
// The operations

void ReadControlFile(BaseContext& ctx, ConferenceList& list) {
  ControlFileStep(ctx, list).Run();
}

void LoadConferenceList(BaseContext& ctx, ConferenceList& list, const ListRequest& request) {
  auto entries = request.source == ReadingSource::Base
                     ? BaseConferences(ctx, request.usedOnly, Counts::Keep)
                     : PacketConferences(ctx, request);
  if (entries) {
    auto confHdr = ConfHdrCursor(ctx);
    if (!confHdr) entries = confHdr.error();
  }
  if (entries) {
    auto names = base::ReadWholeConferenceNames(*ctx.base.tables);
    if (!names) {
      entries = names.error();
    } else {
      for (ConfListEntry& entry : *entries) {
        const auto found = names->find(entry.CONFNO);
        entry.wholeName = found != names->end() ? found->second : std::string();
      }
    }
  }
  if (!entries) {
    list.Clear();
    base::ReportBaseError(ctx, entries.error());
    return;
  }
  list.Assign(std::move(*entries));
}

int FindConference(const ConferenceList& list, std::string_view text, int occurrence) {
  const std::string_view wanted = TrimView(text, Blanks::SpacesOnly);
  const int count = list.size();
  occurrence = std::max(occurrence, 1);
  if (wanted.empty()) return 0;

  // "»" + name: the next conference with new mail after the named one.
  if (static_cast<unsigned char>(wanted[0]) == 0xAF) {
    const std::string name = Upper(wanted.substr(1));
    int named = 0;
    for (int n = 1; n <= count && named == 0; ++n) {
      if (Upper(list.At(n)->CONFNAME).starts_with(name)) named = n;
    }
    if (named == 0) return 0;
    int seen = 0;
    for (int n = named + 1; n <= count; ++n) {
      if (list.At(n)->STATUS == '*' && ++seen == occurrence) return n;
    }
    return 1;
  }

  int seen = 0;
  if (IsDigit(wanted[0])) {
    // Personal mail and replies come last, so that typing a number finds the board's
    // conference first.
    const bool personalFirst =
        count >= 1 && Upper(std::string_view(list.At(1)->CONFNAME).substr(0, 8)) == "PERSONAL";
    const int start = personalFirst ? 3 : 2;
    const auto matches = [&](int n) {
      return std::to_string(base::BoardNumber(list.At(n)->CONFNO)).starts_with(wanted) &&
             ++seen == occurrence;
    };
    for (int n = start; n <= count; ++n) {
      if (matches(n)) return n;
    }
    for (int n = 1; n < start && n <= count; ++n) {
      if (matches(n)) return n;
    }
    return 0;
  }

  const std::string upper = Upper(wanted);
  for (std::size_t position = 0; position < base::kConfNameWidth; ++position) {
    for (int n = 1; n <= count; ++n) {
      const std::string name = Upper(list.At(n)->CONFNAME);
      if (position < name.size() && name.compare(position, upper.size(), upper) == 0 &&
          ++seen == occurrence) {
        return n;
      }
    }
  }
  return 0;
}

}  // namespace talvo::import
