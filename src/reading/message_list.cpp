// The message list: choosing the index and the key a list starts from, paging through the
// table with one cursor (a page of at most 21 lines is all the list keeps), the frame and
// the lines, and the key table of its commands.
#include "reading/message_list.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/open_base.h"
#include "base/table_access.h"
#include "core/edit_keys.h"
#include "core/pickers.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_walker.h"
#include "reading/message_reader.h"
#include "reading/message_status.h"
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
constexpr int kModeColumn = 72;
constexpr int kClockColumn = 72;
constexpr int kLineColumn = 3;  // the 77 characters after the two marks
constexpr int kLineWidth = 77;
constexpr int kNumberAndSubject = 31;    // columns 3–33
constexpr int kToWidth = 20;             // columns 35–54
constexpr int kFromWidth = 24;           // columns 56–79
constexpr int kOwnConferenceWidth = 21;  // columns 34–54 in personal mail
constexpr int kMinNumberWidth = 6;

constexpr int kWhite = 15;
constexpr int kGrey = 7;
constexpr int kRed = 4;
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

// The keys of the keypad's digits, typed as digits.
std::string StandardKey(const std::string& pressed) {
  struct Digit {
    char digit;
    std::string_view key;
  };
  static constexpr Digit kKeypad[] = {
      {'8', key::Up},   {'2', key::Down}, {'9', key::PgUp}, {'3', key::PgDn},
      {'7', key::Home}, {'1', key::End},  {'4', key::Left}, {'6', key::Right},
  };
  for (const Digit& d : kKeypad) {
    if (pressed.size() == 1 && pressed[0] == d.digit) return std::string(d.key);
  }
  return core::UpperKey(core::NormalizeEditKey(pressed));
}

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
  ListScreen(ReadingContext& ctx, int entry) : ctx_(ctx), ui_(ctx.ui), entry_(entry) {}

  void Run();

 private:
  using Handler = Next (ListScreen::*)();
  struct Command {
    std::string_view key;
    Handler handler;
  };

  bool IsPacket() const { return ctx_.reading.source == ReadingSource::Packet; }
  bool IsReplies() const { return conference_.CONFNO == base::kRepliesConference; }
  bool IsPersonal() const { return conference_.CONFNO == base::kPersonalMailConference; }
  // The replies conference is the base's even while a packet is read.
  bool ReadsPacketTables() const { return IsPacket() && !IsReplies(); }
  bool AllMode() const { return ctx_.reading.selection == SelectionMode::All; }

  // Opening and positioning.
  bool Open();
  Status OpenTables();
  Status ReadConference();
  bool Start(Next how);
  Result<bool> Refill(Next how);

  // Walking the table.
  Result<Take> TakeCurrent(Line& line) { return reading::TakeCurrent(list_, line); }
  Result<std::optional<Line>> Step(bool forward) { return reading::Step(list_, forward); }
  Status SeekOnto(const Line& line) { return reading::SeekOnto(list_, line); }
  Result<std::vector<Line>> FromStart(int n);
  Result<std::vector<Line>> LinesAfter(const Line& line, std::int32_t position, int n);
  Result<std::vector<Line>> LinesBefore(const Line& line, int n);
  Result<std::vector<Line>> FromEnd(int n);
  Status SeekGroupEnd();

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
  Next Leave();
  Next Help();
  Next Shell();
  Next EditSubject();
  Next Kill();
  Next Delete();
  Next ArchiveOrSave();
  Next Extend();
  Next StatusOrSave();
  Next Contact();
  Next Compose();
  Next Reply();
  void FindEntryAgain();
  Next Print();
  Next Preview();
  Next ContactLists();
  Next More();
  Next NextMode();
  Next Order();
  Next Dispatch(const std::string& pressed);
  Next Refuse();
  Next StatusChange(StatusAction action);
  Next Save(SaveMode mode);

  ReadingContext& ctx_;
  core::Ui& ui_;
  int entry_;
  base::ConfListEntry conference_;
  ConfHdrRecord record_;
  ListState list_;

  std::optional<platform::TablesFile> staging_;
  platform::TablesFile* tables_ = nullptr;
  std::optional<TableCursor> listCursor_;
  std::optional<TableCursor> messageCursor_;  // the messages by MessIndex

  std::vector<Line> page_;
  std::int32_t top_ = 0;  // position of page_[0] from the list's start
  int bar_ = 0;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------------------
