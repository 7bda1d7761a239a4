// The message reader's screen, shared by the files it is cut into: message_reader.cpp
// (the key table and the reader's own commands), reader_opening.cpp (opening a message,
// the read marking, the lines), reader_walking.cpp (walking the list and the threads),
// reader_drawing.cpp (the header and the body window) and reader_search.cpp (F and F3).
// Private to the reading folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/whole_fields.h"
#include "core/text.h"
#include "import/message_text.h"
#include "import/polls.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/ansi_renderer.h"
#include "reading/listed_fields.h"
#include "reading/message_commands.h"
#include "reading/message_reader.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading::reader_screen {

using base::ConfHdrRecord;
using base::MainHdrRecord;
using platform::Screen;
using platform::TableCursor;
using platform::Value;
namespace key = platform::key;

// ---------------------------------------------------------------------------------------
// Layout and colours

inline constexpr int kBarRow = 1;
inline constexpr int kToRow = 2;
inline constexpr int kSubjectRow = 3;
inline constexpr int kConferenceRow = 4;
// The conference's name on that row: from column 13 (after "CONF: ", the number and " - ")
// to the blank before "MESS:" at column 32.
inline constexpr std::size_t kHeaderConferenceNameWidth = 18;
inline constexpr int kSubjectColumn = 6;
inline constexpr int kClockColumn = 72;
inline constexpr int kModeEndColumn = 78;
inline constexpr int kSearchingColumn = 32;
// The row a message's whole fields take when they do not fit the first two: the rest of a
// long subject and the names cut above, and the writer's time zone at its right.
inline constexpr int kWholeRow = 4;
inline constexpr int kWholeWidth = 60;  // columns 6–65
inline constexpr int kZoneColumn = 67;
// The author's place in the header's first row.
inline constexpr int kFromWidth = 24;

inline constexpr int kBlack = 0;
inline constexpr int kRed = 4;
inline constexpr int kGrey = 7;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightRed = 12;
inline constexpr int kWhite = 15;
inline constexpr int kBlinking = 16;

// The offer of the next conference with new messages past the last new one.
inline constexpr int kLastNewHereEntry = 374;  // + " " + conference + "."
inline constexpr int kNextWithNewEntry = 375;  // + " " + conference + " (" + count + " new)."
inline constexpr int kOfferKeysEntry = 376;    // which keys accept it
inline constexpr std::size_t kOfferNameWidth = 40;

inline constexpr std::string_view kEndOfMessage = "End of message";
inline constexpr std::string_view kTryAnother = "Try another??";
inline constexpr std::string_view kNothingToFind = "Nothing To Find";
inline constexpr std::string_view kStringNotFound = "String Not Found";
inline constexpr int kSearchWidth = 40;
inline constexpr std::string_view kTaglineDefault = "Taglines.Tag";
inline constexpr std::string_view kTaglineSaved = "Tagline saved";
inline constexpr std::string_view kUsenetListDefault = "Contacts.CCU";
// The red marks of a reply's split places come every SplitLines - 6 lines.
inline constexpr int kSplitMargin = 6;
// A line is a quote or art by the first characters of what is shown of it.
inline constexpr std::size_t kClassPrefix = 10;
// The display text of a line: a blank and up to 90 characters from the sideways offset.
inline constexpr std::size_t kDisplayWidth = 91;
inline constexpr int kMaxInputWidth = 77;

