// The configuration form and the parting box. The form keeps its 28 values as texts while
// it is open and turns them into settings only when the user saves.
#include "config/config_form.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/shell.h"
#include "core/field_navigator.h"
#include "core/strings_file.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using core::Blanks;
using core::FieldKind;
using core::PadOrCut;
using core::PrintedNumber;
using core::WithTrailingSlash;

constexpr int kFieldCount = 28;
constexpr int kLastDirectoryField = 5;
constexpr int kWorkDirField = 4;
constexpr int kWorkDirRounds = 32;
constexpr int kBaseNameField = 11;
constexpr int kAgeDaysField = 13;
constexpr int kMacroCharField = 17;
constexpr int kFirstSwitchField = 18;
constexpr int kSwapField = 19;
constexpr int kMailCopyField = 22;
constexpr int kUsedOnlyField = 28;

constexpr int kFormBack = 10;  // light green
constexpr int kFormFore = 15;
constexpr int kValueFore = 0;  // black on light grey
constexpr int kValueBack = 7;

constexpr int kHelpTopic = 2;
constexpr int kWelcomeEntry = 281;
constexpr int kWelcomeKeyEntry = 282;
constexpr int kGoodbyeEntry = 231;
constexpr int kSwapPrintLabel = 168;
constexpr int kUsedOnlyLabel = 24;

constexpr std::string_view kPrintFileName = "ZEZEVO.PRT";
constexpr std::string_view kWorkSubdirectory = "Scratch/";
// The bottom line of the frame.
constexpr std::string_view kSaveHint =
    " Enter saves the form \xFA Esc leaves it unsaved \xFA F1 help ";
// Marks a directory shown by its end: "«".
constexpr char kCutMark = '\xAE';
constexpr std::string_view kDaysText = "Days";
constexpr int kDaysRow = 12;
constexpr int kDaysCol = 74;

constexpr char kSeparatorLeft = '\xC7';   // ╟
constexpr char kSeparatorLine = '\xC4';   // ─
constexpr char kSeparatorRight = '\xB6';  // ╢

struct FieldSpec {
  int row;
  int col;
  int width;
  FieldKind kind;
  int label;  // strings-file entry drawn before the field
  int labelRow;
  int labelCol;
};

// The fields in reading order; field n is kFields[n - 1].
constexpr std::array<FieldSpec, kFieldCount> kFields = {{
    {2, 19, 20, FieldKind::Any, kBaseDirLabel.entry, 2, 3},
    {2, 59, 20, FieldKind::Any, kTextDirLabel.entry, 2, 41},
    {4, 19, 20, FieldKind::Any, kPacketDirLabel.entry, 4, 3},
    {4, 59, 20, FieldKind::Any, kWorkDirLabel.entry, 4, 41},
    {6, 19, 20, FieldKind::Any, kReplyDirLabel.entry, 6, 3},
    {6, 59, 20, FieldKind::Any, kEditorLabel.entry, 6, 41},
    {8, 19, 20, FieldKind::Any, kTaglineLabel.entry, 8, 3},
    {8, 59, 20, FieldKind::Any, kViewerLabel.entry, 8, 41},
    {10, 19, 20, FieldKind::Any, kArchiverLabel.entry, 10, 3},
    {10, 59, 20, FieldKind::Any, kUnarchiverLabel.entry, 10, 41},
    {12, 20, 8, FieldKind::Any, kBaseNameLabel.entry, 12, 3},
    {12, 51, 6, FieldKind::Digits, 94, 12, 31},   // DefaultSplitLines
    {12, 68, 4, FieldKind::Digits, 283, 12, 58},  // AgeDays
    {14, 23, 6, FieldKind::Digits, 95, 14, 3},    // PacketBackups
    {14, 48, 4, FieldKind::Digits, 284, 14, 31},  // CleanupCount
    {14, 70, 4, FieldKind::Digits, 293, 14, 55},  // DefaultExpiryDays
    {16, 23, 1, FieldKind::Any, 149, 16, 3},      // MacroChar
    {16, 51, 1, FieldKind::Any, 21, 16, 31},      // option bit 1
    {16, 75, 1, FieldKind::Any, 285, 16, 55},     // option bit 2
    {18, 23, 1, FieldKind::Any, 148, 18, 3},      // option bit 3
    {18, 51, 1, FieldKind::Any, 214, 18, 31},     // option bit 4
    {18, 75, 1, FieldKind::Any, 81, 18, 55},      // option bits 5 and 30
    {20, 23, 1, FieldKind::Any, 132, 20, 3},      // option bit 6
    {20, 51, 1, FieldKind::Any, 286, 20, 31},     // option bit 7
    {20, 75, 1, FieldKind::Any, 287, 20, 55},     // option bit 8
    {22, 23, 1, FieldKind::Any, 288, 22, 3},      // option bit 9
    {22, 51, 1, FieldKind::Any, 294, 22, 31},     // option bit 10
    {24, 54, 1, FieldKind::Any, 24, 24, 3},       // option bit 29
}};

