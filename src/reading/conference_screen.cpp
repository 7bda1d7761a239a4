// The conference screen: the grid of conference cells (static up to 45 entries, scrolling
// around beyond), the panel, the two command bars, type-ahead, and the conference
// commands, each key sent to its handler through one table.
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
#include "reading/search_results.h"

namespace talvo::reading {
namespace {

using namespace std::string_view_literals;
using base::ConfHdrRecord;
using base::ConfListEntry;
using core::PadOrCut;
using core::Trim;
using core::Upper;
using platform::TableCursor;
using platform::Value;

namespace key = platform::key;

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

constexpr int kWhite = 15;
constexpr int kBlack = 0;
constexpr int kGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kRed = 4;
constexpr int kMagenta = 5;

// The "»" of the PC character set: the new-mail marker of a cell.
constexpr char kNewMailMarker = '\xAF';
constexpr char kDoubleHorizontal = '\xCD';

// Where the rows of the screen lie.
constexpr int kTopBarRow = 1;
constexpr int kTitleRow = 2;
constexpr int kRuleRow = 3;
constexpr int kTotalsRow = 19;
constexpr int kSearchColumn = 33;
constexpr int kSearchWidth = 22;  // up to the "Total Messages:" label
// The panel's name, from column 9 up to the blank before the "Expiry:" label.
constexpr std::size_t kPanelNameWidth = 28;
constexpr int kTotalsColumn = 56;
constexpr int kPanelTop = 20;
constexpr int kPanelHeight = 4;
constexpr int kBottomBarRow = 25;
constexpr int kModeColumn = 72;

// The explanation and refusal boxes stay this many tenths of a second (or until a key).
constexpr int kBoxTenths = 19;

// The name a deleted conference keeps in the list until the list is loaded again.
constexpr std::string_view kDeletedName = "** DELETED **";

// A number right-aligned in width columns; a wider one is shown whole.
std::string Field(std::int64_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// A number with thousands separated by commas, right-aligned in width columns.
std::string GroupedField(std::int64_t n, std::size_t width) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (n < 0) out.insert(0, "-");
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}

// The column where the cells of grid column g (0-based) start.
constexpr int CellColumn(int g) {
  return 2 + 26 * g;
}

// ---------------------------------------------------------------------------------------
// The grid

// Which entries the cells show and which cell is highlighted. Up to kGridCells entries the
// grid is static: entry n sits in cell n − 1. A longer list scrolls around: the cells show
// the entries from first_ on, and the entry after the last is the first again.
class Grid {
 public:
  explicit Grid(int count) : count_(count) {}

  bool Circular() const { return count_ > kGridCells; }
  int Columns() const { return Circular() ? kGridColumns : (count_ + kGridRows - 1) / kGridRows; }
  int cell() const { return cell_; }
  // The entry a cell shows, 0 for an empty cell.
  int EntryAt(int cell) const {
    if (Circular()) return Wrap(first_ + cell);
    return cell < count_ ? cell + 1 : 0;
  }
  int Highlighted() const { return EntryAt(cell_); }

  // Puts the highlight on an entry: in a scrolling grid the view stays when the entry is
  // in it, otherwise the entry becomes the top-left cell.
  void Show(int entry) {
    entry = std::clamp(entry, 1, std::max(count_, 1));
    if (!Circular()) {
      cell_ = entry - 1;
      return;
    }
    const int offset = ((entry - first_) % count_ + count_) % count_;
    if (offset < kGridCells) {
      cell_ = offset;
    } else {
      first_ = entry;
      cell_ = 0;
    }
  }

  // Moves for a cursor key; true when the key is a move. whole is set when the view
  // shifted, so that every cell is drawn again.
  bool Move(std::string_view k, bool& whole) {
    whole = false;
    if (Circular()) return MoveCircular(k, whole);
    const int h = Highlighted();
    const int row = cell_ % kGridRows;
    int target = h;
    if (k == key::Up) {
      target = h > 1 ? h - 1 : count_;
    } else if (k == key::Down) {
      target = h < count_ ? h + 1 : 1;
    } else if (k == key::Left) {
      if (h - kGridRows >= 1) {
        target = h - kGridRows;
      } else {
        // Round to the last column that has an entry on this row.
        for (int g = Columns() - 1; g >= 0; --g) {
          if (g * kGridRows + row + 1 <= count_) {
            target = g * kGridRows + row + 1;
            break;
          }
        }
      }
    } else if (k == key::Right) {
      target = h + kGridRows <= count_ ? h + kGridRows : row + 1;
    } else if (k == key::PgDn || k == key::End) {
      target = count_;
    } else if (k == key::PgUp || k == key::Home) {
      target = 1;
    } else {
      return false;
    }
    cell_ = target - 1;
    return true;
  }