// A number right-aligned in width columns, as the header shows its figures.
inline std::string Figure(std::int64_t n, std::size_t width) {
  std::string text = std::to_string(n);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

inline bool IsUser(const std::string& name, const std::string& user) {
  return !core::Trim(user).empty() && core::EqualNoCase(core::Trim(name), core::Trim(user));
}

// What the reader asks of the loop after a key.
enum class Next {
  Stay,     // the same message, its window drawn again
  Redraw,   // the same message, the whole screen drawn again
  Forward,  // the next message of the list
  Shown,    // the list state stands on another message already: show it
  ToList,   // back to the list
  Leave,    // back to the conference screen (the list is left too)
  Failed,   // a store error was reported: back to the conference screen
};

class Reader {
 public:
  Reader(ReadingContext& ctx, ListedConference& listed)
      : ctx_(ctx),
        ui_(ctx.ui),
        listed_(listed),
        list_(listed.list),
        renderer_(ctx.ui.palette, AnsiModeFromOptions(ctx.settings.Options)),
        hooks_(ctx.ui),
        fieldsOf_(listed) {}

  bool Run();

 private:
  // A key of the reader: bound to a command of the reader's own, or to a message command.
  using Binding = KeyBinding<Reader, Next>;

  const MainHdrRecord& Message() const { return list_.message; }

  // Opening a message.
  bool Open();
  Status OpenText();
  void PlayOwnTune();
  void FindReplyTarget();
  Status ReadSplitEvery();
  void FindPicture();
  void CountVotes();
  Status MarkRead();
  std::int16_t DaysToExpiry();

  // Lines.
  std::int32_t LineCount() const { return index_.LineCount(); }
  const std::string& LineText(std::int32_t k);
  int LineClass(std::int32_t k);
  std::string DisplayText(std::int32_t k);
  bool LastLineShown() const { return top_ + BodyRows() >= LineCount(); }

  // The rows below the header, which a message whose whole fields need a row more starts
  // one row lower.
  int ConferenceRow() const { return kConferenceRow + extraRows_; }
  int NoteRow() const { return kNoteRow + extraRows_; }
  int FirstBodyRow() const { return kFirstBodyRow + extraRows_; }
  int BodyRows() const { return kBodyRows - extraRows_; }
  // The subject's first line (what fits its place in the header) and the rest.
  std::pair<std::string, std::string> SplitSubject() const;
  // What the extra header row shows: the rest of the subject and the names cut above.
  std::string WholeRowText() const;
  void LookUpFields();
  void HideKludgeLines();

  // Drawing.
  void DrawScreen();
  void DrawCommandBar();
  void DrawHeader();
  void DrawSeparator();
  void DrawClock();
  void DrawBody();
  void Flash(std::string_view text, int level) { FlashMessage(ui_, NoteRow(), text, level); }

  // Walking the list.
  Next Move(bool forward);
  Next Fail(const Error& error);
  bool Leaving(bool pastEnd);
  Next PastTheEnd();
  void OfferNextNew();

  // Keys.
  Next Dispatch(const std::string& pressed);
  Next Refuse();
  Next Up();
  Next Down();
  Next PageUp();
  Next PageDown();
  Next Home();
  Next End();
  Next Enter() { return Next::Forward; }
  Next SkipThread();
  Next NextInThread() { return ThreadStep(true); }
  Next PreviousInThread() { return ThreadStep(false); }
  Next ThreadStep(bool forward);
  Next Answered();
  Result<bool> ShowThreadEntry(const ThreadOrder& threads, std::int32_t at, bool ofListOnly);
  Next Right();
  Next Left();
  Next FarRight();
  Next LeftEdge();
  Next Kill();
  Next UsenetAuthor();
  Next Tagline();
  Next More();
  Next ToList();
  Next ReadReplyAgain();
  Next Perform(MessageCommand command);
  Next LeftTheList();
  Next ShowFollowing(bool paging);
  void CountOut();
  Next ChooseListAgain();
  Next StartSearch();
  Next ContinueSearch();
  Next Search(bool fromShown);
  Next AppendLine(const std::string& directory, const std::string& name, std::string_view title,
                  std::string_view offered, std::string_view note);

  ReadingContext& ctx_;
  core::Ui& ui_;
  ListedConference& listed_;
  ListState& list_;
  AnsiRenderer renderer_;
  ConsoleRenderHooks hooks_;

  ListedFields fieldsOf_;
  base::WholeFields fields_;  // the message's whole fields
  int extraRows_ = 0;         // header rows the whole fields take beyond the usual ones

  std::optional<import::MessageTextFile> file_;
  std::optional<int> fileConference_;  // the conference the file was opened for
  // The search reads texts of its own, so that the message shown keeps its file.
  std::optional<import::MessageTextFile> searchFile_;
  std::optional<int> searchFileConference_;
  import::LineIndex index_;
  std::unordered_map<std::int32_t, std::string> lines_;  // the lines read, by number
  // The verdicts on the lines drawn, for the current sideways offset.
  std::unordered_map<std::int32_t, int> classes_;
  std::int32_t top_ = 0;     // lines above the window
  std::int32_t offset_ = 1;  // sideways: the first character shown
  std::int32_t longest_ = 0;
  int splitEvery_ = 0;    // replies: every n-th line is marked red
  bool picture_ = false;  // the message holds escape sequences: drawn from column 1
  bool usenetSeen_ = false;
  std::string usenetAuthor_;
  std::string targetName_;
  std::optional<std::int32_t> lastTuneNumber_;
  std::optional<std::pair<int, std::int16_t>> expiry_;  // conference and its DAYSTOEXPIRY
  bool marked_ = false;
  // The up- and down-votes read on the message shown.
  import::UpDownVotes votes_;
  // Whether the message shown still counts in the list's count: one read in the New list
  // is counted out when the reader moves on from it.
  bool counted_ = true;
  // The messages this reader moved on from that had left the list (read in a New list).
  std::int32_t passed_ = 0;
  bool leaveList_ = false;
};

}  // namespace talvo::reading::reader_screen
