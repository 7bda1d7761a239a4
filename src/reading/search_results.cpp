// The whole-base search: the input, the walk with its progress line, the results list
// and reading a message found.
#include "reading/search_results.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "base/open_base.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_walker.h"
#include "reading/message_commands.h"
#include "reading/message_list.h"
#include "reading/message_reader.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {

namespace {

namespace key = platform::key;
using base::MainHdrRecord;
using core::PadOrCut;

constexpr int kWhite = 15;
constexpr int kBlack = 0;
constexpr int kGrey = 7;
constexpr int kMagenta = 5;
constexpr int kRed = 4;
constexpr int kLightRed = 12;

constexpr int kTitleRow = 1;
constexpr int kHeadingRow = 2;
// The rule sits right under the last result row, and the three detail rows follow it in turn.
constexpr int kRuleRow = kFirstResultRow + kResultRows;
constexpr int kConferenceRow = kRuleRow + 1;
constexpr int kFromRow = kRuleRow + 2;
constexpr int kSubjectRow = kRuleRow + 3;
constexpr int kBarRow = platform::Screen::kRows;
constexpr int kSearchWidth = 40;  // as the reader's search input

// Columns of a result line.
constexpr std::size_t kConferenceWidth = 5;
constexpr std::size_t kNumberWidth = 7;
constexpr std::size_t kFromWidth = 22;
constexpr std::size_t kSubjectWidth = 34;

// Pads on the left only, so 42 at width 5 gives "   42"; a number wider than the width is kept
// whole, which pushes the later columns right.
std::string RightAligned(std::int64_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string ShortDate(std::int32_t datetime) {
  const base::MessageDateTime when = base::UnpackDateTime(datetime);
  return core::TwoDigits(when.month) + "-" + core::TwoDigits(when.day) + "-" +
         core::TwoDigits(when.year);
}

// The line of a message found.
std::string ResultLine(const BaseSearchHit& hit) {
  // The conference is shown by its board number, not its CNUM; from and subject are padded or cut
  // so each column starts in the same place on every line.
  return RightAligned(base::BoardNumber(hit.message.CNUM), kConferenceWidth) + " " +
         RightAligned(hit.message.MNUM, kNumberWidth) + " " + ShortDate(hit.message.DATETIME) +
         " " + PadOrCut(hit.fields.from, kFromWidth) + " " +
         PadOrCut(hit.fields.subject, kSubjectWidth);
}

// Whether the record found again under a hit's key is still the message that was found:
// the base may have changed since (a message deleted and its number given to another).
bool SameMessage(const MainHdrRecord& found, const MainHdrRecord& hit) {
  // Key, date, author and subject must all match, so a number given again to a later message with
  // another date or subject counts as gone.
  return found.CNUM == hit.CNUM && found.MNUM == hit.MNUM && found.DATETIME == hit.DATETIME &&
         found.MFROM == hit.MFROM && found.MSUBJ == hit.MSUBJ;
}

// What reading a hit came to.
enum class ReadOutcome { Read, Gone, Failed };

// Reads a message found in the reader, which walks the message's conference by number in
// All mode from there: the message is shown whatever its status, and the reader's moves
// go on to its neighbours. The list's own selection and label are put back afterwards.
Result<ReadOutcome> ReadHit(ReadingContext& ctx, const BaseSearchHit& hit) {
  // Failed makes the results screen close, as no message can be read without the base.
  if (!ctx.base.IsOpen()) return ReadOutcome::Failed;
  const int confno = hit.message.CNUM;
  ListedConference listed;
  listed.source = ReadingSource::Base;
  // IndexOf gives 0 for a conference the screen's list leaves out; ReadListedConference still
  // fills listed.record, which the branch below relies on.
  listed.entry = ctx.conferences.IndexOf(confno);
  listed.conference.CONFNO = static_cast<std::int16_t>(confno);
  TALVO_TRY(ReadListedConference(ctx, listed));
  if (listed.entry == 0) {
    // A conference the screen's list leaves out (it shows the used ones only): its
    // record stands for it.
    listed.conference.RECTYPE = listed.record.RECTYPE;
    listed.conference.CONFNAME = listed.record.CONFNAME;
    listed.conference.NEW = listed.record.NEW;
    listed.conference.TOTALMSGS = listed.record.TOTALMSGS;
  }
  listed.tables = &*ctx.base.tables;
  // Two cursors over MainHdr: this one, on the message index, finds each message the reader shows,
  // and the other walks the list order that ChooseListIndex picks. Both are local and stay open
  // until ReadMessages returns.
  auto messages = TALVO_TRY(listed.tables->OpenTable(base::kMainHdr, MainHdrRecord::Columns()));
  TALVO_TRY(messages.SetIndex(base::kMessIndex));
  auto walked = TALVO_TRY(listed.tables->OpenTable(base::kMainHdr, MainHdrRecord::Columns()));
  ListState& list = listed.list;
  const ListCounts counts{listed.conference.NEW, listed.conference.TOTALMSGS,
                          listed.record.TOTALMSGS, listed.record.DELETED};
  // All mode sorted by number, so the walk takes in every message of the conference whatever its
  // status.
  ChooseListIndex(list, confno, SelectionMode::All, ReadingSource::Base, kSortNumber, counts);
  TALVO_TRY(walked.SetIndex(list.index));
  list.listCursor = &walked;
  list.messageCursor = &messages;
  const ListedMessage wanted{hit.message, std::nullopt};
  TALVO_TRY(SeekOnto(list, wanted));
  ListedMessage current;
  auto taken = TALVO_TRY(TakeCurrent(list, current));
  // Gone also covers a cursor that lands on a message of another list after the seek.
  if (taken != Take::Mine || !SameMessage(current.message, hit.message)) return ReadOutcome::Gone;
  // The reader's PgUp tells the first message of the list by its position.
  auto before = TALVO_TRY(Step(list, false));
  list.position = before ? 1 : 0;
  TALVO_TRY(SeekOnto(list, current));
  list.message = current.message;
  list.pointer.reset();
  // The list holds at least the hit, even when the counts say none.
  list.count = std::max<std::int32_t>(list.count, 1);

  // ReadMessages reads the mode from ctx.reading, so the caller's mode is saved, forced to All for
  // the read, and restored afterwards; its result is not used.
  const SelectionMode selection = ctx.reading.selection;
  const std::string label = ctx.reading.modeLabel;
  ctx.reading.selection = SelectionMode::All;
  ctx.reading.modeLabel = "All";
  (void)ReadMessages(ctx, listed);
  ctx.reading.selection = selection;
  ctx.reading.modeLabel = label;
  // Cleared so that an abort inside the reader does not carry over to the results screen.
  ctx.ui.dialog.AbortFlag = 0;
  return ReadOutcome::Read;
}

// Holds the result by reference, so the result must outlive Run. top_ is the hit on the first
// result row and current_ the highlighted one.
class ResultsScreen {
 public:
  ResultsScreen(ReadingContext& ctx, const BaseSearchResult& result,
                std::deque<std::string> typedAhead)
      : ctx_(ctx),
        ui_(ctx.ui),
        screen_(ctx.ui.screen()),
        result_(result),
        typedAhead_(std::move(typedAhead)) {}

  // Move repaints only the list and details, Redraw the whole screen, and Stay nothing.
  void Run() {
    Draw();
    for (;;) {
      const std::string pressed = NextKey();
      const Step step = Dispatch(pressed);
      if (step == Step::Leave) return;
      if (step == Step::Redraw) Draw();
      if (step == Step::Move) DrawList();
    }
  }

 private:
  enum class Step { Stay, Move, Redraw, Leave };
  using Handler = Step (ResultsScreen::*)();
  struct ResultsKey {
    std::string_view key;
    Handler handler;
  };

  std::string NextKey() {
    if (!typedAhead_.empty()) {
      std::string k = std::move(typedAhead_.front());
      typedAhead_.pop_front();
      return k;
    }
    return core::WaitKey(ui_);
  }

  int Count() const { return static_cast<int>(result_.hits.size()); }

  // Keys are matched as whole strings against the table; any other key gives the error tune.
  Step Dispatch(const std::string& pressed) {
    static constexpr ResultsKey kKeys[] = {
        {key::Up, &ResultsScreen::Up},       {key::Down, &ResultsScreen::Down},
        {key::PgUp, &ResultsScreen::PageUp}, {key::PgDn, &ResultsScreen::PageDown},
        {key::Home, &ResultsScreen::Home},   {key::End, &ResultsScreen::End},
        {key::Enter, &ResultsScreen::Read},  {key::Esc, &ResultsScreen::Leave},
        {key::F1, &ResultsScreen::Help},     {key::AltH, &ResultsScreen::Help},
        {"?", &ResultsScreen::Help},
    };
    for (const ResultsKey& entry : kKeys) {
      if (entry.key == pressed) return (this->*entry.handler)();
    }
    core::ErrorTune(ui_);
    return Step::Stay;
  }

  Step MoveTo(int index) {
    // With no hits the target is 0. A move that ends on the current line, such as Up on the first
    // hit, gives the error tune and redraws nothing.
    const int target = std::clamp(index, 0, std::max(Count() - 1, 0));
    if (target == current_) {
      core::ErrorTune(ui_);
      return Step::Stay;
    }
    current_ = target;
    // The highlight is kept inside the kResultRows rows shown from top_: stepping down from the
    // last shown row raises top_ by one.
    if (current_ < top_) top_ = current_;
    if (current_ >= top_ + kResultRows) top_ = current_ - kResultRows + 1;
    return Step::Move;
  }
  Step Up() { return MoveTo(current_ - 1); }
  Step Down() { return MoveTo(current_ + 1); }
  Step PageUp() {
    // The window scrolls a full page before MoveTo, so paging keeps the highlight at the same row
    // when it can.
    top_ = std::max(top_ - kResultRows, 0);
    return MoveTo(current_ - kResultRows);
  }
  Step PageDown() {
    // top_ never goes past Count() - kResultRows, so the last page is always full when there are
    // enough hits.
    top_ = std::clamp(top_ + kResultRows, 0, std::max(Count() - kResultRows, 0));
    return MoveTo(current_ + kResultRows);
  }
  Step Home() { return MoveTo(0); }
  Step End() { return MoveTo(Count() - 1); }

  Step Read() {
    const BaseSearchHit& hit = result_.hits[static_cast<std::size_t>(current_)];
    auto outcome = ReadHit(ctx_, hit);
    if (!outcome) {
      base::ReportBaseError(ctx_, outcome.error());
      return Step::Leave;
    }
    if (*outcome == ReadOutcome::Failed) return Step::Leave;
    // The list is redrawn before the note flashes on the bar row; the highlight stays on the hit.
    if (*outcome == ReadOutcome::Gone) {
      Draw();
      FlashMessage(ui_, kBarRow, ctx_.GetString(kMessageGoneEntry), 3);
      return Step::Stay;
    }
    // The reader drew over the whole screen, so everything is drawn again.
    return Step::Redraw;
  }

  Step Leave() { return Step::Leave; }

  Step Help() {
    // Without a help call nothing is shown, but the screen is still redrawn.
    if (ui_.help) ui_.help(1, kResultsHelpPath);
    return Step::Redraw;
  }

  int Back() const { return ui_.palette.BoxBack; }
  // A mono display takes black and grey in place of red and magenta.
  int BarBack() const { return ui_.palette.MonoDisplay ? kBlack : kRed; }
  int HighlightBack() const { return ui_.palette.MonoDisplay ? kGrey : kMagenta; }

  void Draw() {
    screen_.SetWindow(1, platform::Screen::kRows);
    screen_.ShowCursor(false);
    screen_.SetColor(kWhite, Back());
    screen_.ClearWindow();
    screen_.SetColor(kWhite, BarBack());
    screen_.Print(kTitleRow, 1, std::string(platform::Screen::kCols, ' '));
    core::PrintClipped(screen_, kTitleRow, 2,
                       ctx_.GetString(kSearchTitleEntry) + " " + ctx_.reading.lastSearchText);
    screen_.SetColor(ui_.palette.AccentFore, Back());
    core::PrintClipped(screen_, kHeadingRow, 1, ctx_.GetString(kResultsHeadingEntry));
    screen_.SetColor(kWhite, Back());
    screen_.Print(kRuleRow, 1, std::string(platform::Screen::kCols, '\xC4'));
    DrawBar();
    DrawList();
  }

  void DrawBar() {
    std::string note;
    if (result_.stopped) note = ctx_.GetString(kSearchStoppedEntry) + " ";
    // A full result's note takes the place of a stopped one when both are set.
    if (result_.full) note = ctx_.GetString(kSearchFullEntry) + " ";
    const std::string counts =
        note + core::Trim(core::PrintedNumber(Count())) + ctx_.GetString(kFoundWordEntry) + ", " +
        core::Trim(core::PrintedNumber(result_.tested)) + ctx_.GetString(kMessagesTestedEntry);
    screen_.SetColor(kWhite, BarBack());
    screen_.Print(kBarRow, 1, std::string(platform::Screen::kCols, ' '));
    core::PrintClipped(screen_, kBarRow, 2, core::TrimRight(counts, platform::Blanks::SpacesOnly));
    const std::string keys = ctx_.GetString(kResultsKeysEntry);
    const int keysColumn = platform::Screen::kCols - static_cast<int>(keys.size());
    // The key hints are printed on the right only when at least two columns stay free after the
    // counts; otherwise they are left out.
    if (keysColumn > static_cast<int>(counts.size()) + 2) {
      screen_.SetColor(ui_.palette.AccentFore, BarBack());
      core::PrintClipped(screen_, kBarRow, keysColumn, keys);
    }
  }

  void DrawList() {
    for (int row = 0; row < kResultRows; ++row) {
      const int index = top_ + row;
      const bool highlighted = index == current_;
      screen_.SetColor(kWhite, highlighted ? HighlightBack() : Back());
      // Rows past the last hit are printed blank, which wipes lines left over from a longer list.
      const std::string line =
          index < Count() ? ResultLine(result_.hits[static_cast<std::size_t>(index)]) : "";
      screen_.Print(kFirstResultRow + row, 1, PadOrCut(line, platform::Screen::kCols));
    }
    DrawDetails();
  }

  // The highlighted message's conference and its whole fields, as far as a row holds them.
  void DrawDetails() {
    // The detail rows are blanked first, so an empty result leaves them clear.
    screen_.SetColor(kWhite, Back());
    for (int row : {kConferenceRow, kFromRow, kSubjectRow}) {
      screen_.Print(row, 1, std::string(platform::Screen::kCols, ' '));
    }
    if (Count() == 0) return;
    const BaseSearchHit& hit = result_.hits[static_cast<std::size_t>(current_)];
    const int entry = ctx_.conferences.IndexOf(hit.message.CNUM);
    // A conference missing from the screen's list is shown by its number alone.
    const std::string name = entry > 0 ? ctx_.conferences.ShownName(entry, 60) : std::string();
    const auto row = [&](int r, std::string_view label, const std::string& text) {
      screen_.SetColor(ui_.palette.AccentFore, Back());
      screen_.Print(r, 1, std::string(label));
      screen_.SetColor(kWhite, Back());
      core::PrintClipped(screen_, r, static_cast<int>(label.size()) + 1, text);
    };
    row(kConferenceRow, ctx_.GetString(kConferenceLabelEntry),
        core::Trim(core::PrintedNumber(base::BoardNumber(hit.message.CNUM))) + " " +
            core::TrimRight(name, platform::Blanks::SpacesOnly));
    row(kFromRow, "From: ", hit.fields.from + "  To: " + hit.fields.to);
    row(kSubjectRow, "Subj: ", hit.fields.subject);
  }

  ReadingContext& ctx_;
  core::Ui& ui_;
  platform::Screen& screen_;
  const BaseSearchResult& result_;
  std::deque<std::string> typedAhead_;
  int top_ = 0;
  int current_ = 0;
};

// The progress line on the bottom row while the base is walked.
void ShowProgress(ReadingContext& ctx, const BaseSearchProgress& progress) {
  platform::Screen& screen = ctx.ui.screen();
  screen.SetColor(kWhite, kLightRed);
  const auto number = [](std::int64_t n) { return core::Trim(core::PrintedNumber(n)); };
  const std::string line =
      progress.indexing ? ctx.GetString(kIndexingEntry) + number(progress.indexed) +
                              ctx.GetString(kIndexingOfEntry) + number(progress.toIndex) +
                              ctx.GetString(kIndexingMessagesEntry) + ctx.GetString(kEscStopsEntry)
                        : ctx.GetString(kSearchProgressEntry) + number(progress.tested) +
                              ctx.GetString(kMessagesTestedEntry) + ", " + number(progress.found) +
                              ctx.GetString(kFoundWordEntry) + ctx.GetString(kEscStopsEntry);
  screen.Print(kBarRow, 1, PadOrCut(line, platform::Screen::kCols));
  // Refreshed on each call, so the line shows while the walk still holds the program.
  ctx.ui.console.Refresh();
}

}  // namespace

void WholeBaseSearch(ReadingContext& ctx, std::int64_t progressEvery) {
  core::Ui& ui = ctx.ui;
  if (!ctx.base.IsOpen()) {
    core::ErrorTune(ui);
    return;
  }
  // With no earlier search the box offers blanks of the input's width; otherwise it offers the
  // last input to edit.
  const std::string offered = ctx.reading.lastSearchText.empty() ? std::string(kSearchWidth, ' ')
                                                                 : ctx.reading.lastSearchText;
  const std::optional<std::string> answer =
      InputBox(ui, ctx.GetString(kSearchTitleEntry), offered, kSearchWidth, ClearScreen::Yes,
               InputHints::No);
  if (!answer) return;
  const SearchTerms terms = ParseSearchTerms(*answer);
  // A cancelled input or one without terms leaves the last search and its terms as they were.
  if (terms.empty()) return;
  // Stored before the walk, so the new terms stay active even when the walk fails or finds
  // nothing.
  ctx.reading.lastSearchText = *answer;
  ctx.reading.searchTerms = terms;

  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(kWhite, ui.palette.BoxBack);
  screen.ClearWindow();
  std::deque<std::string> typedAhead;
  BaseSearchRequest request;
  request.terms = terms;
  request.progressEvery = progressEvery;
  auto found = SearchWholeBase(
      *ctx.base.tables, ctx.settings, request, [&](const BaseSearchProgress& progress) {
        ShowProgress(ctx, progress);
        // Nothing is left to stop after the walk, nor when the index
        // has taken in the last message.
        if (progress.done || (progress.indexing && progress.indexed >= progress.toIndex)) {
          return SearchGo::On;
        }
        while (const auto k = ui.console.PollKey()) {
          if (*k == key::Esc) return SearchGo::Stop;
          // Any other key pressed during the walk is kept and replayed first by the results
          // screen.
          typedAhead.push_back(*k);
        }
        return SearchGo::On;
      });
  if (!found) {
    base::ReportBaseError(ctx, found.error());
    return;
  }
  if (found->hits.empty()) {
    // The note stands alone on the row the progress line took.
    screen.SetColor(kWhite, ui.palette.BoxBack);
    // The progress line is wiped so that only the note stands on the bottom row.
    screen.Print(kBarRow, 1, std::string(platform::Screen::kCols, ' '));
    FlashMessage(ui, kBarRow, ctx.GetString(kNothingFoundEntry), 5);
    return;
  }
  ShowSearchResults(ctx, *found, std::move(typedAhead));
}

void ShowSearchResults(ReadingContext& ctx, const BaseSearchResult& result,
                       std::deque<std::string> typedAhead) {
  // An empty result opens no screen.
  if (result.hits.empty()) return;
  ResultsScreen(ctx, result, std::move(typedAhead)).Run();
}

}  // namespace talvo::reading