constexpr const FieldSpec& Spec(int field) {
  return kFields[static_cast<std::size_t>(field - 1)];
}

// The plain "Y"/"N" switches and their option bits (field 22 is a three-way switch).
constexpr std::array<std::pair<int, OptionBit>, 10> kSwitchBits = {{
    {18, kImportAtStartup},
    {19, kSwapForShell},
    {20, kPacketHistory},
    {21, kStoreIndexInPacket},
    {23, kBoxQuotes},
    {24, kColourDisplay},
    {25, kUnpackPointerFiles},
    {26, kPersonalMailTune},
    {27, kTaggedSignature},
    {kUsedOnlyField, kUsedOnlyAtStart},
}};

enum class Action { Print, Help, Shell, Save, Leave };

struct KeyAction {
  std::string_view key;
  Action action;
};

// Keys that mean the same on every field besides the moves; any other key edits or toggles
// the field.
constexpr std::array<KeyAction, 9> kKeyActions = {{
    {key::AltP, Action::Print},
    {"?", Action::Help},
    {key::AltH, Action::Help},
    {key::F1, Action::Help},
    {key::AltD, Action::Shell},
    {key::AltJ, Action::Shell},
    {key::Enter, Action::Save},
    {key::Esc, Action::Leave},
}};

// The number a text starts with after leading blanks, 0 when there is none, held to the
// range of a 16-bit setting.
std::int16_t NumericValue(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  constexpr long long kLimit = 1'000'000;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<std::int16_t>(std::clamp<long long>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::string UserHome(const FormContext& ctx) {
  if (!ctx.userHome.empty()) return WithTrailingSlash(ctx.userHome);
  const char* home = std::getenv("HOME");
  return home != nullptr ? WithTrailingSlash(home) : std::string();
}

// Nearest earlier field 2 or 4 rows higher that starts at most 5 columns right of this
// one; the field itself when there is none.
constexpr int FieldAbove(int field) {
  const FieldSpec& here = Spec(field);
  for (int i = field - 1; i >= 1; --i) {
    const int rise = here.row - Spec(i).row;
    if ((rise == 2 || rise == 4) && Spec(i).col <= here.col + 5) return i;
  }
  return field;
}

// Nearest later field 2 or 4 rows lower that starts at least at this column − 10.
constexpr int FieldBelow(int field) {
  const FieldSpec& here = Spec(field);
  for (int i = field + 1; i <= kFieldCount; ++i) {
    const int drop = Spec(i).row - here.row;
    if ((drop == 2 || drop == 4) && Spec(i).col >= here.col - 10) return i;
  }
  return field;
}

// The fields as the navigator moves between them.
constexpr std::array<core::FormField, kFieldCount> NavigatorFields() {
  std::array<core::FormField, kFieldCount> fields{};
  for (int field = 1; field <= kFieldCount; ++field) {
    const FieldSpec& spec = Spec(field);
    fields[static_cast<std::size_t>(field - 1)] = {.row = spec.row,
                                                   .col = spec.col,
                                                   .width = spec.width,
                                                   .kind = spec.kind,
                                                   .above = FieldAbove(field),
                                                   .below = FieldBelow(field)};
  }
  return fields;
}
constexpr std::array<core::FormField, kFieldCount> kNavigatorFields = NavigatorFields();

class ConfigForm {
 public:
  ConfigForm(core::Ui& ui, FormContext& ctx)
      : ui_(ui),
        ctx_(ctx),
        currentDir_(CurrentDirectory()),
        userHome_(UserHome(ctx)),
        fields_(ui, kNavigatorFields, core::Wrap::No, Handlers()) {}

  bool Run() {
    Open();
    if (isNew_) Welcome();
    Draw();
    fields_.Run();
    return saved_;
  }

 private:
  core::FormHandlers Handlers() {
    core::FormHandlers handlers;
    handlers.moved = [this](int from, int) {
      DrawField(from);
      Highlight();
    };
    handlers.formKey = [this](std::string_view k) { return FormKey(k); };
    // Switches take any key; on a text field the key starts the line editor (Ins and Del
    // start it with none, so that they keep the value).
    handlers.editKey = [this](int field, std::string_view k) -> std::optional<std::string> {
      if (field >= kFirstSwitchField) {
        Toggle();
        return std::nullopt;
      }
      return k == key::Ins || k == key::Del ? std::string() : std::string(k);
    };
    handlers.text = [this](int field) { return Shown(field); };
    handlers.edited = [this](int field, std::string text) { Edited(field, std::move(text)); };
    handlers.afterEdit = core::AfterEdit::NextField;
    return handlers;
  }

  std::optional<core::FormStep> FormKey(std::string_view k) {
    const auto found = std::find_if(kKeyActions.begin(), kKeyActions.end(),
                                    [&](const KeyAction& entry) { return entry.key == k; });
    if (found == kKeyActions.end()) return std::nullopt;
    switch (found->action) {
      case Action::Print:
        if (!isNew_) Print();
        break;
      case Action::Help:
        if (ui_.help) ui_.help(kHelpTopic, "");
        Draw();
        break;
      case Action::Shell:
        Shell();
        Draw();
        break;
      case Action::Save:
        if (Save()) {
          ui_.screen().ShowCursor(false);
          saved_ = true;
          return core::FormStep::Close;
        }
        break;
      case Action::Leave:
        Leave();
        return core::FormStep::Close;
    }
    return core::FormStep::Stay;
  }

  std::string& Value(int field) { return values_[static_cast<std::size_t>(field - 1)]; }

  // Directories hold the file system's bytes (UTF-8 as a rule); the other texts are CP437
  // like everything else on the screen. Each field is drawn and edited in its CP437 form.
  static bool IsDirectoryField(int field) { return field <= kLastDirectoryField; }
  std::string Shown(int field) {
    return IsDirectoryField(field) ? platform::NameForScreen(Value(field)) : Value(field);
  }

  // Finds or creates the file and fills the fields from it or from the defaults.
  void Open() {
    const std::string named = ctx_.HomeDir + ctx_.ConfigFileName;
    if (auto existing = platform::FindFileNoCase(named)) {
      path_ = *existing;
    } else {
      path_ = named;
      // Created at once and empty: an empty file still counts as no configuration, and
      // leaving with Esc deletes it again.
      std::ofstream create(path_, std::ios::binary | std::ios::app);
    }
    std::error_code ec;
    const auto size = fs::file_size(path_, ec);
    isNew_ = ec || size == 0;

    Settings shown;
    if (isNew_) {
      shown = ProposedSettings(ctx_.HomeDir);
    } else {
      shown = ctx_.settings;
      shown.ConfigFileName = ctx_.ConfigFileName;
      // A damaged file gives what it can; the form shows the rest for the user to mend.
      (void)ReadConfigFile(shown, ctx_.HomeDir, "", currentDir_);
      ShowDefaultsForEmptyTexts(shown);
    }
    boardName_ = shown.BoardName;
    FillFields(shown);
  }

  static void ShowDefaultsForEmptyTexts(Settings& s) {
    const auto orDefault = [](std::string& text, std::string_view fallback) {
      if (text.empty()) text = fallback;
    };
    orDefault(s.BaseName, "MAILFILE");
    orDefault(s.EditorCommand, "EDITOR.BAT");
    orDefault(s.ListCommand, "LIST");
    orDefault(s.TaglinePattern, "*.TAG");
    orDefault(s.ArchiveCommand, "PKZIP -k");
    orDefault(s.UnarchiveCommand, "PKUNZIP -o");
  }

  void FillFields(const Settings& s) {
    // Directories the file could not give fall back as an empty stored text would.
    const std::string base = s.BaseDir.empty() ? currentDir_ : s.BaseDir;
    const std::string packets = s.PacketDir.empty() ? base : s.PacketDir;
    Value(1) = base;
    Value(2) = s.TextDir.empty() ? base : s.TextDir;
    Value(3) = packets;
    Value(4) = s.WorkDir.empty() ? base + std::string(kWorkSubdirectory) : s.WorkDir;
    Value(5) = s.ReplyDir.empty() ? packets : s.ReplyDir;
    Value(6) = s.EditorCommand;
    Value(7) = s.TaglinePattern;
    Value(8) = s.ListCommand;
    Value(9) = s.ArchiveCommand;
    Value(10) = s.UnarchiveCommand;
    Value(11) = s.BaseName;
    Value(12) = PrintedNumber(s.DefaultSplitLines);
    Value(13) = PrintedNumber(s.AgeDays);
    Value(14) = PrintedNumber(s.PacketBackups);
    Value(15) = PrintedNumber(s.CleanupCount);
    Value(16) = PrintedNumber(s.DefaultExpiryDays);
    Value(kMacroCharField) = std::string(1, s.MacroChar);
    for (const auto& [field, bit] : kSwitchBits) {
      Value(field) = (s.Options & OptionValue(bit)) != 0 ? "Y" : "N";
    }
    const bool copies = (s.Options & OptionValue(kCopyPersonalMail)) != 0;
    const bool archived = (s.Options & OptionValue(kArchivePersonalCopies)) != 0;
    Value(kMailCopyField) = copies ? (archived ? "A" : "S") : "N";
  }

  void Welcome() {
    ui_.dialog.MessageText = ui_.strings.GetString(kWelcomeEntry);
    // The form's own boxes mark an answer in light red; the welcome stands on the form's green.
    core::MessageBox(ui_, {.fore = 15, .back = kFormBack, .answer = 12});
    platform::Screen& screen = ui_.screen();
    screen.SetColor(15, ui_.palette.BaseBack);
    core::PrintClipped(screen, 22, 5, ui_.strings.GetString(kWelcomeKeyEntry));
    (void)core::WaitKey(ui_);
  }

  void Draw() {
    platform::Screen& screen = ui_.screen();
    screen.SetWindow(1, platform::Screen::kRows);
    screen.SetColor(kFormFore, kFormBack);
    screen.ClearWindow();
    core::DrawFrame(ui_, 1, 24, 0, 82, kFormFore, kFormBack);
    screen.SetColor(kFormFore, kFormBack);
    std::string separator(1, kSeparatorLeft);
    separator.append(78, kSeparatorLine);
    separator += kSeparatorRight;
    for (int row = 3; row <= 23; row += 2) core::PrintClipped(screen, row, 1, separator);
    const int titleCol = (79 - static_cast<int>(ctx_.ConfigFileName.size())) / 2;
    core::PrintClipped(screen, 1, titleCol, " " + ctx_.ConfigFileName + " ");
    for (const FieldSpec& field : kFields) {
      core::PrintClipped(screen, field.labelRow, field.labelCol,
                         ui_.strings.GetString(field.label));
    }
    core::PrintClipped(screen, kDaysRow, kDaysCol, kDaysText);
    // The first Enter in a field only ends its edit: the bottom line says what saves.
    const int hintCol = (80 - static_cast<int>(kSaveHint.size())) / 2 + 1;
    core::PrintClipped(screen, platform::Screen::kRows, hintCol, kSaveHint);
    for (int field = 1; field <= kFieldCount; ++field) DrawField(field);
    Highlight();
  }

  void DrawField(int field, int fore = kValueFore, int back = kValueBack) {
    const FieldSpec& spec = Spec(field);
    platform::Screen& screen = ui_.screen();
    screen.SetColor(fore, back);
    core::PrintClipped(screen, spec.row, spec.col, FieldText(field));
  }

  // A directory longer than its field shows its end, where directories differ, behind a
  // mark that says the start is cut off; the edit scrolls over the whole path.
  std::string FieldText(int field) {
    const auto width = static_cast<std::size_t>(Spec(field).width);
    std::string shown = Shown(field);
    if (IsDirectoryField(field) && shown.size() > width) {
      return kCutMark + shown.substr(shown.size() - (width - 1));
    }
    return PadOrCut(shown, width);
  }

  void Highlight() {
    const int current = fields_.current();
    DrawField(current, 15, ui_.palette.BaseBack);
    platform::Screen& screen = ui_.screen();
    screen.Locate(Spec(current).row, Spec(current).col);
    screen.SetCursorShape(6, 7);
    screen.ShowCursor(true);
  }

  // Switches take any key: Y and N swap; the mail-copy switch cycles S, A, N.
  void Toggle() {
    const int current = fields_.current();
    std::string& value = Value(current);
    if (current == kMailCopyField) {
      const FieldSpec& spec = Spec(current);
      const char shown = static_cast<char>(ui_.screen().CharAt(spec.row, spec.col));
      value = shown == 'S' ? "A" : shown == 'A' ? "N" : "S";
    } else {
      value = value == "Y" ? "N" : "Y";
    }
    fields_.MoveTo(fields_.Next(current));
  }

  // After a line editor edit: directories back to their bytes and made full paths, the
  // work directory kept apart, the base name bare; the first base directory of a new
  // configuration spreads.
  void Edited(int field, std::string text) {
    if (IsDirectoryField(field)) {
      Value(field) =
          FormDirectory(platform::NameFromScreen(Value(field), text), currentDir_, userHome_);
    } else {
      Value(field) = std::move(text);
    }
    if (field == kWorkDirField) KeepWorkDirApart();
    if (field == kBaseNameField) TrimBaseName();
    DrawField(field);
    if (field == 1 && isNew_ && !baseDirEdited_) {
      baseDirEdited_ = true;
      SpreadBaseDir();
    }
  }

  // The work directory is emptied without asking, so it may never be the root, the
  // user's home, the program's home or one of the other directories of the form, nor lie
  // above one of them: the rule the emptying itself keeps to.
  bool WorkDirCollides() {
    std::vector<std::string> kept = {userHome_, ctx_.HomeDir};
    for (int other : {1, 2, 3, 5}) {
      kept.push_back(FormDirectory(Value(other), currentDir_, userHome_));
    }
    return !WorkDirectoryAllowed(FormDirectory(Value(kWorkDirField), currentDir_, userHome_), kept);
  }

  // Returns whether the value had to be changed.
  bool KeepWorkDirApart() {
    if (!WorkDirCollides()) return false;
    // Each round goes one level deeper, which soon leaves every kept directory behind.
    // The bound is for symbolic links that lead back up: then the form keeps refusing
    // to save until the user types another directory.
    int rounds = 0;
    do {
      Value(kWorkDirField) = FormDirectory(Value(kWorkDirField), currentDir_, userHome_) +
                             std::string(kWorkSubdirectory);
    } while (++rounds < kWorkDirRounds && WorkDirCollides());
    core::ErrorTune(ui_);
    return true;
  }

  void TrimBaseName() {
    std::string& name = Value(kBaseNameField);
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const auto dot = name.find('.');
    if (dot != std::string::npos) {
      name.erase(dot);
      core::ErrorTune(ui_);
    }
  }

  // The first base directory of a new configuration becomes the home of all of its
  // directories, and the base gets a name no other base in that directory uses.
  void SpreadBaseDir() {
    const std::string& base = Value(1);
    Value(2) = base;
    Value(3) = base;
    Value(5) = base;
    Value(kWorkDirField) = base + std::string(kWorkSubdirectory);
    for (int field = 2; field <= kLastDirectoryField; ++field) DrawField(field);
    if (platform::ListFiles(base + "Mailfile.*").empty()) return;
    for (char d = '1'; d <= '9'; ++d) {
      const std::string name = std::string("Mailfil") + d;
      if (platform::ListFiles(base + name + ".*").empty()) {
        Value(kBaseNameField) = name;
        DrawField(kBaseNameField);
        return;
      }
    }
  }

  void Shell() {
    if (ctx_.shell) {
      ctx_.shell();
      return;
    }
    const Settings& s = ctx_.settings;
    const ShellContext shellContext{ctx_.HomeDir, s.Options, s.WorkDir, s.TextDir, s.BaseDir};
    std::string command;
    int mode = 0;
    (void)RunShell(ui_, shellContext, "", command, mode);
  }

  // The settings as labels and values in a text file beside the program.
  void Print() {
    const auto label = [&](int field) {
      return ui_.strings.GetString(field == kSwapField ? kSwapPrintLabel : Spec(field).label);
    };
    std::string text;
    // A directory goes into the file as the bytes it is: it is no CP437 text.
    const auto line = [&](const std::string& content, std::string_view directory = {}) {
      text += platform::Cp437ToFileText(content);
      text += directory;
      text += '\n';
    };
    // A label always ends in at least one blank before its value: a label cut to its
    // column, or one that fills it, must not run into the value.
    const auto labelColumn = [&](int field) { return PadOrCut(label(field), 21) + " "; };
    for (int field = 1; field <= kBaseNameField; ++field) {
      if (IsDirectoryField(field)) {
        line(labelColumn(field), Value(field));
      } else {
        line(labelColumn(field) + Value(field));
      }
    }
    // The value is kept whole; a label too long for the rest of its column is cut.
    const auto column = [&](int field) {
      std::string value = core::Trim(Value(field), core::Blanks::SpacesOnly);
      if (field == kAgeDaysField) value += " Days";
      const std::size_t room = value.size() + 3 < 33 ? 33 - value.size() - 3 : 0;
      std::string name = core::TrimRight(label(field), core::Blanks::SpacesOnly);
      if (name.size() > room) name.resize(room);
      return PadOrCut(" " + name + " " + value, 33);
    };
    for (int field = 12; field < kUsedOnlyField; field += 2) {
      line(column(field) + column(field + 1));
    }
    line(core::TrimRight(ui_.strings.GetString(kUsedOnlyLabel), core::Blanks::SpacesOnly) + " " +
         Value(kUsedOnlyField));

    // Printing is a convenience: a file that cannot be written is left unwritten.
    std::ofstream out(platform::CreationPath(ctx_.HomeDir + std::string(kPrintFileName)),
                      std::ios::binary | std::ios::trunc);
    out << text;
  }

  bool Save() {
    if (KeepWorkDirApart()) {
      DrawField(kWorkDirField);
      fields_.MoveTo(kWorkDirField);
      return false;
    }
    for (int field = 1; field <= kLastDirectoryField; ++field) {
      std::error_code ignored;
      fs::create_directories(StoredPathForm(Value(field)), ignored);
    }

    Settings s = ctx_.settings;
    s.ConfigFileName = ctx_.ConfigFileName;
    s.BoardName = boardName_;
    s.BaseDir = Value(1);
    s.TextDir = Value(2);
    s.PacketDir = Value(3);
    s.WorkDir = Value(4);
    s.ReplyDir = Value(5);
    s.EditorCommand = Value(6);
    s.TaglinePattern = Value(7);
    s.ListCommand = Value(8);
    s.ArchiveCommand = Value(9);
    s.UnarchiveCommand = Value(10);
    s.BaseName = core::TrimLeft(Value(kBaseNameField), Blanks::SpacesOnly).substr(0, 8);
    s.DefaultSplitLines = NumericValue(Value(12));
    s.AgeDays = NumericValue(Value(13));
    s.PacketBackups = NumericValue(Value(14));
    s.CleanupCount = NumericValue(Value(15));
    s.DefaultExpiryDays = NumericValue(Value(16));
    const std::string macro = core::Trim(Value(kMacroCharField), Blanks::SpacesOnly);
    s.MacroChar = macro.empty() ? ' ' : macro[0];

    // The file gets the form's bits only; this run's command-line bits stay in memory
    // (WriteConfigFile leaves them out of the file).
    std::uint32_t options = 0;
    for (const auto& [field, bit] : kSwitchBits) {
      if (Value(field) == "Y") options |= OptionValue(bit);
    }
    const std::string& copies = Value(kMailCopyField);
    if (copies == "S" || copies == "A") options |= OptionValue(kCopyPersonalMail);
    if (copies == "A") options |= OptionValue(kArchivePersonalCopies);
    s.Options = options | (ctx_.settings.Options & kRunOnlyOptions);

    if (const auto overlong = FindOverlongText(s)) {
      ShowRefusal(overlong->Describe("~"), FieldOfLabel(overlong->label));
      return false;
    }
    const Status written = WriteConfigFile(s, ctx_.HomeDir);
    if (!written.ok()) {
      ShowRefusal(written.error().message, fields_.current());
      return false;
    }
    ctx_.settings = std::move(s);
    return true;
  }

  // The form field a label belongs to.
  int FieldOfLabel(const SettingLabel& label) const {
    for (int field = 1; field <= kFieldCount; ++field) {
      if (Spec(field).label == label.entry) return field;
    }
    return fields_.current();
  }

  // The file format cannot hold a value (a path too long for its length word), or the
  // file cannot be written: the user sees why and stays on the field the refusal is about
  // rather than losing what was typed.
  void ShowRefusal(const std::string& reason, int field) {
    core::ErrorTune(ui_);
    ui_.dialog.MessageText = reason + "~";
    core::MessageBox(ui_, {.fore = 15, .back = 4, .answer = 12});
    (void)core::WaitKey(ui_);
    fields_.SetCurrent(field);
    Draw();
  }

  void Leave() {
    if (isNew_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
    ui_.screen().ShowCursor(false);
  }

  core::Ui& ui_;
  FormContext& ctx_;
  const std::string currentDir_;
  const std::string userHome_;
  std::array<std::string, kFieldCount> values_;
  std::string path_;
  std::string boardName_;
  bool isNew_ = false;
  bool baseDirEdited_ = false;
  bool saved_ = false;
  core::FieldNavigator fields_;
};

}  // namespace

std::string FormDirectory(std::string_view typed, const std::string& currentDir,
                          const std::string& userHome) {
  const std::string text = core::Trim(typed, Blanks::SpacesOnly);
  std::string path;
  if (!userHome.empty() && (text == "~" || text.starts_with("~/"))) {
    path = WithTrailingSlash(userHome) + text.substr(std::min<std::size_t>(2, text.size()));
  } else if (text.starts_with("/")) {
    path = text;
  } else {
    path = currentDir + text;
  }
  path = fs::path(path).lexically_normal().string();
  return WithTrailingSlash(path.empty() ? std::string("/") : path);
}

bool ConfigurationScreen(core::Ui& ui, FormContext& ctx) {
  ConfigForm form(ui, ctx);
  return form.Run();
}

void GoodbyeBox(core::Ui& ui, std::string_view firstName) {
  std::string text = ui.strings.GetString(kGoodbyeEntry);
  if (!core::IsBlank(firstName, Blanks::SpacesOnly)) {
    text += " " + std::string(firstName) + ".~";
  } else {
    text += ".~";
  }
  ui.dialog.MessageText = std::move(text);
  // Like the form's boxes, the parting box marks an answer in light red.
  core::MessageBox(ui, {.fore = ui.palette.AccentFore, .back = 4, .answer = 12});
  ui.screen().SetColor(15, ui.palette.BaseBack);
}

}  // namespace talvo::config