// Opening

bool ListScreen::Failed(const Error& error) {
  base::ReportBaseError(ctx_, error);
  failed_ = true;
  return false;
}

Status ListScreen::OpenTables() {
  if (ReadsPacketTables()) {
    auto staging = platform::TablesFile::Open(base::StagingTablesPath(ctx_.settings),
                                              base::StagingSchema(), platform::OpenCheck::None);
    if (!staging) return staging.error();
    staging_.emplace(std::move(*staging));
    tables_ = &*staging_;
  } else {
    if (!ctx_.base.IsOpen()) return Error::Store(platform::kStoreClosed, "the base is not open");
    tables_ = &*ctx_.base.tables;
  }
  const std::string_view messages = ReadsPacketTables() ? base::kQWKHdr : base::kMainHdr;
  const std::string_view pointers = ReadsPacketTables() ? base::kQWKAltHdr : base::kAltHdr;
  auto message = tables_->OpenTable(messages, MainHdrRecord::Columns());
  if (!message) return message.error();
  if (Status s = message->SetIndex(base::kMessIndex); !s) return s;
  messageCursor_.emplace(std::move(*message));
  auto walked = IsPersonal() ? tables_->OpenTable(pointers, AltHdrRecord::Columns())
                             : tables_->OpenTable(messages, MainHdrRecord::Columns());
  if (!walked) return walked.error();
  listCursor_.emplace(std::move(*walked));
  list_.listCursor = &*listCursor_;
  list_.messageCursor = &*messageCursor_;
  return Ok{};
}

Status ListScreen::ReadConference() {
  if (const base::ConfListEntry* e = ctx_.conferences.At(entry_)) conference_ = *e;
  record_ = ConfHdrRecord{};
  record_.RECTYPE = conference_.RECTYPE;
  record_.CONFNO = conference_.CONFNO;
  record_.CONFNAME = conference_.CONFNAME;
  record_.NEW = conference_.NEW;
  record_.TOTALMSGS = conference_.TOTALMSGS;
  if (!ctx_.base.IsOpen()) return Ok{};
  auto conf = ctx_.base.tables->OpenTable(base::kConfHdr);
  if (!conf) return conf.error();
  if (Status s = conf->SetIndex(base::kConfIndex); !s) return s;
  if (Status s = conf->SeekEq({Key(conference_.CONFNO)}); !s) return s;
  if (conf->Eof()) return Ok{};
  auto record = conf->Retrieve();
  if (!record) return record.error();
  auto read = ConfHdrRecord::FromRecord(*record);
  if (!read) return read.error();
  record_ = std::move(*read);
  return Ok{};
}

void ListScreen::FindEntryAgain() {
  // The conference picker of the header form may have loaded the conference list again
  // (with or without the empty conferences), which moves the entries.
  if (const int entry = ctx_.conferences.IndexOf(conference_.CONFNO); entry > 0) entry_ = entry;
}

