// The conference screen: its commands, each key sent to its handler through one table,
// type-ahead, and the key loop. The grid is in conference_grid.h, the bars, the cells and
// the panel are drawn in conference_drawing.cpp.
#include "reading/conference_screen.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/maintenance.h"
#include "base/open_base.h"
#include "core/edit_keys.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/import_packet.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/table_store.h"
#include "reading/conference_form.h"
#include "reading/conference_screen_parts.h"
#include "reading/search_results.h"

namespace talvo::reading {
namespace conference_parts {
namespace {

using namespace std::string_view_literals;

// The Alt combinations of the screen's letters (PC scan codes).
constexpr std::string_view kAltQ = "\0\x10"sv;
constexpr std::string_view kAltE = "\0\x12"sv;
constexpr std::string_view kAltF = "\0\x21"sv;
constexpr std::string_view kAltT = "\0\x14"sv;
constexpr std::string_view kAltI = "\0\x17"sv;
constexpr std::string_view kAltK = "\0\x25"sv;
constexpr std::string_view kAltZ = "\0\x2c"sv;
constexpr std::string_view kAltC = "\0\x2e"sv;
constexpr std::string_view kAltN = "\0\x31"sv;
constexpr std::string_view kAltG = "\0\x22"sv;

// The explanation and refusal boxes stay this many tenths of a second (or until a key).
constexpr int kBoxTenths = 19;

// The name a deleted conference keeps in the list until the list is loaded again.
constexpr std::string_view kDeletedName = "** DELETED **";

}  // namespace

using core::Trim;
using core::Upper;
using platform::Value;

ScreenResult Screen::Run() {
  if (ctx_.conferences.empty() || !ctx_.base.IsOpen()) return {};
  ui_.dialog.AbortFlag = 0;
  grid_.Show(StartEntry(ctx_.conferences, ctx_.reading.previousConference));
  DrawAll();
  for (;;) {
    const std::string pressed = core::WaitKey(ui_);
    const Step step = Dispatch(pressed);
    if (step == Step::Return) return result_;
    if (step == Step::Redraw) DrawAll();
  }
}

Step Screen::Move(std::string_view k) {
  const int before = grid_.cell();
  bool whole = false;
  grid_.Move(k, whole);
  if (whole) {
    if (k == key::PgUp || k == key::PgDn) ClearCells();
    DrawCells();
  } else {
    DrawCell(before, false);
    DrawCell(grid_.cell(), true);
  }
  ShowConferencePanel();
  return Step::Next;
}

Step Screen::Choose(std::string_view) {
  ui_.dialog.MessageText.clear();
  const int entry = grid_.Highlighted();
  const ConfListEntry& listed = *ctx_.conferences.At(entry);
  if (const std::string why = WhyNothingToList(listed); !why.empty()) {
    core::ShowMessage(ui_, core::BoxStyle::Question, why);
    core::Pause(ui_, kBoxTenths);
    return Step::Redraw;
  }
  result_ = {ScreenExit::Chosen, entry};
  return Step::Return;
}

Step Screen::TypeAhead(std::string_view k) {
  const std::string wanted = search_ + std::string(k);
  const int found = import::FindConference(ctx_.conferences, wanted, 1);
  if (found == 0) {
    core::ErrorTune(ui_);
    return Step::Next;
  }
  search_ = Upper(wanted);
  occurrence_ = 1;
  JumpTo(found);
  return Step::Next;
}

Step Screen::NextMatch(std::string_view) {
  const int found =
      search_.empty() ? 0 : import::FindConference(ctx_.conferences, search_, occurrence_ + 1);
  if (found == 0) {
    core::ErrorTune(ui_);
    return Step::Next;
  }
  ++occurrence_;
  JumpTo(found);
  return Step::Next;
}

Step Screen::Backspace(std::string_view) {
  if (search_.empty()) {
    core::ErrorTune(ui_);
    return Step::Next;
  }
  search_.pop_back();
  occurrence_ = 1;
  DrawSearch();
  return Step::Next;
}

Step Screen::Escape(std::string_view) {
  if (!search_.empty()) {
    search_.clear();
    occurrence_ = 1;
    DrawSearch();
    return Step::Next;
  }
  return Quit({});
}

Step Screen::Quit(std::string_view) {
  result_ = {ScreenExit::Leave, 0};
  return Step::Return;
}

Step Screen::NextMode(std::string_view) {
  CycleSelectionMode(ctx_.reading);
  return Step::Redraw;
}

// Alt+G: the next conference with new messages after the highlighted one, read from
// its first new message at once. Reading new messages is what this is for, so the
// selection becomes New.
Step Screen::ReadNextNew(std::string_view) {
  const int next = NextEntryWithNew(ctx_.conferences, grid_.Highlighted(), AfterToo::Yes);
  if (next == 0) {
    core::ShowMessage(ui_, core::BoxStyle::Question, ctx_.GetString(kNoOtherNewEntry));
    core::ErrorTune(ui_);
    core::Pause(ui_, kBoxTenths);
    return Step::Redraw;
  }
  if (ctx_.reading.selection != SelectionMode::New) {
    ctx_.reading.selection = SelectionMode::New;
    std::string& label = ctx_.reading.modeLabel;
    label = "New" + (label.size() > 3 ? label.substr(3) : std::string());
  }
  ctx_.reading.readNewOf = ctx_.conferences.At(next)->CONFNO;
  result_ = {ScreenExit::ReadNew, next};
  return Step::Return;
}

Step Screen::Toggle(std::string_view) {
  result_ = {ScreenExit::Toggle, 0};
  return Step::Return;
}

Step Screen::AddConference(std::string_view) {
  ConfHdrRecord added;
  const EditOutcome outcome = reading::EditConference(ctx_, added, EditMode::Add);
  if (outcome != EditOutcome::Saved) return Unsaved(outcome);
  return Reload(added.CONFNO);
}

Step Screen::EditConference(std::string_view) {
  // A conference the table does not hold (or no longer holds) has nothing to edit.
  if (!known_) return Refuse();
  ConfHdrRecord edited = loaded_;
  const EditOutcome outcome = reading::EditConference(ctx_, edited, EditMode::Edit);
  if (outcome != EditOutcome::Saved) return Unsaved(outcome);
  return Reload(edited.CONFNO);
}

Step Screen::ImportConference(std::string_view) {
  if (!base::IsBoardConference(loaded_.CONFNO)) return NotAvailable();
  auto imported = import::ImportStagedConference(ctx_, loaded_.CONFNO);
  if (!imported) {
    // Table-store failures were reported by the import; a staging base or message file
    // that cannot be opened is told here.
    if (imported.error().kind != ErrorKind::Store) {
      core::ShowMessage(ui_, core::BoxStyle::Error, "~" + imported.error().message + "~",
                        core::KeyWait::Yes);
    }
    ui_.dialog.AbortFlag = 0;
  }
  return Reload(loaded_.CONFNO);
}

Step Screen::Shell(std::string_view) {
  if (ctx_.runShell) ctx_.runShell("", "", 0);
  return Step::Redraw;
}

Step Screen::Help(std::string_view) {
  if (ui_.help) ui_.help(kConferenceScreenHelpTopic, "");
  return Step::Redraw;
}

// Alt+F: searches every conference of the base; reading the messages found may change
// the counts, so the list is loaded again afterwards.
Step Screen::SearchWholeBase(std::string_view) {
  const int confno = loaded_.CONFNO;
  WholeBaseSearch(ctx_);
  if (ui_.dialog.AbortFlag == -1 || !ctx_.base.IsOpen()) return Failed();
  return Reload(confno);
}

Step Screen::MarkUsed(std::string_view) {
  if (!known_ || !base::IsBoardConference(loaded_.CONFNO)) {
    core::ErrorTune(ui_);
    return Step::Next;
  }
  ConfHdrRecord used = loaded_;
  used.RECTYPE = base::kBoardConference + base::kUsedOffset;
  if (!Store(used)) return Failed();
  return Reload(used.CONFNO);
}

Step Screen::Dispatch(const std::string& pressed) {
  const std::string k = core::NormalizeEditKey(pressed);
  for (const ScreenKey& entry : Keys()) {
    if (entry.key != k) continue;
    const bool packet = ctx_.reading.source == ReadingSource::Packet;
    if ((entry.offered == Offered::BaseOnly && packet) ||
        (entry.offered == Offered::PacketOnly && !packet)) {
      return Refuse();
    }
    return (this->*entry.handler)(k);
  }
  if (k.size() == 1 && k[0] >= '!' && k[0] <= 'z') return TypeAhead(k);
  return Refuse();
}

Step Screen::Refuse() {
  core::ErrorTune(ui_);
  return Step::Next;
}

// A command that does not apply to this conference: the tune and entry 156 for a while.
Step Screen::NotAvailable() {
  core::ErrorTune(ui_);
  core::ShowMessage(ui_, core::BoxStyle::Question, ctx_.GetString(kNotAvailableEntry));
  core::Pause(ui_, kBoxTenths);
  return Step::Redraw;
}

// After Esc in the conference form, or a failure of the base it reported, the screen
// shows the list as it was. The form's report set AbortFlag; the screen stays, so it is
// put down again.
Step Screen::Unsaved(EditOutcome outcome) {
  if (outcome == EditOutcome::Failed) ui_.dialog.AbortFlag = 0;
  return Step::Redraw;
}

// A table-store failure was reported (AbortFlag is set): the screen is left.
Step Screen::Failed() {
  result_ = {ScreenExit::Leave, 0};
  return Step::Return;
}

// Loads the list again and keeps the highlight on the conference of that number when it
// is still listed.
Step Screen::Reload(int confno) {
  LoadReadingList(ctx_);
  if (ctx_.conferences.empty() || ui_.dialog.AbortFlag == -1) return Failed();
  grid_ = Grid(ctx_.conferences.size());
  const int entry = ctx_.conferences.IndexOf(confno);
  grid_.Show(entry > 0 ? entry : 1);
  return Step::Redraw;
}

void Screen::JumpTo(int entry) {
  const int before = grid_.cell();
  const int beforeFirst = grid_.EntryAt(0);
  grid_.Show(entry);
  if (grid_.EntryAt(0) != beforeFirst) {
    DrawCells();
  } else {
    DrawCell(before, false);
    DrawCell(grid_.cell(), true);
  }
  ShowConferencePanel();
  DrawSearch();
}

// Why the highlighted conference has nothing to list in the selection mode, as the
// explanation box says it; empty when it may be opened.
std::string Screen::WhyNothingToList(const ConfListEntry& listed) const {
  const bool base = ctx_.reading.source == ReadingSource::Base;
  const int confno = listed.CONFNO;
  // Replies are opened whenever there are any, deleted ones too: the list is where they
  // are brought back.
  if (confno == base::kRepliesConference && loaded_.TOTALMSGS + loaded_.DELETED >= 1) return {};
  const auto but = [&](int entry) {
    if (listed.TOTALMSGS >= 1) {
      return "...but ~" + std::to_string(listed.TOTALMSGS) + " " + ctx_.GetString(entry);
    }
    if (base && loaded_.TOTALMSGS < 1 && loaded_.DELETED >= 1) {
      return "...but ~" + std::to_string(loaded_.DELETED) + " " + ctx_.GetString(kButDeletedEntry);
    }
    return std::string();
  };
  switch (ctx_.reading.selection) {
    case SelectionMode::New:
      if (listed.NEW < 1 && (confno != base::kPersonalMailConference || listed.TOTALMSGS < 1)) {
        return ctx_.GetString(kNoNewEntry) + but(kButOldEntry);
      }
      return {};
    case SelectionMode::Old:
      if (listed.TOTALMSGS - listed.NEW < 1 && confno != base::kPersonalMailConference && base) {
        return ctx_.GetString(kNoOldEntry) + but(kButNewEntry);
      }
      return {};
    default:
      if ((base && loaded_.DELETED + loaded_.TOTALMSGS < 1) || (!base && listed.TOTALMSGS < 1)) {
        return ctx_.GetString(kNoMessagesEntry);
      }
      return {};
  }
}

// Stands the ConfHdr cursor on the record of a conference: the one of the listed kind
// (used or not) when there is one, else the first of that number.
Result<std::optional<ConfHdrRecord>> Screen::SeekRecord(int confno, int rectype) {
  auto cursor = TALVO_TRY(ConfHdr());
  TableCursor& conf = *cursor;
  std::optional<ConfHdrRecord> first;
  TALVO_TRY(conf.SeekEq({Value{std::int32_t{confno}}}));
  while (!conf.Eof()) {
    auto record = TALVO_TRY(conf.Retrieve());
    auto conference = ConfHdrRecord::FromRecord(record);
    if (!conference) return conference.error();
    if (conference->CONFNO != confno) break;
    if (conference->RECTYPE == rectype || conference->RECTYPE == rectype - base::kUsedOffset) {
      return std::optional<ConfHdrRecord>{std::move(*conference)};
    }
    if (!first) first = std::move(*conference);
    TALVO_TRY(conf.MoveNext());
  }
  if (first) {
    TALVO_TRY(conf.SeekEq({Value{std::int32_t{confno}}}));
  }
  return first;
}

// Writes a changed conference record over the one loaded.
bool Screen::Store(const ConfHdrRecord& changed) {
  auto found = SeekRecord(loaded_.CONFNO, loaded_.RECTYPE);
  Status s = found ? Status(Ok{}) : Status(found.error());
  if (s && found->has_value()) s = ctx_.base.confHdr->Update(changed.ToRecord());
  if (s) s = ctx_.base.tables->Checkpoint();
  if (!s) {
    base::ReportBaseError(ctx_, s.error());
    return false;
  }
  loaded_ = changed;
  return true;
}

const std::vector<ScreenKey>& Screen::Keys() {
  static const std::vector<ScreenKey> keys = {
      {key::Up, &Screen::Move, Offered::Always},
      {key::Down, &Screen::Move, Offered::Always},
      {key::Left, &Screen::Move, Offered::Always},
      {key::Right, &Screen::Move, Offered::Always},
      {key::PgUp, &Screen::Move, Offered::Always},
      {key::PgDn, &Screen::Move, Offered::Always},
      {key::Home, &Screen::Move, Offered::Always},
      {key::End, &Screen::Move, Offered::Always},
      {key::Enter, &Screen::Choose, Offered::Always},
      {" ", &Screen::Choose, Offered::Always},
      {key::F3, &Screen::NextMatch, Offered::Always},
      {key::Backspace, &Screen::Backspace, Offered::Always},
      {key::Esc, &Screen::Escape, Offered::Always},
      {kAltQ, &Screen::Quit, Offered::Always},
      {kAltN, &Screen::NextMode, Offered::Always},
      {kAltT, &Screen::Toggle, Offered::Always},
      {kAltG, &Screen::ReadNextNew, Offered::Always},
      {key::Ins, &Screen::AddConference, Offered::BaseOnly},
      {kAltE, &Screen::EditConference, Offered::Always},
      {key::Del, &Screen::DeleteConference, Offered::BaseOnly},
      {kAltK, &Screen::DeleteConference, Offered::BaseOnly},
      {kAltI, &Screen::ImportConference, Offered::PacketOnly},
      {kAltC, &Screen::ConfigOptions, Offered::Always},
      {key::AltD, &Screen::Shell, Offered::Always},
      {key::AltJ, &Screen::Shell, Offered::Always},
      {"?", &Screen::Help, Offered::Always},
      {key::AltH, &Screen::Help, Offered::Always},
      {key::F1, &Screen::Help, Offered::Always},
      {kAltZ, &Screen::MarkUsed, Offered::Always},
      {kAltF, &Screen::SearchWholeBase, Offered::BaseOnly},
  };
  return keys;
}

// Deleting or emptying the highlighted conference. Only a conference that holds nothing,
// not even messages marked deleted, may go: the texts of deleted messages are freed by
// the daily pass through their conference, and a conference removed before that would
// leave them in the text store for good. Any other conference is offered emptying.
Step Screen::DeleteConference(std::string_view) {
  if (!known_) return Refuse();
  const bool holdsNothing = loaded_.DELETED + loaded_.TOTALMSGS < 1;
  const bool pointerKind = loaded_.RECTYPE == base::kShownPointerConference ||
                           loaded_.RECTYPE == base::kKeptConference + base::kUsedOffset;
  if (holdsNothing && base::IsProgramConference(loaded_.CONFNO)) return NotAvailable();
  if (holdsNothing && !pointerKind) {
    const std::string answer =
        core::Ask(ui_, core::BoxStyle::Question,
                  ctx_.GetString(kDeleteConferenceEntry) + " " + Trim(loaded_.CONFNAME) + "." +
                      ctx_.GetString(kContinueEntry),
                  core::Echo::Yes);
    if (answer != "Y") return Step::Redraw;
    auto found = SeekRecord(loaded_.CONFNO, loaded_.RECTYPE);
    Status s = found ? Status(Ok{}) : Status(found.error());
    if (s && found->has_value()) s = ctx_.base.confHdr->Delete();
    if (s) s = import::ChangeConferenceCount(ctx_, -1);
    if (!s) {
      base::ReportBaseError(ctx_, s.error());
      return Failed();
    }
    // The entry stays where it is until the list is loaded again, so that the cells keep
    // their places.
    ctx_.conferences.Rename(grid_.Highlighted(), std::string(kDeletedName));
    return Step::Redraw;
  }
  if (holdsNothing) return Refuse();
  const std::string answer = core::Ask(ui_, core::BoxStyle::Question,
                                       ctx_.GetString(kEmptyConferenceEntry), core::Echo::Yes);
  if (answer != "Y") {
    core::ShowMessage(ui_, core::BoxStyle::Question, ctx_.GetString(kNothingRemovedEntry));
    core::Pause(ui_, kBoxTenths);
    return Step::Redraw;
  }
  // Emptying reloads the conference list; here that is the list of the reading screens.
  ReadingContext emptying = ctx_;
  emptying.reloadConferenceList = [this] { LoadReadingList(ctx_); };
  ConfHdrRecord emptied = loaded_;
  base::EmptyConference(emptying, emptied);
  if (ui_.dialog.AbortFlag == -1) return Failed();
  return Reload(emptied.CONFNO);
}

// Config Options: a subscription command for the board, collected in QCONFIG.TXT, and the
// conference's selection changed to match. The program's own conferences are not the
// board's: a board must never be asked to add them.
Step Screen::ConfigOptions(std::string_view) {
  if (!base::IsBoardConference(loaded_.CONFNO)) return NotAvailable();
  std::vector<std::string> lines = ConfigOptionLines(base::BoardNumber(loaded_.CONFNO));
  int width = 20;
  const std::optional<std::string> chosen = core::PickList(
      ui_, "Config Options:", static_cast<int>(lines.size()), lines, width, 0, 0, "");
  if (!chosen) return Step::Redraw;
  const std::string line = Trim(*chosen);
  if (line.empty()) return Step::Redraw;
  const std::string path = ctx_.settings.BaseDir + std::string(kSubscriptionFileName);
  const std::string existing = platform::FindFileNoCase(path).value_or(path);
  std::ofstream out(existing, std::ios::binary | std::ios::app);
  out << line << "\r\n";
  out.close();
  if (!out) {
    core::ShowMessage(ui_, core::BoxStyle::Error, "~" + existing + " cannot be written.~",
                      core::KeyWait::Yes);
    return Step::Redraw;
  }
  ConfHdrRecord changed = loaded_;
  if (ApplyConfigOption(changed, line)) {
    if (!Store(changed)) return Failed();
    return Reload(changed.CONFNO);
  }
  return Step::Redraw;
}

}  // namespace conference_parts

namespace {

using base::ConfHdrRecord;
using base::ConfListEntry;
using conference_parts::Screen;
using core::Trim;
using core::Upper;

}  // namespace

ScreenResult ConferenceScreen(ReadingContext& ctx) {
  return Screen(ctx).Run();
}

int NextEntryWithNew(const import::ConferenceList& list, int after, AfterToo afterToo) {
  const int count = list.size();
  for (int step = 1; step <= count; ++step) {
    const int n = (after + step - 1) % count + 1;
    if (n == after && afterToo == AfterToo::No) break;
    const ConfListEntry& entry = *list.At(n);
    if (entry.NEW > 0 && entry.CONFNO != base::kRepliesConference) return n;
  }
  return 0;
}

int StartEntry(const import::ConferenceList& list, std::optional<int> previousConference) {
  const int previous = previousConference ? list.IndexOf(*previousConference) : 0;
  if (previous == 0) return 1;
  for (int n = previous + 1; n <= list.size(); ++n) {
    if (list.At(n)->STATUS == '*') return n;
  }
  return 1;
}

std::int32_t CellCount(const ReadingState& state, const ConfListEntry& entry) {
  if (state.source == ReadingSource::Packet && entry.CONFNO == base::kPersonalMailConference) {
    return entry.TOTALMSGS;
  }
  switch (state.selection) {
    case SelectionMode::New:
      return entry.NEW;
    case SelectionMode::Old:
      return entry.TOTALMSGS - entry.NEW;
    default:
      return entry.TOTALMSGS;
  }
}

void LoadReadingList(ReadingContext& ctx) {
  const import::ListRequest request{
      ctx.reading.source, ctx.settings.UsedOnly ? import::UsedOnly::Yes : import::UsedOnly::No,
      ctx.reading.stagingConferences};
  import::LoadConferenceList(ctx, ctx.conferences, request);
}

std::vector<std::string> ConfigOptionLines(int confno) {
  const std::string number = core::PrintedNumber(confno);
  return {std::string(5, ' '), "Add" + number,   "Add" + number + " Yours",
          "Drop" + number,     "Reset" + number, "Reset" + number + " High-20"};
}

bool ApplyConfigOption(ConfHdrRecord& conference, std::string_view line) {
  const std::string upper = Upper(Trim(line));
  const std::string number = std::to_string(base::BoardNumber(conference.CONFNO));
  // The command's second word names the conference, by the board's number.
  const auto names = [&](std::string_view command) {
    if (!upper.starts_with(command)) return false;
    std::string_view rest = std::string_view(upper).substr(command.size());
    rest = core::TrimLeftView(rest);
    const std::string_view word = rest.substr(0, rest.find(' '));
    return word == number;
  };
  using namespace base::conference_status;
  if (names("ADD ")) {
    conference.STATUS = base::IsNameProtected(conference.STATUS) ? kSelectedNamed : kSelected;
    if (conference.RECTYPE < base::kUsedOffset) conference.RECTYPE += base::kUsedOffset;
    return true;
  }
  if (names("DROP ")) {
    conference.STATUS = base::IsNameProtected(conference.STATUS) ? kNamed : kPlain;
    if (conference.TOTALMSGS < 1 && conference.RECTYPE > base::kUsedOffset) {
      conference.RECTYPE -= base::kUsedOffset;
    }
    return true;
  }
  return false;
}

}  // namespace talvo::reading
