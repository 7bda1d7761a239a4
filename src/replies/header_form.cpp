// The header form of a message being written and the conference picker it opens. The form
// keeps the fields in the caller's HeaderFields and draws itself afresh after every pick
// list, picker or box, since those draw over it.
#include "replies/header_form.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "config/shell.h"
#include "core/edit_keys.h"
#include "core/pickers.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::replies {
namespace {

using namespace std::string_view_literals;
namespace key = platform::key;
using core::PadOrCut;
using core::Trim;
using core::Upper;

// Strings-file entries shown by the form.
constexpr int kTitleEntry = 102;
constexpr int kCancelEntry = 135;
constexpr int kSubjectPromptEntry = 75;
constexpr int kDoneEntry = 205;
constexpr int kMoveEntry = 182;
constexpr int kFieldsEntry = 20;
constexpr int kCancelHintEntry = 208;

constexpr std::string_view kAltT = "\0\x14"sv;

// Colours of the form.
constexpr int kFormBack = 2;     // the screen around the window: green
constexpr int kLabelFore = 15;   // labels and title, on green
constexpr int kFrameFore = 14;   // the frame and its dividers
constexpr int kValueFore = 15;   // values, on the title background
constexpr int kSenderFore = 10;  // sender, reference and date: light green
constexpr int kCurrentFore = 0;  // the current field: black on white
constexpr int kCurrentBack = 7;
constexpr int kEscFore = 4;      // "<ESC>" on the help panel
constexpr int kPickerFore = 15;  // the highlighted conference: white on magenta
constexpr int kPickerBack = 5;

constexpr int kFieldCount = 10;
constexpr int kToField = 1;
constexpr int kPrivacyField = 2;
constexpr int kSubjectField = 3;
constexpr int kHoldField = 4;
constexpr int kConferenceField = 5;
constexpr int kEchoField = 6;
constexpr int kFromField = 7;
constexpr int kTagField = 8;
constexpr int kSplitField = 10;

// Conference numbers from here on are the program's own, never a board's.
constexpr int kProgramConferences = 9000;

constexpr std::size_t kTextWidth = 25;  // addressee, subject and sender as the form shows them
// The addressee and subject are kept whole, up to what their whole fields hold; the form
// shows their first characters and the editor scrolls over the rest.
constexpr auto kWholeToWidth = static_cast<std::size_t>(base::kWholeNameWidth);
constexpr auto kWholeSubjectWidth = static_cast<std::size_t>(base::kWholeSubjectWidth);
constexpr int kSplitWidth = 5;  // digits the split editor takes
constexpr int kContactWidth = 25;
constexpr int kAddressWidth = 50;
constexpr int kAddresseeListWidth = 28;
constexpr int kPromptRow = 19;
constexpr int kPromptCol = 15;

// Where each field stands and where Up and Down lead from it; a field whose Up and Down
// change its value instead (privacy, hold, echo, tag) leads nowhere.
struct FieldPlace {
  int row;
  int col;
  std::size_t width;
  int above;
  int below;
  bool toggles;
};
constexpr std::array<FieldPlace, kFieldCount> kPlaces = {{
    {5, 23, 25, 1, 3, false},   // addressee
    {5, 51, 8, 0, 0, true},     // privacy
    {7, 23, 25, 1, 5, false},   // subject
    {7, 51, 5, 0, 0, true},     // hold
    {9, 23, 25, 3, 7, false},   // conference
    {9, 50, 11, 0, 0, true},    // echo
    {11, 23, 25, 5, 9, false},  // sender
    {11, 50, 10, 0, 0, true},   // tag
    {13, 23, 8, 7, 9, false},   // "Delete"
    {13, 47, 6, 8, 10, false},  // split
}};
constexpr const FieldPlace& Place(int field) {
  return kPlaces[static_cast<std::size_t>(field - 1)];
}

// Labels in front of the fields, white on green.
struct Label {
  int row;
  int col;
  std::string_view text;
};
constexpr std::array<Label, 6> kLabels = {{
    {5, 16, "TO:"},
    {7, 15, "SUBJ:"},
    {9, 15, "CONF:"},
    {11, 15, "FROM:"},
    {13, 14, "Status"},
    {15, 13, "REF NO:"},
}};

enum class Action { NextField, Right, Left, Up, Down, Accept, Cancel, Help, SubjectKey };
struct KeyAction {
  std::string_view key;
  Action action;
};
constexpr std::array<KeyAction, 12> kKeyActions = {{
    {key::Tab, Action::NextField},
    {key::Right, Action::Right},
    {key::Left, Action::Left},
    {key::Up, Action::Up},
    {key::Down, Action::Down},
    {key::Enter, Action::Accept},
    {key::Esc, Action::Cancel},
    {key::F1, Action::Help},
    {key::AltH, Action::Help},
    {"?", Action::Help},
    {key::Ins, Action::SubjectKey},
    {key::Del, Action::SubjectKey},
}};

// The subject prefixes that mark how the message travels.
constexpr std::string_view kNotEchoedPrefix = "NE:";
constexpr std::string_view kUsenetPrefix = "UN:";
enum class EchoState { Echoed, Usenet, NotEchoed };

EchoState EchoOf(std::string_view subject) {
  if (subject.starts_with(kUsenetPrefix)) return EchoState::Usenet;
  if (subject.starts_with(kNotEchoedPrefix)) return EchoState::NotEchoed;
  return EchoState::Echoed;
}

// The subject without its prefix.
std::string_view SubjectText(std::string_view subject) {
  return EchoOf(subject) == EchoState::Echoed ? subject : subject.substr(kUsenetPrefix.size());
}

// The addressee pick list's fixed lines and the choices with rules of their own.
constexpr std::string_view kKeyContacts = "Key Contacts";
constexpr std::string_view kCarbonCopyList = "CarbonCopy List";
constexpr std::string_view kUsenetGateway = "USENET GATEWAY";
constexpr std::string_view kFaxGateway = "FAX GATEWAY";
constexpr std::array<std::string_view, 5> kStandardAddressees = {"ALL", "SYSOP", "QMAIL",
                                                                 kUsenetGateway, kFaxGateway};
constexpr std::string_view kContactFiles = "*.CCL";
constexpr std::string_view kUsenetAddressFiles = "*.CCU";
constexpr std::string_view kAliasFile = "ALIASES.CCL";
constexpr std::string_view kTmpSwitch = "/TMP";

// The address of a line of a Usenet address list: the "<…>" span when the line holds
// both brackets in that order, else its first word.
std::string UsenetAddressOf(std::string_view line) {
  const auto open = line.find('<');
  const auto close = line.find('>');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    return std::string(line.substr(open, close - open + 1));
  }
  const std::string_view trimmed = core::TrimView(line);
  return std::string(trimmed.substr(0, trimmed.find(' ')));
}

