// The message list: choosing the index and the key a list starts from, paging through the
// table with one cursor (a page of at most 21 lines is all the list keeps), the frame and
// the lines, and the key table of its commands.
#include "reading/message_list.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/open_base.h"
#include "base/table_access.h"
#include "core/edit_keys.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_filter.h"
#include "reading/list_walker.h"
#include "reading/listed_fields.h"
#include "reading/message_commands.h"
#include "reading/message_reader.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {
namespace {

using base::AltHdrRecord;
using base::ConfHdrRecord;
using base::MainHdrRecord;
using platform::TableCursor;
using platform::Value;
namespace key = platform::key;

// ---------------------------------------------------------------------------------------
// Layout

constexpr int kBarRow = 1;
constexpr int kHeadingRow = 2;
constexpr int kRuleRow = 3;
// The first column the heading row leaves to the conference's tag: right of "From" (or of
// the replies' heading there) and a blank.
constexpr int kTagFirstColumn = 61;
constexpr int kModeColumn = 72;
constexpr int kClockColumn = 72;
constexpr int kLineColumn = 3;  // the 77 characters after the two marks
constexpr int kLineWidth = 77;
constexpr int kNumberAndSubject = 31;    // columns 3–33
constexpr int kToWidth = 20;             // columns 35–54
constexpr int kFromWidth = 24;           // columns 56–79
constexpr int kOwnConferenceWidth = 21;  // columns 34–54 in personal mail
constexpr int kMinNumberWidth = 6;
// The filter's bar, below the page; the longest text the filter takes.
constexpr int kFilterRow = kFirstListRow + kListPageRows;
constexpr std::size_t kFilterWidth = 40;

constexpr int kWhite = 15;
constexpr int kGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;

constexpr char kNewMark = '\xAF';   // »
constexpr char kKeptMark = '\xEC';  // ∞
constexpr char kDeletedMark = 'x';
constexpr char kRepliedMark = 'R';
constexpr char kSentMark = '\x9E';  // ₧
constexpr char kHeldMark = 'h';
constexpr char kDoubleRule = '\xCD';  // ═
constexpr char kTagSide = '\xB3';     // │
constexpr char kTagFoot = '\xCF';     // ╧
constexpr char kRuleCorner = '\xBE';  // ╛

constexpr std::string_view kYou = "*** You ***";

// ---------------------------------------------------------------------------------------
// Keys

using base::table_access::Key;

bool IsStatusIndex(std::string_view index) {
  return core::EqualNoCase(index, base::kSjStIndex) || core::EqualNoCase(index, base::kFrStIndex) ||
         core::EqualNoCase(index, base::kToStIndex);
}

// One line of the list.
using Line = ListedMessage;

// ---------------------------------------------------------------------------------------
// The list screen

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

// ---------------------------------------------------------------------------------------
// Opening

bool ListScreen::Failed(const Error& error) {
  base::ReportBaseError(ctx_, error);
  failed_ = true;
  return false;
}

Status ListScreen::OpenTables() {
  if (listed_.ReadsPacketTables()) {
    auto staging = platform::TablesFile::Open(base::StagingTablesPath(ctx_.settings),
                                              base::StagingSchema(), platform::OpenCheck::None);
    if (!staging) return staging.error();
    staging_.emplace(std::move(*staging));
    listed_.tables = &*staging_;
  } else {
    if (!ctx_.base.IsOpen()) return Error::Store(platform::kStoreClosed, "the base is not open");
    listed_.tables = &*ctx_.base.tables;
  }
  const std::string_view messages = listed_.ReadsPacketTables() ? base::kQWKHdr : base::kMainHdr;
  const std::string_view pointers = listed_.ReadsPacketTables() ? base::kQWKAltHdr : base::kAltHdr;
  auto message = TALVO_TRY(listed_.tables->OpenTable(messages, MainHdrRecord::Columns()));
  if (Status s = message.SetIndex(base::kMessIndex); !s) return s;
  messageCursor_.emplace(std::move(message));
  auto walked = listed_.IsPersonal()
                    ? listed_.tables->OpenTable(pointers, AltHdrRecord::Columns())
                    : listed_.tables->OpenTable(messages, MainHdrRecord::Columns());
  if (!walked) return walked.error();
  listCursor_.emplace(std::move(*walked));
  list_.listCursor = &*listCursor_;
  list_.messageCursor = &*messageCursor_;
  return Ok{};
}

bool ListScreen::Open() {
  const base::ConfListEntry* e = ctx_.conferences.At(listed_.entry);
  if (e == nullptr) return false;
  listed_.conference = *e;
  if (Status s = ReadListedConference(ctx_, listed_); !s) return Failed(s.error());
  if (Status s = OpenTables(); !s) return Failed(s.error());
  return true;
}

// Takes the list from its start, or again where it was.
bool ListScreen::Start(Next how) {
  auto filled = Refill(how);
  if (!filled) return Failed(filled.error());
  return *filled;
}

Result<bool> ListScreen::Refill(Next how) {
  TALVO_TRY(ReadListedConference(ctx_, listed_));
  const ListCounts counts{listed_.conference.NEW, listed_.conference.TOTALMSGS,
                          listed_.record.TOTALMSGS, listed_.record.DELETED};
  ChooseListIndex(list_, listed_.conference.CONFNO, ctx_.reading.selection, ctx_.reading.source,
                  ctx_.reading.sortField, counts);
  list_.listCursor = &*listCursor_;
  list_.messageCursor = &*messageCursor_;
  if (IsThreadOrder(ctx_.reading.sortField)) {
    TALVO_TRY(UseThreadOrder(listed_));
  }
  if (list_.count < 1) return false;
  unfiltered_ = list_.count;
  list_.filter = &filter_;
  if (filter_.Active()) {
    // The filter is found again for the list as it is now: a command may have changed
    // the messages, the mode or the order.
    TALVO_TRY(filter_.Find(listed_, fieldsOf_));
    list_.count = filter_.Count();
    if (list_.count < 1) {
      // Nothing matches: the list stays, empty, until the filter is widened or cleared.
      page_.clear();
      top_ = 0;
      bar_ = 0;
      return true;
    }
  }

  std::optional<Line> anchor;
  std::optional<Line> highlighted;
  if (how == Next::Rebuild && !page_.empty()) {
    anchor = page_.front();
    highlighted = page_[static_cast<std::size_t>(bar_)];
  }
  const int rows = PageRows();
  std::vector<Line> lines;
  if (anchor && list_.count > rows) {
    // Again from the record the page started with (or the one after it, when it has gone),
    // filled up from before it near the list's end.
    top_ = std::min(top_, list_.count - 1);
    TALVO_TRY(SeekOnto(*anchor));
    Line line;
    auto taken = TALVO_TRY(TakeCurrent(line));
    if (taken == Take::Mine) {
      lines.push_back(line);
      auto more = TALVO_TRY(LinesAfter(line, top_, rows - 1));
      lines.insert(lines.end(), more.begin(), more.end());
    }
    if (!lines.empty() && static_cast<int>(lines.size()) < rows) {
      auto before = TALVO_TRY(LinesBefore(lines.front(), rows - static_cast<int>(lines.size())));
      top_ = std::max(0, top_ - static_cast<std::int32_t>(before.size()));
      lines.insert(lines.begin(), before.begin(), before.end());
    }
  }
  if (lines.empty()) {
    auto first = TALVO_TRY(FromStart(rows));
    lines = std::move(first);
    top_ = 0;
  }
  if (lines.empty() && !filter_.Active()) return false;
  page_ = std::move(lines);
  if (page_.empty()) {
    bar_ = 0;
    return true;
  }
  bar_ = std::clamp(how == Next::Rebuild ? bar_ : 0, 0, static_cast<int>(page_.size()) - 1);
  if (highlighted) {
    for (std::size_t i = 0; i < page_.size(); ++i) {
      if (SameRecord(page_[i], *highlighted)) bar_ = static_cast<int>(i);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Walking the table

Result<std::vector<Line>> ListScreen::FromStart(int n) {
  std::vector<Line> lines;
  TALVO_TRY(SeekListStart(list_));
  Line first;
  auto taken = TALVO_TRY(TakeCurrent(first));
  if (taken == Take::End) return lines;
  if (taken == Take::Mine) {
    lines.push_back(std::move(first));
  }
  while (static_cast<int>(lines.size()) < std::min<std::int32_t>(n, list_.count)) {
    auto next = TALVO_TRY(Step(true));
    if (!next) break;
    lines.push_back(std::move(*next));
  }
  if (static_cast<std::int32_t>(lines.size()) < n) {
    // The list ended before its counter: what the table holds is what it lists.
    list_.count = std::min<std::int32_t>(list_.count, static_cast<std::int32_t>(lines.size()));
  }
  return lines;
}

// Up to n lines after the line, which stands at position: no further than the count.
Result<std::vector<Line>> ListScreen::LinesAfter(const Line& line, std::int32_t position, int n) {
  std::vector<Line> lines;
  TALVO_TRY(SeekOnto(line));
  if (!AtListEnd(list_)) {
    Line current;
    auto taken = TALVO_TRY(TakeCurrent(current));
    // The line itself has gone: the record standing in its place comes next.
    if (taken == Take::Mine && !SameRecord(current, line)) {
      lines.push_back(std::move(current));
    }
  }
  const int wanted = static_cast<int>(std::clamp<std::int32_t>(list_.count - 1 - position, 0, n));
  while (static_cast<int>(lines.size()) < wanted) {
    auto next = TALVO_TRY(Step(true));
    if (!next) {
      // The list's records end before its counter does.
      list_.count = position + 1 + static_cast<std::int32_t>(lines.size());
      break;
    }
    lines.push_back(std::move(*next));
  }
  lines.resize(std::min<std::size_t>(lines.size(), static_cast<std::size_t>(wanted)));
  return lines;
}

// Up to n lines before the line, in list order.
Result<std::vector<Line>> ListScreen::LinesBefore(const Line& line, int n) {
  std::vector<Line> lines;
  TALVO_TRY(SeekOnto(line));
  if (AtListEnd(list_)) {
    TALVO_TRY(MoveToListEnd(list_));
    Line last;
    auto taken = TALVO_TRY(TakeCurrent(last));
    if (taken == Take::Mine && !SameRecord(last, line)) lines.push_back(std::move(last));
  }
  while (static_cast<int>(lines.size()) < n) {
    auto previous = TALVO_TRY(Step(false));
    if (!previous) break;
    lines.push_back(std::move(*previous));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// ---------------------------------------------------------------------------------------
// Drawing

std::string ListScreen::ConferenceText(int confno, int width) const {
  std::string name = ctx_.GetString(kUnknownConferenceEntry);
  std::string number = "[" + std::to_string(base::BoardNumber(confno)) + "]";
  if (number.size() < 7) number.insert(0, 7 - number.size(), ' ');
  if (const int n = ctx_.conferences.IndexOf(confno); n != 0) {
    const int room = width - static_cast<int>(number.size()) - 3;
    name = ctx_.conferences.ShownName(n, static_cast<std::size_t>(std::max(room, 0)));
  }
  return core::PadOrCut(number + " - " + name, static_cast<std::size_t>(width));
}

std::string ListScreen::LineText(const Line& line) const {
  const MainHdrRecord& m = line.message;
  const base::WholeFields fields = fieldsOf_.Of(m);
  const std::string& user = ctx_.base.master.USERNAME;
  const auto isUser = [&user](const std::string& name) {
    return !core::IsBlank(user) && core::EqualNoCase(core::TrimRight(name), core::TrimRight(user));
  };
  // Numbers of more than six digits take room from the subject, so that they show whole.
  const std::string number = std::to_string(m.MNUM);
  const int numberWidth = std::max<int>(kMinNumberWidth, static_cast<int>(number.size()));
  // In thread order a reply stands indented under the message it answers.
  int indent = 0;
  if (list_.threads) {
    if (const std::int32_t at = list_.threads->Find(m.CNUM, m.MNUM); at >= 0) {
      indent = ThreadIndent(list_.threads->at(at).depth);
    }
  }
  std::string text = std::string(static_cast<std::size_t>(indent), ' ') +
                     core::PadOrCut(fields.subject, static_cast<std::size_t>(kNumberAndSubject -
                                                                             numberWidth - indent));
  text += std::string(static_cast<std::size_t>(numberWidth) - number.size(), ' ') + number;
  text.resize(kNumberAndSubject, ' ');
  text += ' ';
  text += core::PadOrCut(isUser(fields.to) ? std::string(kYou) : fields.to, kToWidth);
  text += ' ';
  if (listed_.IsReplies()) {
    text += ConferenceText(m.EXPDATE, kFromWidth);
  } else {
    text += core::PadOrCut(isUser(fields.from) ? " " + std::string(kYou) : fields.from, kFromWidth);
  }
  if (listed_.IsPersonal()) {
    text.replace(kNumberAndSubject, kOwnConferenceWidth,
                 ConferenceText(m.CNUM, kOwnConferenceWidth));
  }
  text.resize(kLineWidth, ' ');
  return text;
}

void ListScreen::DrawLine(int i) {
  platform::Screen& screen = ui_.screen();
  const int row = kFirstListRow + i;
  if (i >= static_cast<int>(page_.size())) {
    screen.SetColor(ui_.palette.AccentFore, ui_.palette.BaseBack);
    screen.Print(row, 1, std::string(platform::Screen::kCols, ' '));
    return;
  }
  const Line& line = page_[static_cast<std::size_t>(i)];
  const MainHdrRecord& m = line.message;
  const bool bar = i == bar_;
  const int back = bar ? kGrey : ui_.palette.BaseBack;
  const int fore = bar ? ui_.palette.BaseBack : ui_.palette.AccentFore;

  char first = ' ';
  int firstColour = kLightGreen;
  char second = ' ';
  if (listed_.IsReplies()) {
    if (std::string_view("+~*`|!").find(m.STATUS2) != std::string_view::npos) first = kSentMark;
    if (m.STATUS == base::message_status::kDeleted) second = kDeletedMark;
    if (m.STATUS == base::message_status::kHeld) second = kHeldMark;
  } else {
    // An archived message is kept, and so is every message of a conference that never
    // expires its messages.
    const bool kept = m.EXPDATE == base::kExpArchived ||
                      (base::IsReadDay(m.EXPDATE) && listed_.record.DAYSTOEXPIRY == 0 &&
                       base::IsBoardConference(listed_.conference.CONFNO));
    if (base::IsNewCount(m.EXPDATE)) {
      first = kNewMark;
    } else if (kept) {
      first = kKeptMark;
      firstColour = kLightMagenta;
    } else if (m.EXPDATE == base::kExpDeleted) {
      first = kDeletedMark;
      firstColour = kLightRed;
    }
    if (std::string_view("\\|/!").find(m.STATUS2) != std::string_view::npos) second = kRepliedMark;
  }
  screen.SetColor(firstColour, back);
  screen.Print(row, 1, std::string(1, first));
  screen.SetColor(kLightRed, back);
  screen.Print(std::string(1, second));
  screen.SetColor(fore, back);
  screen.Print(LineText(line));
  screen.SetColor(fore, ui_.palette.BaseBack);
  screen.Print(" ");
}

void ListScreen::DrawPage() {
  for (int i = 0; i < kListPageRows; ++i) DrawLine(i);
  DrawFilterBar();
  Highlighted();
}

void ListScreen::DrawClock() {
  const std::int64_t seconds = core::SecondsSinceMidnight(ctx_.clock);
  const int hours = static_cast<int>(seconds / 3600 % 24);
  const int minutes = static_cast<int>(seconds / 60 % 60);
  ui_.screen().SetColor(kWhite, ui_.palette.BaseBack);
  ui_.screen().Print(kRuleRow, kClockColumn,
                     " " + core::TwoDigits(hours) + ":" + core::TwoDigits(minutes) + " ");
}

void ListScreen::DrawCommandBar() {
  std::vector<BarWord> words{{"INS ", ""}};
  if (!listed_.IsPacket()) {
    words.push_back({"DEL ", ""});
    if (!listed_.IsReplies()) words.push_back({"K", "ill "});
  }
  if (listed_.IsReplies()) {
    words.push_back({"S", "tatus "});
  } else if (listed_.IsPacket()) {
    words.push_back({"S", "ave "});
  } else {
    words.push_back({"X", "tend "});
  }
  words.push_back({"P", "rint "});
  words.push_back({"E", "nter "});
  words.push_back(listed_.IsReplies() ? BarWord{"R", "e-edit "} : BarWord{"R", "eply "});
  words.push_back({"J", "oin "});
  words.push_back({"V", "iew "});
  words.push_back({"N", "ew "});
  if (!listed_.IsReplies()) words.push_back({"C", "ontact "});
  words.push_back({"L", "ist "});
  words.push_back({"M", "ore "});
  reading::DrawCommandBar(ui_, listed_.IsPacket(), words, ctx_.reading.modeLabel, kModeColumn);
}

void ListScreen::DrawFrame() {
  platform::Screen& screen = ui_.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  screen.ClearRows(kHeadingRow, platform::Screen::kRows);
  const auto rule = [](int n) { return std::string(static_cast<std::size_t>(n), kDoubleRule); };
  screen.Print(kRuleRow, 1, rule(27));
  screen.Print(kRuleRow, 29, rule(5));
  screen.Print(kRuleRow, 35, rule(kToWidth));
  screen.Print(kRuleRow, 56, rule(23));
  screen.Print(kHeadingRow, 3, "Subject");
  screen.Print(kHeadingRow, 29, "Num");
  screen.Print(kHeadingRow, 35, listed_.IsPersonal() ? ctx_.GetString(kOwnConferenceEntry) : "To");
  screen.Print(kHeadingRow, 56,
               listed_.IsReplies() ? "  " + ctx_.GetString(kTargetConferenceEntry) : "From");
  // The tag takes the room right of the last heading; a name too long for it shows as the
  // conference grid shows it.
  const std::string number = std::to_string(base::BoardNumber(listed_.conference.CONFNO));
  const std::size_t room = platform::Screen::kCols - kTagFirstColumn + 1 - number.size() - 3;
  const int listedAt = ctx_.conferences.IndexOf(listed_.conference.CONFNO);
  const std::string name = listedAt != 0 ? ctx_.conferences.ShownName(listedAt, room)
                                         : core::Trim(listed_.conference.CONFNAME);
  const std::string tag = std::string(1, kTagSide) + number + "-" + name + std::string(1, kTagSide);
  const int tagColumn = std::max(1, platform::Screen::kCols - static_cast<int>(tag.size()) + 1);
  core::PrintClipped(screen, kHeadingRow, tagColumn, tag);
  screen.Print(kRuleRow, tagColumn, std::string(1, kTagFoot));
  screen.Print(kRuleRow, 79, std::string(1, kDoubleRule) + std::string(1, kRuleCorner));
}

void ListScreen::DrawScreen() {
  ui_.screen().ShowCursor(false);
  DrawCommandBar();
  DrawFrame();
  DrawPage();
}

// Below the page: the filter's text, what the keys do with it, and how many of the list's
// messages match.
void ListScreen::DrawFilterBar() {
  platform::Screen& screen = ui_.screen();
  screen.SetColor(ui_.palette.AccentFore, ui_.palette.BaseBack);
  screen.Print(kFilterRow, 1, std::string(platform::Screen::kCols, ' '));
  if (!typing_ && !filter_.Active()) {
    screen.ShowCursor(false);
    return;
  }
  const std::string label = " " + ctx_.GetString(kFilterEntry) + " ";
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  screen.Print(kFilterRow, 1, label);
  screen.SetColor(ui_.palette.AccentFore, ui_.palette.BaseBack);
  core::PrintClipped(screen, kFilterRow, static_cast<int>(label.size()) + 1, filter_.text());
  const int end = static_cast<int>(label.size() + filter_.text().size()) + 1;
  std::string count;
  if (filter_.Active()) {
    count = std::to_string(list_.count) + " " + ctx_.GetString(kFilterOfEntry) + " " +
            std::to_string(unfiltered_) + " ";
  }
  std::string hint = ctx_.GetString(typing_ ? kFilterTypingEntry : kFilterKeptEntry);
  if (filter_.Active() && list_.count < 1) hint = ctx_.GetString(kFilterNoneEntry);
  const int countColumn = platform::Screen::kCols - static_cast<int>(count.size()) + 1;
  const int hintColumn = countColumn - static_cast<int>(hint.size()) - 2;
  if (hintColumn > end + 1) {
    screen.SetColor(kGrey, ui_.palette.BaseBack);
    screen.Print(kFilterRow, hintColumn, hint);
  }
  screen.SetColor(kWhite, ui_.palette.BaseBack);
  if (!count.empty()) screen.Print(kFilterRow, countColumn, count);
  filterCursor_ = std::min(end, platform::Screen::kCols);
  screen.ShowCursor(typing_);
}

// The list state follows the highlighted line.
void ListScreen::Highlighted() {
  if (page_.empty()) return;
  const Line& line = page_[static_cast<std::size_t>(bar_)];
  list_.message = line.message;
  list_.pointer = line.pointer;
  list_.position = top_ + bar_;
}

// ---------------------------------------------------------------------------------------
// Moving

Next ListScreen::Up() {
  if (page_.empty()) return Next::Nothing;
  if (bar_ > 0) {
    --bar_;
    return Next::Nothing;
  }
  if (top_ == 0) return Next::Nothing;
  auto before = LinesBefore(page_.front(), 1);
  if (!before) return Fail(before.error());
  if (before->empty()) return Next::Nothing;
  page_.insert(page_.begin(), before->front());
  if (static_cast<int>(page_.size()) > PageRows()) page_.pop_back();
  --top_;
  return Next::Nothing;
}

Next ListScreen::Down() {
  if (page_.empty()) return Next::Nothing;
  if (bar_ + 1 < static_cast<int>(page_.size())) {
    ++bar_;
    return Next::Nothing;
  }
  auto after = LinesAfter(page_.back(), top_ + static_cast<std::int32_t>(page_.size()) - 1, 1);
  if (!after) return Fail(after.error());
  if (after->empty()) return Next::Nothing;
  page_.push_back(after->front());
  page_.erase(page_.begin());
  ++top_;
  return Next::Nothing;
}

Next ListScreen::PageUp() {
  if (page_.empty()) return Next::Nothing;
  const int rows = PageRows();
  const int wanted = static_cast<int>(std::min<std::int32_t>(rows, top_));
  std::vector<Line> earlier;
  if (wanted > 0) {
    auto before = LinesBefore(page_.front(), wanted);
    if (!before) return Fail(before.error());
    earlier = std::move(*before);
  }
  if (earlier.empty()) {
    bar_ = 0;
    return Next::Nothing;
  }
  const int moved = static_cast<int>(earlier.size());
  earlier.insert(earlier.end(), page_.begin(), page_.end());
  earlier.resize(static_cast<std::size_t>(std::min<int>(rows, static_cast<int>(earlier.size()))));
  page_ = std::move(earlier);
  top_ -= moved;
  bar_ = 0;
  return Next::Nothing;
}

Next ListScreen::PageDown() {
  if (page_.empty()) return Next::Nothing;
  const int rows = PageRows();
  auto after = LinesAfter(page_.back(), top_ + static_cast<std::int32_t>(page_.size()) - 1, rows);
  if (!after) return Fail(after.error());
  if (after->empty()) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  const int moved = static_cast<int>(after->size());
  page_.insert(page_.end(), after->begin(), after->end());
  page_.erase(page_.begin(), page_.begin() + moved);
  top_ += moved;
  bar_ = static_cast<int>(page_.size()) - 1;
  return Next::Nothing;
}

Next ListScreen::Home() {
  if (page_.empty()) return Next::Nothing;
  auto first = FromStart(PageRows());
  if (!first) return Fail(first.error());
  if (first->empty()) return Next::Leave;
  page_ = std::move(*first);
  top_ = 0;
  bar_ = 0;
  return Next::Nothing;
}

Next ListScreen::End() {
  if (page_.empty()) return Next::Nothing;
  const int rows = PageRows();
  if (top_ + static_cast<std::int32_t>(page_.size()) >= list_.count) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  if (filter_.Active()) {
    // A filtered list goes to its last match at once, and fills the page from before it.
    auto last = LastMatch(list_);
    if (!last) return Fail(last.error());
    if (!*last) return Next::Nothing;
    const std::int32_t lastAt = filter_.here;
    auto before = LinesBefore(**last, rows - 1);
    if (!before) return Fail(before.error());
    page_ = std::move(*before);
    page_.push_back(std::move(**last));
    top_ = std::max<std::int32_t>(0, lastAt - static_cast<std::int32_t>(page_.size()) + 1);
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  // The list is walked to its count, as paging would go: the table's key group may hold
  // records past it (a message that changed its status letter since it was counted) that
  // paging never reaches, and End must not show them either.
  const std::int32_t lastShown = top_ + static_cast<std::int32_t>(page_.size()) - 1;
  auto after = LinesAfter(page_.back(), lastShown, std::max<std::int32_t>(list_.count, 1));
  if (!after) return Fail(after.error());
  if (after->empty()) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  const std::int32_t last = lastShown + static_cast<std::int32_t>(after->size());
  std::vector<Line> lines = std::move(page_);
  lines.insert(lines.end(), std::make_move_iterator(after->begin()),
               std::make_move_iterator(after->end()));
  const std::size_t keep = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(rows));
  page_.assign(std::make_move_iterator(lines.end() - static_cast<std::ptrdiff_t>(keep)),
               std::make_move_iterator(lines.end()));
  top_ = last - static_cast<std::int32_t>(page_.size()) + 1;
  bar_ = static_cast<int>(page_.size()) - 1;
  return Next::Nothing;
}

// ---------------------------------------------------------------------------------------
// Commands

Next ListScreen::Read() {
  if (page_.empty()) {
    core::ErrorTune(ui_);
    return Next::Nothing;
  }
  Highlighted();
  const bool leave = ReadMessages(ctx_, listed_);
  ui_.dialog.AbortFlag = 0;
  if (leave) return Next::Leave;
  // The reader may have moved through the list: the list comes back with the message it
  // showed last at the top of the page.
  const Line last{list_.message, list_.pointer};
  if (!SameRecord(last, page_[static_cast<std::size_t>(bar_)])) {
    page_ = {last};
    top_ = std::max<std::int32_t>(list_.position, 0);
    bar_ = 0;
  }
  return Next::Rebuild;
}

Next ListScreen::More() {
  ui_.dialog.MessageText = ctx_.GetString(kMoreCommandsEntry);
  core::MessageBox(ui_, core::ColoursOf(ui_.palette, core::BoxStyle::Notice));
  const std::string pressed = core::WaitKey(ui_);
  DrawScreen();
  if (pressed == key::Esc) return Next::Nothing;
  return Dispatch(pressed);
}

// "F" and "/": the filter's text is typed on its bar, the list narrowing with every key.
Next ListScreen::OpenFilter() {
  typing_ = true;
  return Next::Nothing;
}

Next ListScreen::Refilter(std::string text) {
  filter_.SetText(std::move(text));
  return Next::FromStart;
}

// A key while the filter's text is typed: a character narrows the list, Backspace widens
// it, Enter keeps the filter for the list's keys, Esc closes and clears it. Any other key
// keeps the filter and is the list's.
Next ListScreen::FilterKey(const std::string& pressed) {
  if (pressed == key::Esc) {
    typing_ = false;
    return Refilter("");
  }
  if (pressed == key::Enter) {
    typing_ = false;
    return Next::Nothing;
  }
  if (pressed == key::Backspace) {
    std::string text = filter_.text();
    if (text.empty()) return Next::Nothing;
    text.pop_back();
    return Refilter(std::move(text));
  }
  if (pressed.size() == 1 && static_cast<unsigned char>(pressed[0]) >= ' ' &&
      pressed[0] != '\x7f') {
    if (filter_.text().size() >= kFilterWidth) {
      core::ErrorTune(ui_);
      return Next::Nothing;
    }
    return Refilter(filter_.text() + pressed);
  }
  typing_ = false;
  return Dispatch(pressed);
}

// A message command on the highlighted line, and what the list does after it.
Next ListScreen::Perform(MessageCommand command) {
  // With nothing matching the filter there is no line: only the commands that need none
  // are offered.
  if (page_.empty() && command != MessageCommand::Join && command != MessageCommand::Help &&
      command != MessageCommand::Shell && command != MessageCommand::NextMode &&
      command != MessageCommand::Order) {
    core::ErrorTune(ui_);
    return Next::Nothing;
  }
  Line& line = page_.empty() ? noLine_ : page_[static_cast<std::size_t>(bar_)];
  const int pageLines = static_cast<int>(page_.size());
  CommandScope scope{.ctx = ctx_,
                     .listed = listed_,
                     .message = line.message,
                     .pointer = line.pointer,
                     .noteRow = kFirstListRow + bar_,
                     .subjectRow = kFirstListRow + bar_,
                     .subjectColumn = kLineColumn,
                     .helpTopic = kListHelpTopic};
  switch (RunMessageCommand(command, scope)) {
    case Done::Refused:
    case Done::Unchanged:
      return Next::Nothing;
    case Done::Covered:
    case Done::Stays:
      return Next::Screen;
    case Done::Printed:
      core::ShowMessage(ui_, core::BoxStyle::Notice, ctx_.GetString(kPrintedEntry));
      core::Pause(ui_, 19);
      return Next::Screen;
    case Done::Removed:
      // The threads are worked out again without the message.
      listed_.threads.reset();
      return pageLines < 2 ? Next::Leave : Next::FromStart;
    case Done::Stored:
      return Next::Rebuild;
    case Done::Reselect:
      if (command == MessageCommand::NextMode) DrawCommandBar();
      return Next::FromStart;
    case Done::Leave:
      return Next::Leave;
    case Done::Failed:
      failed_ = true;
      return Next::Leave;
  }
  return Next::Nothing;
}

Next ListScreen::Dispatch(const std::string& pressed) {
  using C = MessageCommand;
  static const Binding kKeys[] = {
      {key::Up, &ListScreen::Up},
      {key::Down, &ListScreen::Down},
      {key::PgUp, &ListScreen::PageUp},
      {key::Left, &ListScreen::PageUp},
      {key::PgDn, &ListScreen::PageDown},
      {key::Right, &ListScreen::PageDown},
      {key::Home, &ListScreen::Home},
      {key::End, &ListScreen::End},
      {key::Enter, &ListScreen::Read},
      {" ", &ListScreen::Read},
      {"M", &ListScreen::More},
      {"F", &ListScreen::OpenFilter},
      {"/", &ListScreen::OpenFilter},
      {key::Esc, nullptr, C::Join},
      {"Q", nullptr, C::Join},
      {"J", nullptr, C::Join},
      {"?", nullptr, C::Help},
      {"H", nullptr, C::Help},
      {key::AltH, nullptr, C::Help},
      {key::F1, nullptr, C::Help},
      {key::AltD, nullptr, C::Shell},
      {key::AltJ, nullptr, C::Shell},
      {"B", nullptr, C::EditSubject},
      {"K", nullptr, C::Kill},
      {"D", nullptr, C::Delete},
      {key::Del, nullptr, C::Delete},
      {"A", nullptr, C::ArchiveOrSave},
      {key::Ins, nullptr, C::ArchiveOrSave},
      {"X", nullptr, C::Extend},
      {"S", nullptr, C::StatusOrSave},
      {"C", nullptr, C::Contact},
      {"E", nullptr, C::Compose},
      {"R", nullptr, C::Reply},
      {"P", nullptr, C::Print},
      {"V", nullptr, C::Preview},
      {"L", nullptr, C::ContactLists},
      {"N", nullptr, C::NextMode},
      {"O", nullptr, C::Order},
  };
  const std::string k = core::StandardKey(pressed);
  // Esc clears a filter before it leaves the list.
  if (k == key::Esc && filter_.Active()) return Refilter("");
  if (const Binding* binding = FindBinding(kKeys, k)) {
    return binding->own != nullptr ? (this->*binding->own)() : Perform(binding->command);
  }
  core::ErrorTune(ui_);
  return Next::Nothing;
}

void ListScreen::Run(ListStart start) {
  if (!Open()) return;
  if (!Start(Next::FromStart)) return;
  DrawScreen();
  bool readFirst = start == ListStart::Reader;
  for (;;) {
    Highlighted();
    DrawClock();
    Next next = Next::Nothing;
    if (std::exchange(readFirst, false)) {
      next = Read();
    } else {
      // The cursor stands after the filter's text while it is typed.
      if (typing_) ui_.screen().Locate(kFilterRow, filterCursor_);
      const std::string pressed = core::WaitKey(ui_);
      next = typing_ ? FilterKey(pressed) : Dispatch(pressed);
    }
    if (failed_) return;
    switch (next) {
      case Next::Leave:
        return;
      case Next::Nothing:
        DrawPage();
        break;
      case Next::Screen:
        DrawScreen();
        break;
      case Next::Rebuild:
      case Next::FromStart:
        if (!Start(next)) return;
        DrawScreen();
        break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Choosing and seeking the index

std::int32_t ChooseListIndex(ListState& list, int conference, SelectionMode mode,
                             ReadingSource source, std::string_view sortField,
                             const ListCounts& counts) {
  const bool packet = source == ReadingSource::Packet;
  const bool byFrom = core::EqualNoCase(sortField, kSortFrom);
  const bool byTo = core::EqualNoCase(sortField, kSortTo);
  const bool byNumber = core::EqualNoCase(sortField, kSortNumber);
  list = ListState{};
  list.conference = conference;
  list.table = ListTable::Messages;
  list.key.conference = conference;
  if (mode == SelectionMode::New) list.key.text = "N";
  if (mode == SelectionMode::Old) list.key.text = "O";

  if (mode == SelectionMode::New) {
    list.count = counts.entryNew;
  } else if (mode == SelectionMode::Old) {
    list.count = (packet ? counts.entryTotal : counts.totalMessages) - counts.entryNew;
  } else {
    list.count = packet ? counts.entryTotal : counts.deleted + counts.totalMessages;
  }

  if (conference == base::kRepliesConference) {
    list.key.text.clear();
    list.index = byNumber ? base::kMessIndex : base::kSubjIndex;
    list.count = counts.deleted + counts.totalMessages;
  } else if (conference == base::kPersonalMailConference) {
    list.table = ListTable::Pointers;
    list.key.number = 0;
    if (list.key.text.empty() || packet) {
      list.index = base::kMessIndex;
      list.key.conference = 0;
      list.key.text.clear();
      if (packet) list.count = counts.entryTotal;
    } else {
      list.index = base::kStatusIndex;
      list.key.conference = base::kPersonalMailConference;
    }
  } else if (list.key.text.empty()) {
    list.index = byFrom     ? base::kFromIndex
                 : byTo     ? base::kToIndex
                 : byNumber ? base::kMessIndex
                            : base::kSubjIndex;
  } else {
    list.index = byFrom     ? base::kFrStIndex
                 : byTo     ? base::kToStIndex
                 : byNumber ? base::kMessIndex2
                            : base::kSjStIndex;
  }
  list.count = std::max<std::int32_t>(list.count, 0);
  return list.count;
}

Status SeekListIndex(platform::TableCursor& cursor, std::string_view index, SeekMode mode,
                     const ListKey& key) {
  if (Status s = cursor.SetIndex(index); !s) return s;
  const Value conference = Key(key.conference);
  const Value number(key.number);
  std::vector<Value> values;
  if (core::EqualNoCase(index, base::kConfIndex)) {
    values = {conference};
  } else if (core::EqualNoCase(index, base::kUsedConf) ||
             core::EqualNoCase(index, base::kMessIndex)) {
    values = {conference, number};
  } else if (core::EqualNoCase(index, base::kMessIndex2) ||
             core::EqualNoCase(index, base::kSubjIndex) ||
             core::EqualNoCase(index, base::kFromIndex) ||
             core::EqualNoCase(index, base::kToIndex)) {
    values = {conference, Value(key.text), number};
  } else if (IsStatusIndex(index)) {
    values = {conference, Value(key.text), Value(key.text2), number};
  } else if (core::EqualNoCase(index, base::kStatIndex)) {
    values = {Value(key.text)};
  } else if (core::EqualNoCase(index, base::kStatusIndex)) {
    values = {Value(key.text), conference, number};
  } else {
    return Ok{};
  }
  return mode == SeekMode::Equal ? cursor.SeekEq(values) : cursor.SeekGe(values);
}

void MessageList(ReadingContext& ctx, int entry, ListStart start) {
  ListScreen screen(ctx, entry);
  screen.Run(start);
}

}  // namespace talvo::reading