bool ListScreen::Open() {
  const base::ConfListEntry* e = ctx_.conferences.At(entry_);
  if (e == nullptr) return false;
  conference_ = *e;
  if (Status s = ReadConference(); !s) return Failed(s.error());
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
  if (Status s = ReadConference(); !s) return s.error();
  const ListCounts counts{conference_.NEW, conference_.TOTALMSGS, record_.TOTALMSGS,
                          record_.DELETED};
  ChooseListIndex(list_, conference_.CONFNO, ctx_.reading.selection, ctx_.reading.source,
                  ctx_.reading.sortField, counts);
  list_.listCursor = &*listCursor_;
  list_.messageCursor = &*messageCursor_;
  if (list_.count < 1) return false;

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
    if (Status s = SeekOnto(*anchor); !s) return s.error();
    Line line;
    auto taken = TakeCurrent(line);
    if (!taken) return taken.error();
    if (*taken == Take::Mine) {
      lines.push_back(line);
      auto more = LinesAfter(line, top_, rows - 1);
      if (!more) return more.error();
      lines.insert(lines.end(), more->begin(), more->end());
    }
    if (!lines.empty() && static_cast<int>(lines.size()) < rows) {
      auto before = LinesBefore(lines.front(), rows - static_cast<int>(lines.size()));
      if (!before) return before.error();
      top_ = std::max(0, top_ - static_cast<std::int32_t>(before->size()));
      lines.insert(lines.begin(), before->begin(), before->end());
    }
  }
  if (lines.empty()) {
    auto first = FromStart(rows);
    if (!first) return first.error();
    lines = std::move(*first);
    top_ = 0;
  }
  if (lines.empty()) return false;
  page_ = std::move(lines);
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
  if (Status s = SeekListStart(list_); !s) return s.error();
  Line first;
  auto taken = TakeCurrent(first);
  if (!taken) return taken.error();
  if (*taken == Take::End) return lines;
  if (*taken == Take::Mine) {
    lines.push_back(std::move(first));
  }
  while (static_cast<int>(lines.size()) < std::min<std::int32_t>(n, list_.count)) {
    auto next = Step(true);
    if (!next) return next.error();
    if (!*next) break;
    lines.push_back(std::move(**next));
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
  if (Status s = SeekOnto(line); !s) return s.error();
  if (!listCursor_->Eof()) {
    Line current;
    auto taken = TakeCurrent(current);
    if (!taken) return taken.error();
    // The line itself has gone: the record standing in its place comes next.
    if (*taken == Take::Mine && !SameRecord(current, line)) {
      lines.push_back(std::move(current));
    }
  }
  const int wanted = static_cast<int>(std::clamp<std::int32_t>(list_.count - 1 - position, 0, n));
  while (static_cast<int>(lines.size()) < wanted) {
    auto next = Step(true);
    if (!next) return next.error();
    if (!*next) {
      // The list's records end before its counter does.
      list_.count = position + 1 + static_cast<std::int32_t>(lines.size());
      break;
    }
    lines.push_back(std::move(**next));
  }
  lines.resize(std::min<std::size_t>(lines.size(), static_cast<std::size_t>(wanted)));
  return lines;
}