// The name of a contact line: a contact list may give the contact's conference number from
// column 25 on, which is no part of the name.
std::string ContactName(std::string_view line) {
  constexpr std::size_t kNumberColumn = 24;
  if (line.size() > kNumberColumn) {
    const std::string_view number = core::TrimView(line.substr(kNumberColumn));
    if (!number.empty() && std::all_of(number.begin(), number.end(), core::IsDigit)) {
      line = line.substr(0, kNumberColumn);
    }
  }
  return std::string(core::TrimRightView(line.substr(0, kTextWidth)));
}

// A path as one word of a command line, or nothing when it cannot be one: a control
// character would end the line and a double quote cannot be quoted.
std::optional<std::string> CommandWord(std::string_view path) {
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '"') return std::nullopt;
  }
  return platform::QuoteForCommandLine(path);
}

// The digits of an edited split size; what does not fit five digits cannot be typed.
std::int32_t DigitsValue(std::string_view text) {
  std::int32_t value = 0;
  for (const char c : text) {
    if (!core::IsDigit(c)) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The number and name of a conference as field 5 shows them.
std::string ConferenceText(const import::ConferenceList& list, int confno) {
  std::string number = std::to_string(base::BoardNumber(confno));
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  const std::string name = list.ShownName(list.IndexOf(confno), base::kConfNameWidth);
  return number + " - " + PadOrCut(name, base::kConfNameWidth) + "  ";
}

class Form {
 public:
  Form(import::ImportContext& ctx, HeaderFields& fields, const HeaderFormInputs& inputs)
      : ctx_(ctx),
        ui_(ctx.ui),
        fields_(fields),
        inputs_(inputs),
        sender_(Upper(Trim(Trim(fields.from).empty() ? ctx.base.master.USERNAME : fields.from))
                    .substr(0, kTextWidth)) {}

  FormExit Run() {
    Draw();
    for (;;) {
      const std::string k = core::NormalizeEditKey(core::WaitKey(ui_));
      const auto found = std::find_if(kKeyActions.begin(), kKeyActions.end(),
                                      [&](const KeyAction& entry) { return entry.key == k; });
      if (found != kKeyActions.end()) {
        if (const auto exit = Act(found->action, k)) {
          ui_.screen().ShowCursor(false);
          return *exit;
        }
      } else if (k.size() == 1 && k[0] >= ' ' && k[0] <= '}') {
        FieldAction(k);
      }
    }
  }

 private:
  std::optional<FormExit> Act(Action action, std::string_view k) {
    switch (action) {
      case Action::NextField:
        MoveTo(current_ >= kFieldCount ? 1 : current_ + 1);
        break;
      case Action::Right:
        MoveTo(std::min(current_ + 1, kFieldCount));
        break;
      case Action::Left:
        MoveTo(std::max(current_ - 1, 1));
        break;
      case Action::Up:
      case Action::Down:
        if (Place(current_).toggles) {
          Toggle();
        } else {
          MoveTo(action == Action::Up ? Place(current_).above : Place(current_).below);
        }
        break;
      case Action::Accept:
        return FormExit::Accepted;
      case Action::Cancel:
        if (core::Ask(ui_, core::BoxStyle::Question, ctx_.GetString(kCancelEntry),
                      core::Echo::Yes) == "Y") {
          return FormExit::Cancelled;
        }
        Draw();
        break;
      case Action::Help:
        if (ui_.help) ui_.help(kHeaderFormHelpTopic, "");
        Draw();
        break;
      case Action::SubjectKey:
        if (current_ == kSubjectField) EditSubject(k);
        break;
    }
    return std::nullopt;
  }

  // The printable-key action of the current field. Esc inside a pick list or an editor
  // only ends that pick or edit: the form stays open.
  void FieldAction(std::string_view k) {
    switch (current_) {
      case kToField:
        PickAddressee();
        break;
      case kSubjectField:
        EditSubject(k);
        break;
      case kConferenceField:
        PickConference();
        break;
      case kFromField:
        PickAlias();
        break;
      case kSplitField:
        if (core::IsDigit(k[0])) EditSplit(k);
        break;
      default:
        break;
    }
  }

  void MoveTo(int field) {
    const int from = current_;
    current_ = field;
    DrawField(from);
    DrawField(current_);
  }

  void Toggle() {
    switch (current_) {
      case kPrivacyField:
        fields_.privacy = fields_.privacy == Privacy::Private ? Privacy::Public : Privacy::Private;
        break;
      case kHoldField:
        fields_.hold = fields_.hold == Hold::Held ? Hold::Send : Hold::Held;
        break;
      case kEchoField:
        CycleEcho();
        DrawField(kSubjectField);
        break;
      case kTagField:
        fields_.fidoTag = !fields_.fidoTag;
        break;
      default:
        break;
    }
    DrawField(current_);
  }

  // Echoed, then Usenet, then not echoed, then echoed again: the subject's prefix says
  // which, and the subject stays within what its whole field holds.
  void CycleEcho() {
    const std::string text(SubjectText(fields_.subject));
    switch (EchoOf(fields_.subject)) {
      case EchoState::Echoed:
        fields_.subject = std::string(kUsenetPrefix) + text;
        break;
      case EchoState::Usenet:
        fields_.subject = std::string(kNotEchoedPrefix) + text;
        break;
      case EchoState::NotEchoed:
        fields_.subject = text;
        break;
    }
    fields_.subject.resize(std::min(fields_.subject.size(), kWholeSubjectWidth));
  }

  void ShowPrompt(std::string_view text) {
    platform::Screen& screen = ui_.screen();
    screen.SetColor(kLabelFore, kFormBack);
    core::PrintClipped(screen, kPromptRow, kPromptCol, text);
  }

  // The prefix is set aside while the rest is edited and put back in front of the result.
  void EditSubject(std::string_view firstKey) {
    ShowPrompt(ctx_.GetString(kSubjectPromptEntry));
    const EchoState echo = EchoOf(fields_.subject);
    const std::string prefix =
        echo == EchoState::Echoed ? std::string() : fields_.subject.substr(0, kUsenetPrefix.size());
    const FieldPlace& at = Place(kSubjectField);
    const std::string before(SubjectText(fields_.subject));
    const std::string edited = core::LineEditor(ui_, before, firstKey, at.row, at.col,
                                                static_cast<int>(kTextWidth), core::FieldKind::Any)
                                   .value_or(before);
    fields_.subject = (prefix + edited).substr(0, kWholeSubjectWidth);
    current_ = kSubjectField + 1;
    Draw();
  }

  void EditSplit(std::string_view firstKey) {
    const FieldPlace& at = Place(kSplitField);
    const std::optional<std::string> edited =
        core::LineEditor(ui_, std::to_string(fields_.splitLines), firstKey, at.row, at.col,
                         kSplitWidth, core::FieldKind::Digits);
    if (edited && !Trim(*edited).empty()) fields_.splitLines = DigitsValue(Trim(*edited));
    Draw();
  }

  bool InBaseDir(std::string_view pattern) const {
    return !platform::ListFiles(ctx_.settings.BaseDir + std::string(pattern)).empty();
  }

  std::vector<std::string> AddresseeLines() const {
    std::vector<std::string> lines{"  "};
    // A new message answers nobody: its empty lines would only be blanks to pass over.
    for (const std::string& name : {inputs_.answeredAuthor, inputs_.answeredAddressee}) {
      if (!Trim(name).empty()) lines.push_back(Trim(name));
    }
    lines.insert(lines.end(), kStandardAddressees.begin(), kStandardAddressees.end());
    if (InBaseDir(kContactFiles)) {
      lines.emplace_back(kKeyContacts);
      lines.emplace_back(kCarbonCopyList);
    }
    return lines;
  }

  void PickAddressee() {
    platform::Screen& screen = ui_.screen();
    screen.SetColor(kLabelFore, kFormBack);
    core::PrintClipped(screen, kPromptRow, kPromptCol, "Hit ");
    screen.SetFore(ui_.palette.AccentFore);
    core::PrintClipped(screen, kPromptRow, kPromptCol + 4, "<Enter>");
    screen.SetFore(kLabelFore);
    core::PrintClipped(screen, kPromptRow, kPromptCol + 11, " when done");

    std::vector<std::string> lines = AddresseeLines();
    int width = kAddresseeListWidth;
    const FieldPlace& at = Place(kToField);
    std::string choice = core::PickList(ui_, "Select Addressee:", static_cast<int>(lines.size()),
                                        lines, width, at.row, at.col, "")
                             .value_or("");
    if (choice == kKeyContacts) {
      choice = ContactName(
          core::LinePicker(ui_, ctx_.settings.BaseDir, std::string(kContactFiles), kContactWidth)
              .value_or(""));
    }
    current_ = kPrivacyField;
    if (choice == kFaxGateway) {
      fields_.privacy = Privacy::Private;
      current_ = kSubjectField;
    } else if (choice == kUsenetGateway) {
      current_ = kSubjectField;
      if (InBaseDir(kUsenetAddressFiles)) {
        fields_.privacy = Privacy::Private;
        const std::string line = core::LinePicker(ui_, ctx_.settings.BaseDir,
                                                  std::string(kUsenetAddressFiles), kAddressWidth)
                                     .value_or("");
        if (!Trim(line).empty()) fields_.usenetAddress = UsenetAddressOf(line);
      }
    } else if (choice == kCarbonCopyList) {
      PickCarbonCopyList();
      Draw();
      return;
    }
    if (!Trim(choice).empty()) {
      const std::string to = Upper(Trim(choice)).substr(0, kWholeToWidth);
      // A distribution list is looked up by its name in the base directory when the
      // packet is built, from the header block: a name too long for the block's field,
      // or one of no list, would only hold the reply back then.
      if (to.front() == '@' && (to.size() > kTextWidth ||
                                !platform::FindFileNoCase(ctx_.settings.BaseDir + to.substr(1)))) {
        RefuseListName(to.substr(1));
      } else {
        fields_.to = to;
      }
    }
    Draw();
  }

  void RefuseListName(const std::string& name) {
    core::ShowMessage(ui_, core::BoxStyle::Error,
                      "~There is no list " + name + " in the base directory.~", core::KeyWait::Yes);
  }

  // A distribution list: the user edits it in his editor, and the addressee names it for
  // the upload packet to expand.
  void PickCarbonCopyList() {
    const std::optional<core::PickedFile> chosen =
        core::FilePicker(ui_, ctx_.settings.BaseDir, std::string(kContactFiles), "");
    if (!chosen || Trim(chosen->name).empty()) return;
    const core::PickedFile& picked = *chosen;
    const std::string path = picked.directory + picked.name;
    if (!platform::FileExists(path)) return;
    const std::optional<std::string> word = CommandWord(path);
    if (!word) {
      core::ErrorTune(ui_);
      return;
    }
    std::string editor = ctx_.settings.EditorCommand;
    if (const auto at = config::FindSwitchWord(editor, kTmpSwitch); at != std::string::npos) {
      editor.erase(at);
    }
    if (ctx_.runShell) ctx_.runShell("", Trim(editor) + " " + *word, 1);
    // The packet looks the list up in the base directory by the name the field holds.
    if (picked.name.size() + 1 > kTextWidth ||
        !platform::FindFileNoCase(ctx_.settings.BaseDir + picked.name)) {
      RefuseListName(picked.name);
      return;
    }
    fields_.to = "@" + Upper(picked.name);
  }

  void PickConference() {
    for (;;) {
      const PickedConference picked = ConferencePicker(
          ctx_, std::to_string(base::kRepliesConference),
          [this](int entry) {
            if (const base::ConfListEntry* e = ctx_.conferences.At(entry)) {
              DrawField(kConferenceField, ConferenceText(ctx_.conferences, e->CONFNO));
            }
          },
          inputs_.reloadConferences);
      if (picked.outcome == PickedConference::Outcome::Reloaded) continue;
      if (picked.outcome == PickedConference::Outcome::Chosen) {
        const base::ConfListEntry* e = ctx_.conferences.At(picked.entry);
        // The numbers from 9000 are the program's own conferences (personal mail, the
        // replies): a board would misfile a message sent there.
        if (e != nullptr && e->CONFNO < kProgramConferences) {
          fields_.conference = e->CONFNO;
        }
      }
      break;
    }
    Draw();
  }

  // The user may write under one of his aliases: the one picked is the reply's sender.
  void PickAlias() {
    if (!platform::FileExists(ctx_.settings.BaseDir + std::string(kAliasFile))) return;
    const std::string alias =
        core::LinePicker(ui_, ctx_.settings.BaseDir, std::string(kAliasFile), kContactWidth)
            .value_or("");
    if (!Trim(alias).empty()) {
      sender_ = Upper(Trim(alias)).substr(0, kTextWidth);
      fields_.from = sender_;
    }
    Draw();
  }

  std::string Shown(int field) const {
    switch (field) {
      case kToField:
        return fields_.to;
      case kPrivacyField:
        return fields_.privacy == Privacy::Private ? " Private" : " Public";
      case kSubjectField:
        return fields_.subject;
      case kHoldField:
        return fields_.hold == Hold::Held ? " Held" : " Send";
      case kConferenceField:
        return ConferenceText(ctx_.conferences, fields_.conference);
      case kEchoField:
        switch (EchoOf(fields_.subject)) {
          case EchoState::Usenet:
            return " Usenet";
          case EchoState::NotEchoed:
            return " Non-Echoed";
          default:
            return " Echoed";
        }
      case kFromField:
        return sender_;
      case kTagField:
        return fields_.fidoTag ? " Fido Tag " : " Non-Fido ";
      case kSplitField:
        return core::PrintedNumber(fields_.splitLines);
      default:
        return " Delete ";
    }
  }

  void DrawField(int field) { DrawField(field, Shown(field)); }
  void DrawField(int field, const std::string& text) {
    platform::Screen& screen = ui_.screen();
    if (field == current_) {
      screen.SetColor(kCurrentFore, kCurrentBack);
    } else {
      screen.SetColor(field == kFromField ? kSenderFore : kValueFore, ui_.palette.TitleBack);
    }
    const FieldPlace& at = Place(field);
    core::PrintClipped(screen, at.row, at.col, PadOrCut(text, at.width));
  }

  void Draw() {
    core::Ui& ui = ui_;
    platform::Screen& screen = ui.screen();
    const auto print = [&](int row, int col, std::string_view text) {
      core::PrintClipped(screen, row, col, text);
    };
    screen.SetWindow(1, platform::Screen::kRows);
    screen.SetColor(kLabelFore, kFormBack);
    screen.ClearWindow();
    screen.ShowCursor(false);
    print(3, 33, ctx_.GetString(kTitleEntry));

    core::DrawBox(ui, 5, 12, 23, 41, 0);
    core::DrawBox(ui, 5, 11, 22, 40, ui.palette.BaseBack);
    core::DrawBox(ui, 21, 2, 5, 70, ui.palette.TitleBack);
    core::DrawFrame(ui, 4, 12, 20, 43, kFrameFore, ui.palette.BaseBack);
    screen.SetColor(kFrameFore, ui.palette.BaseBack);
    print(4, 49, "\xD1");  // ╤
    for (int row = 5; row <= 12; ++row) print(row, 49, "\xB3");
    for (int row = 12; row <= 15; ++row) print(row, 33, "\xB3");
    print(16, 33, "\xCF");  // ╧
    print(13, 33, "\xB3  Split At");
    print(13, 54, " Lines");
    print(15, 33, "\xB3  Create Date");

    screen.SetColor(kLabelFore, kFormBack);
    for (const Label& label : kLabels) print(label.row, label.col, label.text);

    screen.SetColor(ui.palette.AccentFore, ui.palette.TitleBack);
    print(21, 18, "Hit");
    print(21, 30, ctx_.GetString(kDoneEntry));
    print(22, 10, "Use");
    print(22, 18, ctx_.GetString(kMoveEntry));
    print(22, 39, "and");
    print(22, 48, ctx_.GetString(kFieldsEntry));
    print(23, 28, ctx_.GetString(kCancelHintEntry));
    screen.SetFore(kValueFore);
    print(21, 22, "<ENTER>");
    print(22, 14, "TAB");
    print(22, 36, "UP");
    print(22, 43, "DOWN");
    screen.SetFore(kEscFore);
    print(23, 22, "<ESC>");

    core::ShowFreeMemory(ui, 25, "");

    screen.SetColor(kSenderFore, ui.palette.TitleBack);
    print(15, 23, PadOrCut(inputs_.reference, 8));
    print(15, 49, " " + core::SystemDateText(ctx_.clock));
    for (int field = 1; field <= kFieldCount; ++field) DrawField(field);
  }

  import::ImportContext& ctx_;
  core::Ui& ui_;
  HeaderFields& fields_;
  const HeaderFormInputs& inputs_;
  std::string sender_;
  int current_ = kToField;
};

// The column of conferences at the left edge of the screen.
constexpr int kPickerRows = 17;  // entries shown at most
constexpr int kPickerLeft = 2;
constexpr int kPickerWidth = 20;
constexpr int kSearchRow = 18;
constexpr int kSearchCol = 35;
constexpr std::string_view kPickerTitle = "      Conferences  ";

class Picker {
 public:
  Picker(import::ImportContext& ctx, std::string_view startText,
         const std::function<void(int)>& highlighted, const std::function<void()>& reload)
      : ctx_(ctx),
        ui_(ctx.ui),
        list_(ctx.conferences),
        highlighted_(highlighted),
        reload_(reload),
        shown_(std::min(list_.size(), kPickerRows)),
        firstRow_(3 + (kPickerRows - shown_) / 2) {
    current_ = std::max(1, import::FindConference(list_, startText, 1));
  }

  PickedConference Run() {
    if (list_.empty()) return {};
    DrawFrame();
    for (;;) {
      Show();
      const std::string k = core::NormalizeEditKey(core::WaitKey(ui_));
      const int count = list_.size();
      if (k == key::Up) {
        MoveTo(current_ - 1);
      } else if (k == key::Down) {
        MoveTo(current_ + 1);
      } else if (k == key::PgUp) {
        MoveTo(current_ - shown_);
      } else if (k == key::PgDn) {
        MoveTo(current_ + shown_);
      } else if (k == key::Home) {
        MoveTo(1);
      } else if (k == key::End) {
        MoveTo(count);
      } else if (k == key::Enter || k == " ") {
        return {PickedConference::Outcome::Chosen, current_};
      } else if (k == key::F3) {
        Find(search_, occurrence_ + 1);
      } else if (k == key::Backspace) {
        if (!search_.empty()) search_.pop_back();
        occurrence_ = 1;
      } else if (k == key::Esc) {
        if (search_.empty()) return {};
        search_.clear();
      } else if (k == kAltT) {
        ctx_.settings.UsedOnly = !ctx_.settings.UsedOnly;
        if (reload_) {
          reload_();
        } else {
          import::LoadConferenceList(
              ctx_, ctx_.conferences,
              {import::ReadingSource::Base,
               ctx_.settings.UsedOnly ? import::UsedOnly::Yes : import::UsedOnly::No,
               {}});
        }
        return {PickedConference::Outcome::Reloaded, 0};
      } else if (k.size() == 1 && k[0] >= '!' && k[0] <= 'z') {
        const std::string wanted = search_ + k;
        if (Find(wanted, 1)) search_ = Upper(wanted);
      }
    }
  }

 private:
  // Moves to the occurrence-th match of text; the error tune when there is none.
  bool Find(const std::string& text, int occurrence) {
    const int found = text.empty() ? 0 : import::FindConference(list_, text, occurrence);
    if (found == 0) {
      core::ErrorTune(ui_);
      return false;
    }
    occurrence_ = occurrence;
    MoveTo(found);
    return true;
  }

  // The list goes round at both ends.
  void MoveTo(int entry) {
    const int count = list_.size();
    current_ = ((entry - 1) % count + count) % count + 1;
  }

  void DrawFrame() {
    core::DrawBox(ui_, firstRow_, shown_ + 1, kPickerLeft + 2, kPickerWidth, 0);
    core::DrawBox(ui_, firstRow_ - 1, shown_ + 1, kPickerLeft, kPickerWidth, ui_.palette.BoxBack);
    platform::Screen& screen = ui_.screen();
    screen.SetColor(kLabelFore, kFormBack);
    core::PrintClipped(screen, firstRow_ - 2, kPickerLeft, kPickerTitle);
  }

  void Show() {
    // The window follows the highlight and never reaches past either end of the list.
    const int count = list_.size();
    if (current_ < top_) top_ = current_;
    if (current_ > top_ + shown_ - 1) top_ = current_ - shown_ + 1;
    top_ = std::clamp(top_, 1, std::max(1, count - shown_ + 1));
    platform::Screen& screen = ui_.screen();
    for (int i = 0; i < shown_; ++i) {
      const int entry = top_ + i;
      const base::ConfListEntry& e = *list_.At(entry);
      std::string number = std::to_string(base::BoardNumber(e.CONFNO));
      if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
      const std::string row =
          " " + number + " " + PadOrCut(list_.GridName(entry), import::kGridNameWidth);
      if (entry == current_) {
        screen.SetColor(kPickerFore, kPickerBack);
      } else {
        screen.SetColor(ui_.palette.BaseBack, ui_.palette.BoxBack);
      }
      core::PrintClipped(screen, firstRow_ + i, kPickerLeft,
                         PadOrCut(row, static_cast<std::size_t>(kPickerWidth)));
    }
    screen.SetColor(ui_.palette.AccentFore, kFormBack);
    core::PrintClipped(screen, kSearchRow, kSearchCol, PadOrCut(search_, kTextWidth));
    if (highlighted_) highlighted_(current_);
  }

  import::ImportContext& ctx_;
  core::Ui& ui_;
  const import::ConferenceList& list_;
  const std::function<void(int)>& highlighted_;
  const std::function<void()>& reload_;
  int shown_;
  int firstRow_;
  int current_ = 1;
  int top_ = 1;
  std::string search_;
  int occurrence_ = 1;
};

}  // namespace

FormExit HeaderForm(import::ImportContext& ctx, HeaderFields& fields,
                    const HeaderFormInputs& inputs) {
  return Form(ctx, fields, inputs).Run();
}

PickedConference ConferencePicker(import::ImportContext& ctx, std::string_view startText,
                                  const std::function<void(int entry)>& highlighted,
                                  const std::function<void()>& reload) {
  return Picker(ctx, startText, highlighted, reload).Run();
}

}  // namespace talvo::replies
