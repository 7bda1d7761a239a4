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
  Step ReadNextNew(std::string_view);
  Step Toggle(std::string_view);
  Step AddConference(std::string_view);
  Step EditConference(std::string_view);
  Step DeleteConference(std::string_view);
  Step ConfigOptions(std::string_view);
  Step ImportConference(std::string_view);
  Step Shell(std::string_view);
  Step Help(std::string_view);
  Step SearchWholeBase(std::string_view);
  Step MarkUsed(std::string_view);

 private:
  static const std::vector<ScreenKey>& Keys();
  Step Dispatch(const std::string& pressed);
  Step Refuse();
  Step NotAvailable();
  Step Unsaved(EditOutcome outcome);
  Step Failed();
  Step Reload(int confno);
  void JumpTo(int entry);
  std::string WhyNothingToList(const ConfListEntry& listed) const;

  // ---- The ConfHdr record of the panel

  Result<TableCursor*> ConfHdr() { return import::ConfHdrCursor(ctx_); }

  Result<std::optional<ConfHdrRecord>> SeekRecord(int confno, int rectype);
  bool Store(const ConfHdrRecord& changed);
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
