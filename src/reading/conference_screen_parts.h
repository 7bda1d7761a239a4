// The conference screen, shared by the files it is cut into: conference_screen.cpp (the
// key table, the commands and the loop), conference_drawing.cpp (the bars, the cells and
// the panel) and conference_grid.h (which entries the cells show). Private to the reading
// folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/table_store.h"
#include "reading/conference_form.h"
#include "reading/conference_grid.h"
#include "reading/conference_screen.h"
#include "reading/reading_context.h"

namespace talvo::reading::conference_parts {

using base::ConfHdrRecord;
using base::ConfListEntry;
using platform::TableCursor;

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

  ScreenResult Run();

  Step Move(std::string_view k);

  Step Choose(std::string_view);

  Step TypeAhead(std::string_view k);

  Step NextMatch(std::string_view);

  Step Backspace(std::string_view);

  Step Escape(std::string_view);

  Step Quit(std::string_view);

  Step NextMode(std::string_view);

  // Alt+G: the next conference with new messages after the highlighted one, read from
  // its first new message at once. Reading new messages is what this is for, so the
  // selection becomes New.
  Step ReadNextNew(std::string_view);

  Step Toggle(std::string_view);

  Step AddConference(std::string_view);

  Step EditConference(std::string_view);

  Step DeleteConference(std::string_view);
  Step ConfigOptions(std::string_view);

  Step ImportConference(std::string_view);

  Step Shell(std::string_view);

  Step Help(std::string_view);

  // Alt+F: searches every conference of the base; reading the messages found may change
  // the counts, so the list is loaded again afterwards.
  Step SearchWholeBase(std::string_view);

  Step MarkUsed(std::string_view);

 private:
  static const std::vector<ScreenKey>& Keys();

  Step Dispatch(const std::string& pressed);

  Step Refuse();

  // A command that does not apply to this conference: the tune and entry 156 for a while.
  Step NotAvailable();

  // After Esc in the conference form, or a failure of the base it reported, the screen
  // shows the list as it was. The form's report set AbortFlag; the screen stays, so it is
  // put down again.
  Step Unsaved(EditOutcome outcome);

  // A table-store failure was reported (AbortFlag is set): the screen is left.
  Step Failed();

  // Loads the list again and keeps the highlight on the conference of that number when it
  // is still listed.
  Step Reload(int confno);

  void JumpTo(int entry);

  // Why the highlighted conference has nothing to list in the selection mode, as the
  // explanation box says it; empty when it may be opened.
  std::string WhyNothingToList(const ConfListEntry& listed) const;

  // ---- The ConfHdr record of the panel

  Result<TableCursor*> ConfHdr() { return import::ConfHdrCursor(ctx_); }

  // Stands the ConfHdr cursor on the record of a conference: the one of the listed kind
  // (used or not) when there is one, else the first of that number.
  Result<std::optional<ConfHdrRecord>> SeekRecord(int confno, int rectype);

  // Writes a changed conference record over the one loaded.
  bool Store(const ConfHdrRecord& changed);

  // Fills the panel for the highlighted entry and loads its ConfHdr record, which the
  // commands of the screen then work on.
  void ShowConferencePanel();

  // ---- Drawing

  int PanelBack() const;
  int BarBack() const;
  int BarWhite() const;
  int BarAccent() const;

  void DrawAll();

  void DrawTopBar();

  void DrawBottomBar();

  void ClearCells();

  void DrawCells();

  void DrawCell(int cell, bool highlighted);

  void DrawSearch();

  void DrawPanelFrame();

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

}  // namespace talvo::reading::conference_parts