 private:
  int Wrap(int entry) const { return ((entry - 1) % count_ + count_) % count_ + 1; }

  bool MoveCircular(std::string_view k, bool& whole) {
    const auto shift = [&](int by) {
      first_ = Wrap(first_ + by);
      whole = true;
    };
    const int column = cell_ / kGridRows;
    if (k == key::Up) {
      cell_ == 0 ? shift(-1) : void(--cell_);
    } else if (k == key::Down) {
      cell_ == kGridCells - 1 ? shift(1) : void(++cell_);
    } else if (k == key::Left) {
      column == 0 ? shift(-kGridRows) : void(cell_ -= kGridRows);
    } else if (k == key::Right) {
      column == kGridColumns - 1 ? shift(kGridRows) : void(cell_ += kGridRows);
    } else if (k == key::PgUp) {
      shift(-kGridCells);
    } else if (k == key::PgDn) {
      shift(kGridCells);
    } else if (k == key::Home) {
      first_ = 1;
      cell_ = 0;
      whole = true;
    } else if (k == key::End) {
      first_ = count_ - kGridCells + 1;
      cell_ = kGridCells - 1;
      whole = true;
    } else {
      return false;
    }
    return true;
  }

  int count_;
  int first_ = 1;
  int cell_ = 0;
};

// ---------------------------------------------------------------------------------------
// The screen

// What a key handler asks of the key loop.
enum class Step { Next, Redraw, Return };

class Screen;
using Handler = Step (Screen::*)(std::string_view key);

// Which reading source a command is offered for; in the other the key is refused.
enum class Offered { Always, BaseOnly, PacketOnly };

struct ScreenKey {
  std::string_view key;
  Handler handler;
  Offered offered;
};

class Screen {
 public:
  explicit Screen(ReadingContext& ctx)
      : ctx_(ctx), ui_(ctx.ui), screen_(ctx.ui.screen()), grid_(ctx.conferences.size()) {}