// Up to n lines before the line, in list order.
Result<std::vector<Line>> ListScreen::LinesBefore(const Line& line, int n) {
  std::vector<Line> lines;
  if (Status s = SeekOnto(line); !s) return s.error();
  if (listCursor_->Eof()) {
    if (Status s = listCursor_->MoveLast(); !s) return s.error();
    Line last;
    auto taken = TakeCurrent(last);
    if (!taken) return taken.error();
    if (*taken == Take::Mine && !SameRecord(last, line)) lines.push_back(std::move(last));
  }
  while (static_cast<int>(lines.size()) < n) {
    auto previous = Step(false);
    if (!previous) return previous.error();
    if (!*previous) break;
    lines.push_back(std::move(**previous));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// Stands the list cursor on the last record of the list's key group.
Status ListScreen::SeekGroupEnd() {
  TableCursor& cursor = *listCursor_;
  const std::string& status = list_.key.text;
  std::vector<Value> after;
  if (list_.table == ListTable::Pointers) {
    if (!status.empty()) after = {Value(status), Key(base::kPersonalMailConference + 1)};
  } else if (!status.empty()) {
    after = {Key(list_.key.conference), Value(std::string(1, static_cast<char>(status[0] + 1)))};
  } else {
    after = {Key(list_.key.conference + 1)};
  }
  if (after.empty()) return cursor.MoveLast();
  if (Status s = cursor.SeekGe(after); !s) return s;
  return cursor.Eof() ? cursor.MoveLast() : cursor.MovePrevious();
}

// The last n lines of the list, found from the end of its key group.
Result<std::vector<Line>> ListScreen::FromEnd(int n) {
  std::vector<Line> lines;
  if (Status s = SeekGroupEnd(); !s) return s.error();
  Line last;
  auto taken = TakeCurrent(last);
  if (!taken) return taken.error();
  if (*taken == Take::Skip) {
    auto previous = Step(false);
    if (!previous) return previous.error();
    if (!*previous) return lines;
    last = std::move(**previous);
  } else if (*taken == Take::End) {
    return lines;
  }
  lines.push_back(std::move(last));
  while (static_cast<int>(lines.size()) < n) {
    auto previous = Step(false);
    if (!previous) return previous.error();
    if (!*previous) break;
    lines.push_back(std::move(**previous));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// ---------------------------------------------------------------------------------------
// Drawing

std::string ListScreen::ConferenceText(int confno, int width) const {
  std::string name = ctx_.GetString(kUnknownConferenceEntry);
  if (const base::ConfListEntry* e = ctx_.conferences.At(ctx_.conferences.IndexOf(confno))) {
    name = core::Trim(e->CONFNAME);
  }
  std::string number = "[" + std::to_string(confno) + "]";
  if (number.size() < 7) number.insert(0, 7 - number.size(), ' ');
  return core::PadOrCut(number + " - " + name, static_cast<std::size_t>(width));
}

std::string ListScreen::LineText(const Line& line) const {
  const MainHdrRecord& m = line.message;
  const std::string& user = ctx_.base.master.USERNAME;
  const auto isUser = [&user](const std::string& name) {
    return !core::IsBlank(user) && core::EqualNoCase(core::TrimRight(name), core::TrimRight(user));
  };
  // Numbers of more than six digits take room from the subject, so that they show whole.
  const std::string number = std::to_string(m.MNUM);
  const int numberWidth = std::max<int>(kMinNumberWidth, static_cast<int>(number.size()));
  std::string text =
      core::PadOrCut(m.MSUBJ, static_cast<std::size_t>(kNumberAndSubject - numberWidth));
  text += std::string(static_cast<std::size_t>(numberWidth) - number.size(), ' ') + number;
  text.resize(kNumberAndSubject, ' ');
  text += ' ';
  text += core::PadOrCut(isUser(m.MTO) ? std::string(kYou) : m.MTO, kToWidth);
  text += ' ';
  if (IsReplies()) {
    text += ConferenceText(m.EXPDATE, kFromWidth);
  } else {
    text += core::PadOrCut(isUser(m.MFROM) ? " " + std::string(kYou) : m.MFROM, kFromWidth);
  }
  if (IsPersonal()) {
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
  if (IsReplies()) {
    if (std::string_view("+~*`|!").find(m.STATUS2) != std::string_view::npos) first = kSentMark;
    if (m.STATUS == base::message_status::kDeleted) second = kDeletedMark;
    if (m.STATUS == base::message_status::kHeld) second = kHeldMark;
  } else {
    // An archived message is kept, and so is every message of a conference that never
    // expires its messages.
    const bool kept = m.EXPDATE == base::kExpArchived ||
                      (base::IsReadDay(m.EXPDATE) && record_.DAYSTOEXPIRY == 0 &&
                       base::IsBoardConference(conference_.CONFNO));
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
  platform::Screen& screen = ui_.screen();
  const bool mono = ui_.palette.MonoDisplay;
  int back = kRed;
  int letters = kWhite;
  if (IsPacket()) {
    back = mono ? 0 : ui_.palette.LabelFore;
    letters = mono ? kGrey : kLightRed;
  } else if (mono) {
    back = 0;
    letters = kGrey;
  }
  struct Word {
    std::string_view letter;
    std::string_view rest;
  };
  std::vector<Word> words{{"INS ", ""}};
  if (!IsPacket()) {
    words.push_back({"DEL ", ""});
    if (!IsReplies()) words.push_back({"K", "ill "});
  }
  if (IsReplies()) {
    words.push_back({"S", "tatus "});
  } else if (IsPacket()) {
    words.push_back({"S", "ave "});
  } else {
    words.push_back({"X", "tend "});
  }
  words.push_back({"P", "rint "});
  words.push_back({"E", "nter "});
  words.push_back(IsReplies() ? Word{"R", "e-edit "} : Word{"R", "eply "});
  words.push_back({"J", "oin "});
  words.push_back({"V", "iew "});
  words.push_back({"N", "ew "});
  if (!IsReplies()) words.push_back({"C", "ontact "});
  words.push_back({"L", "ist "});
  words.push_back({"M", "ore "});

  screen.SetColor(letters, back);
  screen.Print(kBarRow, 1, std::string(platform::Screen::kCols, ' '));
  screen.Locate(kBarRow, 2);
  for (const Word& w : words) {
    screen.SetColor(letters, back);
    core::PrintClipped(screen, kBarRow, screen.CursorCol(), w.letter);
    screen.Locate(kBarRow, std::min(screen.CursorCol(), platform::Screen::kCols));
    screen.SetColor(ui_.palette.AccentFore, back);
    core::PrintClipped(screen, kBarRow, screen.CursorCol(), w.rest);
  }
  screen.SetColor(letters, back);
  core::PrintClipped(screen, kBarRow, kModeColumn, "(" + ctx_.reading.modeLabel + ")");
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
  screen.Print(kHeadingRow, 35, IsPersonal() ? ctx_.GetString(kOwnConferenceEntry) : "To");
  screen.Print(kHeadingRow, 56,
               IsReplies() ? "  " + ctx_.GetString(kTargetConferenceEntry) : "From");
  const std::string tag = std::string(1, kTagSide) + std::to_string(conference_.CONFNO) + "-" +
                          core::Trim(conference_.CONFNAME) + std::string(1, kTagSide);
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
  auto first = FromStart(PageRows());
  if (!first) return Fail(first.error());
  if (first->empty()) return Next::Leave;
  page_ = std::move(*first);
  top_ = 0;
  bar_ = 0;
  return Next::Nothing;
}

Next ListScreen::End() {
  const int rows = PageRows();
  if (top_ + static_cast<std::int32_t>(page_.size()) >= list_.count) {
    bar_ = static_cast<int>(page_.size()) - 1;
    return Next::Nothing;
  }
  // Far from the end: the end of the list's key group is sought rather than walked to.
  auto last = FromEnd(rows);
  if (!last) return Fail(last.error());
  if (last->empty()) return Next::Nothing;
  page_ = std::move(*last);
  top_ = std::max<std::int32_t>(list_.count - static_cast<std::int32_t>(page_.size()), 0);
  bar_ = static_cast<int>(page_.size()) - 1;
  return Next::Nothing;
}

// ---------------------------------------------------------------------------------------
// Commands

Next ListScreen::Refuse() {
  core::ErrorTune(ui_);
  return Next::Nothing;
}

Next ListScreen::Leave() {
  ui_.dialog.AbortFlag = -1;
  return Next::Leave;
}

Next ListScreen::Help() {
  if (ui_.help) ui_.help(kListHelpTopic, "");
  return Next::Screen;
}

Next ListScreen::Shell() {
  if (ctx_.runShell) ctx_.runShell("", "", 0);
  return Next::Screen;
}

Next ListScreen::Read() {
  Highlighted();
  const bool leave = ReadMessages(ctx_, {list_, record_, entry_, *tables_});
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

Next ListScreen::EditSubject() {
  Line& line = page_[static_cast<std::size_t>(bar_)];
  const std::string before = line.message.MSUBJ;
  ui_.dialog.AbortFlag = 0;
  ui_.screen().SetColor(ui_.palette.BaseBack, kGrey);
  std::string edited =
      core::LineEditor(ui_, core::PadOrCut(before, base::kNameWidth), "", kFirstListRow + bar_,
                       kLineColumn, base::kNameWidth, core::FieldKind::Any);
  ui_.screen().ShowCursor(false);
  if (ui_.dialog.AbortFlag != 0) {
    ui_.dialog.AbortFlag = 0;
    return Next::Nothing;
  }
  edited = core::TrimRight(edited.substr(0, base::kNameWidth));
  if (edited == core::TrimRight(before)) return Next::Nothing;
  TableCursor& messages = *messageCursor_;
  const auto store = [&]() -> Status {
    if (Status s = messages.SeekEq({Key(line.message.CNUM), Value(line.message.MNUM)}); !s)
      return s;
    if (messages.Eof()) return Ok{};
    auto record = messages.Retrieve();
    if (!record) return record.error();
    auto message = MainHdrRecord::FromRecord(*record);
    if (!message) return message.error();
    message->MSUBJ = edited;
    if (Status s = messages.Update(message->ToRecord()); !s) return s;
    return tables_->Checkpoint();
  };
  if (Status s = store(); !s) return Fail(s.error());
  line.message.MSUBJ = edited;
  // A list in subject order puts the message where its new subject sorts; on one page the
  // bar goes with it.
  return Next::Rebuild;
}

Next ListScreen::StatusChange(StatusAction action) {
  Line& line = page_[static_cast<std::size_t>(bar_)];
  const int pageLines = static_cast<int>(page_.size());
  StatusTarget target{line.message, line.pointer, record_, entry_};
  auto changed = ChangeMessageStatus(ctx_, target, action);
  if (!changed) return Fail(changed.error());
  // The change may have counted in other conferences' records as well: the listed one is
  // read again rather than trusted.
  if (Status s = ReadConference(); !s) return Fail(s.error());
  if (!*changed) return Next::Screen;
  if (action == StatusAction::Kill ||
      (action == StatusAction::Delete && (!AllMode() || IsPersonal()))) {
    if (pageLines < 2) return Next::Leave;
    return Next::FromStart;
  }
  return Next::Screen;
}

Next ListScreen::Kill() {
  if (IsPacket() || IsReplies()) return Refuse();
  const std::string answer =
      core::Ask(ui_, core::BoxStyle::Question, ctx_.GetString(kKillQuestionEntry), core::Echo::Yes);
  if (answer != "Y") return Next::Screen;
  return StatusChange(StatusAction::Kill);
}

Next ListScreen::Delete() {
  if (IsPacket() && !IsReplies()) return Refuse();
  return StatusChange(StatusAction::Delete);
}

Next ListScreen::Save(SaveMode mode) {
  Line& line = page_[static_cast<std::size_t>(bar_)];
  auto saved = SaveToBase(ctx_, *staging_, line.message, mode, kFirstListRow + bar_);
  if (!saved) return Fail(saved.error());
  return Next::Screen;
}

Next ListScreen::ArchiveOrSave() {
  if (ReadsPacketTables()) return Save(SaveMode::Archived);
  return StatusChange(StatusAction::Archive);
}

Next ListScreen::Extend() {
  if (IsPacket() && !IsReplies()) return Refuse();
  return StatusChange(StatusAction::Extend);
}

Next ListScreen::StatusOrSave() {
  if (IsReplies()) {
    Line& line = page_[static_cast<std::size_t>(bar_)];
    StatusTarget target{line.message, line.pointer, record_, entry_};
    if (Status s = ToggleReplyStatus(ctx_, target); !s) return Fail(s.error());
    if (const base::ConfListEntry* e = ctx_.conferences.At(entry_)) conference_ = *e;
    return Next::Nothing;
  }
  if (ReadsPacketTables()) return Save(SaveMode::AsRead);
  return Refuse();
}

Next ListScreen::Contact() {
  if (IsReplies()) return Refuse();
  SaveContact(ctx_, page_[static_cast<std::size_t>(bar_)].message, kFirstListRow + bar_);
  ui_.dialog.AbortFlag = 0;
  return Next::Screen;
}

Next ListScreen::Compose() {
  if (!ctx_.hooks.composeMessage) return Refuse();
  ctx_.hooks.composeMessage(ctx_, record_);
  ui_.dialog.AbortFlag = 0;
  FindEntryAgain();
  return Next::Rebuild;
}

Next ListScreen::Reply() {
  if (!ctx_.hooks.replyToMessage) return Refuse();
  ctx_.hooks.replyToMessage(ctx_, page_[static_cast<std::size_t>(bar_)].message, *tables_);
  ui_.dialog.AbortFlag = 0;
  FindEntryAgain();
  return Next::Rebuild;
}

Next ListScreen::Print() {
  if (!ctx_.hooks.printMessage) return Refuse();
  if (ctx_.hooks.printMessage(ctx_, page_[static_cast<std::size_t>(bar_)].message)) {
    core::ShowMessage(ui_, core::BoxStyle::Notice, ctx_.GetString(kPrintedEntry));
    core::Pause(ui_, 19);
  }
  ui_.dialog.AbortFlag = 0;
  return Next::Screen;
}

Next ListScreen::Preview() {
  if (!ctx_.hooks.previewMessage) return Refuse();
  ctx_.hooks.previewMessage(ctx_, page_[static_cast<std::size_t>(bar_)].message);
  (void)core::WaitKey(ui_);
  ui_.dialog.AbortFlag = 0;
  return Next::Screen;
}

Next ListScreen::ContactLists() {
  ui_.screen().SavePage();
  (void)core::LinePicker(ui_, ctx_.settings.BaseDir, ctx_.settings.BaseDir + "*.CC*", 0);
  ui_.dialog.AbortFlag = 0;
  ui_.screen().RestorePage();
  return Next::Screen;
}

Next ListScreen::More() {
  ui_.dialog.MessageText = ctx_.GetString(kMoreCommandsEntry);
  core::MessageBox(ui_, core::ColoursOf(ui_.palette, core::BoxStyle::Notice));
  const std::string pressed = core::WaitKey(ui_);
  DrawScreen();
  if (pressed == key::Esc) return Next::Nothing;
  return Dispatch(pressed);
}

Next ListScreen::NextMode() {
  CycleSelectionMode(ctx_.reading);
  DrawCommandBar();
  return Next::FromStart;
}

Next ListScreen::Order() {
  ui_.screen().SavePage();
  const bool chosen = ChooseSortField(ui_, ctx_.reading.sortField);
  ui_.screen().RestorePage();
  return chosen ? Next::FromStart : Next::Screen;
}

Next ListScreen::Dispatch(const std::string& pressed) {
  static const Command kCommands[] = {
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
      {key::Esc, &ListScreen::Leave},
      {"Q", &ListScreen::Leave},
      {"J", &ListScreen::Leave},
      {"?", &ListScreen::Help},
      {"H", &ListScreen::Help},
      {key::AltH, &ListScreen::Help},
      {key::F1, &ListScreen::Help},
      {key::AltD, &ListScreen::Shell},
      {key::AltJ, &ListScreen::Shell},
      {"B", &ListScreen::EditSubject},
      {"K", &ListScreen::Kill},
      {"D", &ListScreen::Delete},
      {key::Del, &ListScreen::Delete},
      {"A", &ListScreen::ArchiveOrSave},
      {key::Ins, &ListScreen::ArchiveOrSave},
      {"X", &ListScreen::Extend},
      {"S", &ListScreen::StatusOrSave},
      {"C", &ListScreen::Contact},
      {"E", &ListScreen::Compose},
      {"R", &ListScreen::Reply},
      {"P", &ListScreen::Print},
      {"V", &ListScreen::Preview},
      {"L", &ListScreen::ContactLists},
      {"M", &ListScreen::More},
      {"N", &ListScreen::NextMode},
      {"O", &ListScreen::Order},
  };
  const std::string k = StandardKey(pressed);
  for (const Command& command : kCommands) {
    if (command.key == k) return (this->*command.handler)();
  }
  return Refuse();
}

void ListScreen::Run() {
  if (!Open()) return;
  if (!Start(Next::FromStart)) return;
  DrawScreen();
  for (;;) {
    Highlighted();
    DrawClock();
    const std::string pressed = core::WaitKey(ui_);
    const Next next = Dispatch(pressed);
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

void MessageList(ReadingContext& ctx, int entry) {
  ListScreen screen(ctx, entry);
  screen.Run();
}

}  // namespace talvo::reading
