// The message list's screen, shared by the files it is cut into: message_list.cpp (the
// commands, the key table and the choice of the index a list walks), list_paging.cpp
// (opening the tables and paging through them with one cursor) and list_drawing.cpp (the
// frame, the lines and the filter's bar). Private to the reading folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/toolkit.h"
#include "platform/table_store.h"
#include "reading/list_filter.h"
#include "reading/list_walker.h"
#include "reading/listed_fields.h"
#include "reading/message_commands.h"
#include "reading/message_list.h"
#include "reading/reading_context.h"

namespace talvo::reading::list_screen {

using base::MainHdrRecord;
using platform::TableCursor;

// The first column of a line's text: the 77 characters after the two marks.
inline constexpr int kLineColumn = 3;
// The filter's bar, below the page; the longest text the filter takes.
inline constexpr int kFilterRow = kFirstListRow + kListPageRows;
inline constexpr std::size_t kFilterWidth = 40;

// One line of the list.
using Line = ListedMessage;

// What a command asks of the list afterwards.
enum class Next {
  Nothing,    // the bar moved or nothing changed: the page is drawn again
  Screen,     // a dialog covered the screen: frame and page are drawn again
  Rebuild,    // records or counts changed: the list is taken again where it was
  FromStart,  // the list is taken again from its start
  Leave,      // back to the conference screen
};

class ListScreen {
 public:
  ListScreen(ReadingContext& ctx, int entry) : ctx_(ctx), ui_(ctx.ui) {
    listed_.entry = entry;
    listed_.source = ctx.reading.source;
  }

  void Run(ListStart start);

 private:
  // A key of the list: bound to a move of the list's own, or to a message command.
  using Binding = KeyBinding<ListScreen, Next>;

  // Opening and positioning.
  bool Open();
  Status OpenTables();
  bool Start(Next how);
  Result<bool> Refill(Next how);

  // Walking the table.
  Result<Take> TakeCurrent(Line& line) { return reading::TakeCurrent(list_, line); }
  Result<std::optional<Line>> Step(bool forward) { return reading::Step(list_, forward); }
  Status SeekOnto(const Line& line) { return reading::SeekOnto(list_, line); }
  Result<std::vector<Line>> FromStart(int n);
  Result<std::vector<Line>> LinesAfter(const Line& line, std::int32_t position, int n);
  Result<std::vector<Line>> LinesBefore(const Line& line, int n);

  // Drawing.
  int PageRows() const { return std::clamp<std::int32_t>(list_.count, 1, kListPageRows); }
  void DrawScreen();
  void DrawCommandBar();
  void DrawFrame();
  void DrawClock();
  void DrawPage();
  void DrawLine(int i);
  std::string LineText(const Line& line) const;
  std::string ConferenceText(int confno, int width) const;

  // Keys.
  bool Failed(const Error& error);
  Next Fail(const Error& error) {
    Failed(error);
    return Next::Leave;
  }
  void Highlighted();
  Next Up();
  Next Down();
  Next PageUp();
  Next PageDown();
  Next Home();
  Next End();
  Next Read();
  Next More();
  Next OpenFilter();
  Next FilterKey(const std::string& pressed);
  Next Refilter(std::string text);
  void DrawFilterBar();
  Next Perform(MessageCommand command);
  Next Dispatch(const std::string& pressed);

  ReadingContext& ctx_;
  core::Ui& ui_;
  // The listed conference, the tables and the list state, which the reader borrows.
  ListedConference listed_;
  ListState& list_ = listed_.list;

  std::optional<platform::TablesFile> staging_;
  std::optional<TableCursor> listCursor_;
  // The whole fields the lines show; declared after the tables, so closed before them.
  mutable ListedFields fieldsOf_{listed_};
  std::optional<TableCursor> messageCursor_;  // the messages by MessIndex

  std::vector<Line> page_;
  std::int32_t top_ = 0;  // position of page_[0] from the list's start
  int bar_ = 0;
  bool failed_ = false;

  // The filter the list is narrowed by, and whether its text is being typed.
  ListFilter filter_;
  bool typing_ = false;
  int filterCursor_ = 1;
  // How many messages the list holds without the filter.
  std::int32_t unfiltered_ = 0;
  // The line the commands that need none are given while nothing matches the filter.
  Line noLine_;
};

}  // namespace talvo::reading::list_screen