  ScreenResult Run() {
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

  Step Move(std::string_view k) {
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

  Step Choose(std::string_view) {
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

  Step TypeAhead(std::string_view k) {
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

  Step NextMatch(std::string_view) {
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

  Step Backspace(std::string_view) {
    if (search_.empty()) {
      core::ErrorTune(ui_);
      return Step::Next;
    }
    search_.pop_back();
    occurrence_ = 1;
    DrawSearch();
    return Step::Next;
  }

  Step Escape(std::string_view) {
    if (!search_.empty()) {
      search_.clear();
      occurrence_ = 1;
      DrawSearch();
      return Step::Next;
    }
    return Quit({});
  }

  Step Quit(std::string_view) {
    result_ = {ScreenExit::Leave, 0};
    return Step::Return;
  }

  Step NextMode(std::string_view) {
    CycleSelectionMode(ctx_.reading);
    return Step::Redraw;
  }

  // Alt+G: the next conference with new messages after the highlighted one, read from
  // its first new message at once. Reading new messages is what this is for, so the
  // selection becomes New.
  Step ReadNextNew(std::string_view) {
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

  Step Toggle(std::string_view) {
    result_ = {ScreenExit::Toggle, 0};
    return Step::Return;
  }

  Step AddConference(std::string_view) {
    ConfHdrRecord added;
    const EditOutcome outcome = reading::EditConference(ctx_, added, EditMode::Add);
    if (outcome != EditOutcome::Saved) return Unsaved(outcome);
    return Reload(added.CONFNO);
  }

  Step EditConference(std::string_view) {
    // A conference the table does not hold (or no longer holds) has nothing to edit.
    if (!known_) return Refuse();
    ConfHdrRecord edited = loaded_;
    const EditOutcome outcome = reading::EditConference(ctx_, edited, EditMode::Edit);
    if (outcome != EditOutcome::Saved) return Unsaved(outcome);
    return Reload(edited.CONFNO);
  }

  Step DeleteConference(std::string_view);
  Step ConfigOptions(std::string_view);

  Step ImportConference(std::string_view) {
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

  Step Shell(std::string_view) {
    if (ctx_.runShell) ctx_.runShell("", "", 0);
    return Step::Redraw;
  }

  Step Help(std::string_view) {
    if (ui_.help) ui_.help(kConferenceScreenHelpTopic, "");
    return Step::Redraw;
  }

  // Alt+F: searches every conference of the base; reading the messages found may change
  // the counts, so the list is loaded again afterwards.
  Step SearchWholeBase(std::string_view) {
    const int confno = loaded_.CONFNO;
    WholeBaseSearch(ctx_);
    if (ui_.dialog.AbortFlag == -1 || !ctx_.base.IsOpen()) return Failed();
    return Reload(confno);
  }

  Step MarkUsed(std::string_view) {
    if (!known_ || !base::IsBoardConference(loaded_.CONFNO)) {
      core::ErrorTune(ui_);
      return Step::Next;
    }
    ConfHdrRecord used = loaded_;
    used.RECTYPE = base::kBoardConference + base::kUsedOffset;
    if (!Store(used)) return Failed();
    return Reload(used.CONFNO);
  }

 private:
  static const std::vector<ScreenKey>& Keys();

  Step Dispatch(const std::string& pressed) {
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

  Step Refuse() {
    core::ErrorTune(ui_);
    return Step::Next;
  }

  // A command that does not apply to this conference: the tune and entry 156 for a while.
  Step NotAvailable() {
    core::ErrorTune(ui_);
    core::ShowMessage(ui_, core::BoxStyle::Question, ctx_.GetString(kNotAvailableEntry));
    core::Pause(ui_, kBoxTenths);
    return Step::Redraw;
  }

  // After Esc in the conference form, or a failure of the base it reported, the screen
  // shows the list as it was. The form's report set AbortFlag; the screen stays, so it is
  // put down again.
  Step Unsaved(EditOutcome outcome) {
    if (outcome == EditOutcome::Failed) ui_.dialog.AbortFlag = 0;
    return Step::Redraw;
  }

  // A table-store failure was reported (AbortFlag is set): the screen is left.
  Step Failed() {
    result_ = {ScreenExit::Leave, 0};
    return Step::Return;
  }

  // Loads the list again and keeps the highlight on the conference of that number when it
  // is still listed.
  Step Reload(int confno) {
    LoadReadingList(ctx_);
    if (ctx_.conferences.empty() || ui_.dialog.AbortFlag == -1) return Failed();
    grid_ = Grid(ctx_.conferences.size());
    const int entry = ctx_.conferences.IndexOf(confno);
    grid_.Show(entry > 0 ? entry : 1);
    return Step::Redraw;
  }

  void JumpTo(int entry) {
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
  std::string WhyNothingToList(const ConfListEntry& listed) const {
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
        return "...but ~" + std::to_string(loaded_.DELETED) + " " +
               ctx_.GetString(kButDeletedEntry);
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

  // ---- The ConfHdr record of the panel

  Result<TableCursor*> ConfHdr() { return import::ConfHdrCursor(ctx_); }

  // Stands the ConfHdr cursor on the record of a conference: the one of the listed kind
  // (used or not) when there is one, else the first of that number.
  Result<std::optional<ConfHdrRecord>> SeekRecord(int confno, int rectype) {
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
  bool Store(const ConfHdrRecord& changed) {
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

  // Fills the panel for the highlighted entry and loads its ConfHdr record, which the
  // commands of the screen then work on.
  void ShowConferencePanel() {
    const ConfListEntry& listed = *ctx_.conferences.At(grid_.Highlighted());
    auto found = SeekRecord(listed.CONFNO, listed.RECTYPE);
    known_ = found && found->has_value();
    if (known_) {
      loaded_ = **found;
    } else {
      if (!found) base::ReportBaseError(ctx_, found.error());
      loaded_ = ConfHdrRecord{};
      loaded_.CONFNO = listed.CONFNO;
      loaded_.CONFNAME = "Unknown";
    }
    const bool mono = ui_.palette.MonoDisplay;
    screen_.SetColor(mono ? kGrey : ui_.palette.AccentFore, PanelBack());
    const auto blankOr = [&](const std::string& text) {
      return known_ ? text : std::string(text.size(), ' ');
    };
    const int rectype = loaded_.RECTYPE;
    const bool privateConference =
        known_ && (rectype == 3 || rectype == 4 || rectype == 8 || rectype == 9);
    // The name has the room up to the "Expiry:" label, less the private mark; a name
    // longer than that shows as the grid shows it.
    const std::string mark = privateConference ? " " + ctx_.GetString(kPrivateEntry) : "";
    const std::size_t room = kPanelNameWidth - std::min(mark.size(), kPanelNameWidth - 13);
    const std::string name =
        known_ && platform::CompareTexts(loaded_.CONFNAME, listed.CONFNAME) == 0
            ? ctx_.conferences.ShownName(grid_.Highlighted(), room)
            : core::TrimRight(loaded_.CONFNAME);
    screen_.Print(22, 9, PadOrCut(PadOrCut(name, room) + mark, kPanelNameWidth));
    screen_.Print(21, 73, blankOr(Field(loaded_.TOTALMSGS, 5)));
    screen_.Print(22, 49, blankOr(Field(loaded_.DAYSTOEXPIRY, 3) + " Days"));
    screen_.Print(21, 10, blankOr(Field(loaded_.NEW, 4)));
    screen_.Print(21, 48, blankOr(Field(loaded_.ARCHIVED, 4)));
    screen_.Print(22, 74, blankOr(Field(loaded_.DELETED, 4)));
    screen_.Print(23, 13, PadOrCut(known_ ? loaded_.COMMENTS : "", base::kCommentsWidth));
    std::string selected(13, ' ');
    if (known_ && loaded_.CONFNO < base::kPersonalMailConference) {
      selected = base::IsSelected(loaded_.STATUS) ? " Selected    " : " Not Selected";
    }
    screen_.Print(23, 55, selected);
  }

  // ---- Drawing

  int PanelBack() const { return ui_.palette.MonoDisplay ? kBlack : kMagenta; }
  int BarBack() const {
    if (ui_.palette.MonoDisplay) return kBlack;
    return ctx_.reading.source == ReadingSource::Base ? kRed : ui_.palette.BaseBack;
  }
  int BarWhite() const { return ui_.palette.MonoDisplay ? kGrey : kWhite; }
  int BarAccent() const { return ui_.palette.MonoDisplay ? kGrey : ui_.palette.AccentFore; }

  void DrawAll() {
    screen_.SetWindow(1, platform::Screen::kRows);
    screen_.ShowCursor(false);
    DrawTopBar();
    DrawBottomBar();
    screen_.SetColor(kWhite, ui_.palette.BoxBack);
    screen_.ClearRows(kTitleRow, kTotalsRow);
    const std::string title = " " + ctx_.GetString(kColumnTitleEntry);
    const std::string rule = " " + std::string(24, kDoubleHorizontal);
    for (int g = 0; g < grid_.Columns(); ++g) {
      core::PrintClipped(screen_, kTitleRow, 26 * (g + 1) - 25, title);
      core::PrintClipped(screen_, kRuleRow, 26 * (g + 1) - 25, rule);
    }
    DrawCells();
    screen_.SetColor(kWhite, ui_.palette.BoxBack);
    screen_.Print(kTotalsRow, kTotalsColumn, "Total Messages:");
    screen_.SetFore(ui_.palette.BaseBack);
    screen_.Print(GroupedField(ctx_.conferences.GrandTotal(), 7));
    DrawSearch();
    DrawPanelFrame();
    ShowConferencePanel();
  }

  void DrawTopBar() {
    const bool packet = ctx_.reading.source == ReadingSource::Packet;
    screen_.SetColor(BarWhite(), BarBack());
    screen_.ClearRows(kTopBarRow, kTopBarRow);
    screen_.Print(kTopBarRow, 2, "ESC INS DEL   Alt+ ");
    struct Command {
      std::string_view letter;
      std::string_view rest;
      Offered offered;
    };
    static constexpr Command kCommands[] = {
        {"I", "mport ", Offered::PacketOnly}, {"C", "onfig ", Offered::Always},
        {"D", "os ", Offered::Always},        {"E", "dit ", Offered::Always},
        {"K", "ill ", Offered::BaseOnly},     {"T", "oggle-Display ", Offered::Always},
        {"N", "ew ", Offered::Always},        {"Q", "uit ", Offered::Always},
    };
    for (const Command& command : kCommands) {
      if ((command.offered == Offered::PacketOnly && !packet) ||
          (command.offered == Offered::BaseOnly && packet)) {
        continue;
      }
      screen_.SetFore(BarWhite());
      screen_.Print(command.letter);
      screen_.SetFore(BarAccent());
      screen_.Print(command.rest);
    }
    screen_.SetFore(BarWhite());
    core::PrintClipped(screen_, kTopBarRow, kModeColumn, "(" + ctx_.reading.modeLabel + ")");
  }

  void DrawBottomBar() {
    screen_.SetColor(BarAccent(), BarBack());
    screen_.ClearRows(kBottomBarRow, kBottomBarRow);
    core::PrintClipped(screen_, kBottomBarRow, 1, " " + ctx_.GetString(kChooseWithEntry));
    const int col = screen_.CursorCol();
    screen_.SetFore(BarWhite());
    core::PrintClipped(screen_, kBottomBarRow, col, "\x1b \x1a \x19 \x18");
    screen_.SetFore(BarAccent());
    core::PrintClipped(screen_, kBottomBarRow, col + 7, " followed by ");
    screen_.SetFore(BarWhite());
    core::PrintClipped(screen_, kBottomBarRow, col + 20, "<ENTER>");
  }

  void ClearCells() {
    screen_.SetColor(kWhite, ui_.palette.BoxBack);
    screen_.ClearRows(kFirstCellRow, kFirstCellRow + kGridRows - 1);
  }

  void DrawCells() {
    for (int cell = 0; cell < grid_.Columns() * kGridRows; ++cell) {
      DrawCell(cell, cell == grid_.cell());
    }
  }

  void DrawCell(int cell, bool highlighted) {
    const int entry = grid_.EntryAt(cell);
    const int row = kFirstCellRow + cell % kGridRows;
    const int col = CellColumn(cell / kGridRows);
    const int back = highlighted ? PanelBack() : ui_.palette.BoxBack;
    screen_.SetColor(kWhite, back);
    if (entry == 0) {
      screen_.Print(row, col, std::string(24, ' '));
      return;
    }
    const ConfListEntry& listed = *ctx_.conferences.At(entry);
    screen_.Print(row, col, Field(base::BoardNumber(listed.CONFNO), 5));
    screen_.SetFore(kLightGreen);
    screen_.Print(listed.STATUS == '*' ? std::string(1, kNewMailMarker) : std::string(" "));
    screen_.SetFore(highlighted ? ui_.palette.AccentFore : ui_.palette.BaseBack);
    screen_.Print(PadOrCut(ctx_.conferences.GridName(entry), import::kGridNameWidth) +
                  Field(CellCount(ctx_.reading, listed), 5));
  }

  void DrawSearch() {
    screen_.SetColor(kWhite, ui_.palette.BoxBack);
    screen_.Print(kTotalsRow, kSearchColumn, std::string(kSearchWidth, ' '));
    if (search_.empty()) return;
    screen_.SetColor(kBlack, kGrey);
    core::PrintClipped(screen_, kTotalsRow, kSearchColumn,
                       " " + search_.substr(0, kSearchWidth - 2) + " ");
  }

  void DrawPanelFrame() {
    const int back = PanelBack();
    screen_.SetColor(kWhite, back);
    screen_.ClearRows(kPanelTop, kPanelTop + kPanelHeight);
    core::DrawFrame(ui_, kPanelTop, kPanelHeight, 0, 82, kWhite, back);
    screen_.SetWindow(1, platform::Screen::kRows);
    screen_.SetColor(kWhite, back);
    if (ctx_.reading.source == ReadingSource::Packet) {
      screen_.Print(kPanelTop, 3, ctx_.GetString(kPacketReadingEntry));
    }
    screen_.Print(kPanelTop, 54, "Total Conferences: " + Field(ctx_.base.master.NOCONFS, 5));
    screen_.Print(21, 3, "Unread:");
    screen_.Print(21, 38, "Archived: ");
    screen_.Print(21, 57, "Total Messages:");
    screen_.Print(22, 3, "Name:");
    screen_.Print(22, 38, "Expiry:");
    screen_.Print(22, 64, "Deleted:");
    screen_.Print(23, 3, "Comments: ");
  }

  ReadingContext& ctx_;
  core::Ui& ui_;
  platform::Screen& screen_;
  Grid grid_;
  std::string search_;
  int occurrence_ = 1;
  ConfHdrRecord loaded_;
  bool known_ = false;
  ScreenResult result_;
};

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
