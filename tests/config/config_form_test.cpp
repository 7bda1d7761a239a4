// The configuration form on the headless console: drawing, the moves between fields,
// switches, editing and the corrections after it, saving, leaving, printing, and the
// parting box.
#include "config/config_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/settings.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

// The one file name the form is handed through ctx_, and the name Existing and ReadBack write and
// read, so the form and the helpers meet on the same file in home_.
constexpr const char* kConfigName = "MAILFILE.CFG";

// Where each field starts on the screen (field n is kFieldAt[n - 1]).
struct Position {
  int row;
  int col;
};
// Indexed by field number minus one: field 12 starts at row 12, column 51, where the drawing test
// finds " 99", and field 22 at row 18, column 75 holds the one-letter mail copy switch.
constexpr Position kFieldAt[28] = {{2, 19},  {2, 59},  {4, 19},  {4, 59},  {6, 19},  {6, 59},
                                   {8, 19},  {8, 59},  {10, 19}, {10, 59}, {12, 20}, {12, 51},
                                   {12, 68}, {14, 23}, {14, 48}, {14, 70}, {16, 23}, {16, 51},
                                   {16, 75}, {18, 23}, {18, 51}, {18, 75}, {20, 23}, {20, 51},
                                   {20, 75}, {22, 23}, {22, 51}, {24, 54}};

// resize cuts a longer text as well as blank-filling a shorter one, so Pad("LIST", 20) gives LIST
// and 16 blanks, exactly the width of a field.
std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

using test::ReadAll;

// Low byte first, as the configuration file stores its words: 100*8 + 10 = 810 = 0x032A goes out
// as 0x2A then 0x03.
void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Each test runs in a directory of its own, which is also the current directory while it
// runs: a new configuration's directories default to it and saving creates them there.
class FormTest : public test::UiFixture<> {
 protected:
  // Help only records the call and leaves a mark on the screen.
  FormTest() : UiFixture(100) {
    // The form draws its labels from this strings file, so tests that compare with
    // strings.GetString see the same texts.
    strings.SetPath(test::BuiltStringsFile());
    // The mark at row 12, column 30 lies inside the form, so a test can tell whether the form was
    // drawn again after help returned.
    ui.help = [this](int topic, std::string_view context) {
      helpCalls_.emplace_back(topic, std::string(context));
      console.screen().Print(12, 30, "HELP WAS HERE");
    };
  }

  // The order matters: the directories are made first, the old current directory is kept for
  // TearDown, and dir_ is read only after the change, so it has the spelling the form itself sees
  // when it resolves relative paths.
  void SetUp() override {
    for (const char* sub : {"home", "work", "user"}) fs::create_directories(root_ / sub);
    previousDir_ = fs::current_path();
    fs::current_path(root_ / "work");
    dir_ = CurrentDirectory();
    // ctx_ is built before home_ and userHome_ are initialised, since members start in declaration
    // order, so both are filled in here.
    ctx_.HomeDir = home_;
    ctx_.userHome = userHome_;
  }
  // Restores the directory the test started in, so later tests do not run inside this one's
  // directory.
  void TearDown() override { fs::current_path(previousDir_); }

  // An existing configuration whose directories lie in this test's directory.
  Settings Existing() const {
    Settings s = NewFileDefaults(dir_ + "base/");
    s.ConfigFileName = kConfigName;
    return s;
  }
  void WriteExisting(Settings s) const { ASSERT_TRUE(WriteConfigFile(s, home_).ok()); }

  // A fresh record with only the file name set; the empty argument text adds no run-only options,
  // and dir_ serves as the current directory for empty stored directories.
  Settings ReadBack() const {
    Settings s;
    s.ConfigFileName = kConfigName;
    EXPECT_TRUE(ReadConfigFile(s, home_, "", dir_).ok());
    return s;
  }

  // True when the form was saved with Enter; the tests expect false after Esc or when the scripted
  // keys run out.
  bool Run() { return ConfigurationScreen(ui, ctx_); }

  // The form opens on field 1, so count presses reach field count + 1: Rights(21) lands on field
  // 22.
  void Rights(int count) {
    for (int i = 0; i < count; ++i) console.PushKey(key::Right);
  }
  // The error tune swallows six typed-ahead keys; these stand in for them.
  void KeysForTheTune() {
    // Pushed right after the Enter that plays the tune, so the key the test pushes next still
    // reaches the form.
    for (int i = 0; i < 6; ++i) console.PushKey(key::Up);
  }

  // Here the last number is a width: fields are checked against texts of their width.
  std::string Text(const platform::Screen& screen, int row, int col, int width) const {
    return test::ColumnsText(screen, row, col, width);
  }
  std::string Text(int row, int col, int width) const { return Text(screen(), row, col, width); }
  // The field drawn in the current-field colours, or 0 when there is none.
  int CurrentField() const {
    int found = 0;
    for (int field = 1; field <= 28; ++field) {
      const auto cell = console.screen().CellAt(kFieldAt[field - 1].row, kFieldAt[field - 1].col);
      if (cell.fore == 15 && cell.back == ui.palette.BaseBack) {
        EXPECT_EQ(found, 0) << "two current fields: " << found << " and " << field;
        found = field;
      }
    }
    return found;
  }
  // The screen as it was at the first key wait that found no scripted key.
  void SnapshotWhenKeysRunOut() {
    // Only the first wait is kept; later waits, such as the form waiting again before it gives up,
    // leave the snapshot as it was.
    console.SetUnansweredHandler([this] {
      if (!snapshot_) snapshot_ = console.screen();
    });
  }
  // Scans rows 1 to 25 and returns the first that contains text; tests use the empty result as
  // false.
  std::optional<int> RowHolding(const platform::Screen& screen, std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (screen.RowText(row).find(text) != std::string::npos) return row;
    }
    return std::nullopt;
  }

  // Each help call as topic and context, in the order the form made them.
  std::vector<std::pair<int, std::string>> helpCalls_;
  // Counted by the shell callback handed to the form in ctx_.
  int shellCalls_ = 0;
  // The record the form works on; tests read it after Run to see what the form left in it.
  Settings settings_;
  // Declared after settings_, which it is built from; HomeDir and userHome start empty and SetUp
  // fills them.
  FormContext ctx_{"", settings_, kConfigName, [this] { ++shellCalls_; }, ""};
  std::optional<platform::Screen> snapshot_;
  // temp_ must come before root_, and root_ before home_ and userHome_, because each is
  // initialised from the one before it.
  test::TempDir temp_{"form"};
  fs::path root_ = temp_.path();
  fs::path previousDir_;
  std::string home_ = (root_ / "home").string() + "/";
  std::string userHome_ = (root_ / "user").string() + "/";
  std::string dir_;
};

// No key is scripted, so the first wait finds none: the snapshot shows the form as first drawn and
// Run returns false.
TEST_F(FormTest, DrawsFrameLabelsAndValuesWithTheFirstFieldCurrent) {
  WriteExisting(Existing());
  SnapshotWhenKeysRunOut();
  EXPECT_FALSE(Run());
  ASSERT_TRUE(snapshot_);
  const platform::Screen& screen = *snapshot_;

  EXPECT_EQ(Text(screen, 1, 33, 14), " MAILFILE.CFG ");
  EXPECT_EQ(Text(screen, 1, 1, 1), "╔");
  EXPECT_EQ(Text(screen, 25, 80, 1), "╝");
  // Separators sit on the odd rows 3 to 23: one corner piece, 78 rule pieces and the closing piece
  // fill all 80 columns.
  for (int row = 3; row <= 23; row += 2) {
    std::string separator = "╟";
    for (int i = 0; i < 78; ++i) separator += "─";
    EXPECT_EQ(screen.RowText(row), separator + "╢") << "row " << row;
  }
  // RowText gives UTF-8, in which the frame's vertical line takes three bytes.
  EXPECT_EQ(screen.RowText(4).substr(0, 3), "║");  // frame rows between separators
  const std::string baseLabel = strings.GetString(93);
  EXPECT_EQ(Text(screen, 2, 3, static_cast<int>(baseLabel.size())), baseLabel);
  EXPECT_EQ(Text(screen, 12, 74, 4), "Days");
  // A path longer than its field shows its end, where paths differ.
  const std::string base = dir_ + "base/";
  ASSERT_GT(base.size(), 20u);
  // The field is 20 columns wide, so the mark and the path's last 19 characters fill it.
  EXPECT_EQ(Text(screen, 2, 19, 20), "«" + base.substr(base.size() - 19));
  // The bottom line says what saves the form.
  EXPECT_NE(screen.RowText(25).find("Enter saves the form"), std::string::npos);
  EXPECT_EQ(Text(screen, 8, 59, 20), Pad("LIST", 20));
  EXPECT_EQ(Text(screen, 12, 51, 6), Pad(" 99", 6));
  EXPECT_EQ(Text(screen, 18, 75, 1), "S");

  const auto label = screen.CellAt(2, 3);
  EXPECT_EQ(std::pair(int{label.fore}, int{label.back}), std::pair(15, 10));
  // The value colours cover the whole field, not just the four letters of "LIST".
  for (int col = 59; col <= 78; ++col) {  // the whole width of a short value
    const auto value = screen.CellAt(8, col);
    EXPECT_EQ(std::pair(int{value.fore}, int{value.back}), std::pair(0, 7)) << col;
  }
  const auto current = screen.CellAt(2, 19);
  EXPECT_EQ(std::pair(int{current.fore}, int{current.back}), std::pair(15, ui.palette.BaseBack));
  EXPECT_EQ(std::pair(screen.CursorRow(), screen.CursorCol()), std::pair(2, 19));
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(std::pair(screen.CursorStart(), screen.CursorStop()), std::pair(6, 7));
}

// Field 9 at row 10 and field 11 at row 12, column 20 show their default texts although the file
// holds them empty; the archiver default is shown here in upper case.
TEST_F(FormTest, EmptyTextsOfAnExistingFileShowTheirDefaults) {
  Settings s = Existing();
  s.ArchiveCommand.clear();
  s.BaseName.clear();
  WriteExisting(s);
  console.PushKey(key::Esc);
  Run();
  EXPECT_EQ(Text(10, 19, 20), Pad("PKZIP -k", 20));
  EXPECT_EQ(Text(12, 20, 8), "MAILFILE");
}

// key holds the raw bytes one key press sends; from and to are field numbers.
struct MoveCase {
  int from;
  std::string key;
  int to;
};

// gtest prints a failing case with this; the key bytes appear as decimal numbers because they are
// mostly not printable.
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << "field " << c.from << " key";
  for (unsigned char b : c.key) *os << ' ' << static_cast<int>(b);
  *os << " -> field " << c.to;
}

class FormMoves : public FormTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(FormMoves, ReachTheFieldOfTheRule) {
  const MoveCase& c = GetParam();
  WriteExisting(Existing());
  // Reaches field c.from before the key under test, and Esc then leaves, so CurrentField reads the
  // screen the form left behind.
  Rights(c.from - 1);
  console.PushKey(c.key);
  console.PushKey(key::Esc);
  Run();
  EXPECT_EQ(CurrentField(), c.to);
}

// Moves wrap: Right and Tab on field 28 go to field 1, while Left on field 1 and Up on field 1
// stay put. For Up, field 12 at column 51 goes to field 9 at column 19, because field 10 starts at
// column 59, eight columns further right.
INSTANTIATE_TEST_SUITE_P(
    Form, FormMoves,
    ::testing::Values(
        MoveCase{28, std::string(key::Right), 1}, MoveCase{5, std::string(key::Right), 6},
        MoveCase{1, std::string(key::Left), 1}, MoveCase{12, std::string(key::Left), 11},
        MoveCase{18, std::string(key::Left), 17},
        // Up: 2 or 4 rows higher, starting at most 5 columns further right.
        MoveCase{1, std::string(key::Up), 1}, MoveCase{12, std::string(key::Up), 9},
        MoveCase{13, std::string(key::Up), 10}, MoveCase{17, std::string(key::Up), 14},
        MoveCase{16, std::string(key::Up), 13}, MoveCase{28, std::string(key::Up), 27},
        // Down: 2 or 4 rows lower, starting at least 10 columns further left.
        MoveCase{1, std::string(key::Down), 3}, MoveCase{2, std::string(key::Down), 4},
        MoveCase{10, std::string(key::Down), 12}, MoveCase{12, std::string(key::Down), 15},
        MoveCase{13, std::string(key::Down), 16}, MoveCase{26, std::string(key::Down), 28},
        MoveCase{28, std::string(key::Down), 28},
        // Alternate encodings of the same keys.
        MoveCase{12, "\x80\x48", 9}, MoveCase{1, "\x50\x80", 3}, MoveCase{5, "\x80\x4d", 6},
        // Tab only moves on, also on a switch.
        MoveCase{22, std::string(key::Tab), 23}, MoveCase{28, std::string(key::Tab), 1}));

struct MailCopyCase {
  int presses;
  const char* shown;
  bool copyBit;
  bool archiveBit;
};

class MailCopySwitch : public FormTest, public ::testing::WithParamInterface<MailCopyCase> {};

// Field 22 starts at "S"; each "x" turns the switch and moves on, and Left comes back for the next
// press. One press gives "A" with both bits, two give "N" with neither, three come round to "S"
// with copying only.
TEST_P(MailCopySwitch, AnyKeyCyclesSaveArchiveNone) {
  const MailCopyCase& c = GetParam();
  WriteExisting(Existing());  // "S"
  Rights(21);
  for (int i = 0; i < c.presses; ++i) console.PushKeys({"x", key::Left});
  console.PushKey(key::Enter);
  EXPECT_TRUE(Run());
  EXPECT_EQ(Text(18, 75, 1), c.shown);
  const Settings saved = ReadBack();
  EXPECT_EQ((saved.Options & OptionValue(kCopyPersonalMail)) != 0, c.copyBit);
  EXPECT_EQ((saved.Options & OptionValue(kArchivePersonalCopies)) != 0, c.archiveBit);
}

INSTANTIATE_TEST_SUITE_P(Form, MailCopySwitch,
                         ::testing::Values(MailCopyCase{1, "A", true, true},
                                           MailCopyCase{2, "N", false, false},
                                           MailCopyCase{3, "S", true, false}));

// Field 18 starts at "N" and field 19 at "Y": the "n" still turns 18 to "Y" and the "y" turns 19
// to "N", since the key typed does not pick the value; each press moves on, ending on field 20.
TEST_F(FormTest, AnyKeyFlipsAYesNoSwitchAndMovesOn) {
  WriteExisting(Existing());  // field 18 "N", field 19 "Y"
  Rights(17);
  console.PushKeys({"n", "y", key::Esc});
  Run();
  EXPECT_EQ(Text(16, 51, 1), "Y");
  EXPECT_EQ(Text(16, 75, 1), "N");
  EXPECT_EQ(CurrentField(), 20);
}

// "?", Alt-H and F1 each call help with topic 2 and no context; Alt-D and Alt-J each run the
// shell. Afterwards the help mark is gone and the "Days" label is back, so the form was drawn
// again.
TEST_F(FormTest, HelpAndShellKeysRedrawTheForm) {
  WriteExisting(Existing());
  console.PushKeys({"?", key::AltH, key::F1, key::AltD, key::AltJ, key::Esc});
  Run();
  EXPECT_EQ(helpCalls_, (std::vector<std::pair<int, std::string>>(3, {2, ""})));
  EXPECT_EQ(shellCalls_, 2);
  EXPECT_FALSE(RowHolding(console.screen(), "HELP WAS HERE"));
  EXPECT_EQ(Text(12, 74, 4), "Days");
}

struct DirectoryCase {
  const char* typed;
  const char* expected;
};

class FormDirectoryCases : public ::testing::TestWithParam<DirectoryCase> {};

// The arguments are the typed text, the current directory and the home directory. The cases show
// blanks trimmed, an empty text giving the current directory, "~" giving home, "." and ".."
// resolved, and ".." never climbing above "/".
TEST_P(FormDirectoryCases, MakesAFullPathWithTrailingSlash) {
  EXPECT_EQ(FormDirectory(GetParam().typed, "/cur/dir/", "/home/u/"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Form, FormDirectoryCases,
    ::testing::Values(DirectoryCase{"mail", "/cur/dir/mail/"},
                      DirectoryCase{"mail/qwk/", "/cur/dir/mail/qwk/"},
                      DirectoryCase{" mail ", "/cur/dir/mail/"}, DirectoryCase{"", "/cur/dir/"},
                      DirectoryCase{"~", "/home/u/"}, DirectoryCase{"~/mail", "/home/u/mail/"},
                      DirectoryCase{"/srv/mail", "/srv/mail/"}, DirectoryCase{"/", "/"},
                      DirectoryCase{"/srv/./a/../mail/", "/srv/mail/"}, DirectoryCase{"../..", "/"},
                      DirectoryCase{"../../..", "/"}));

TEST_F(FormTest, RelativeDirectoryInField3JoinsTheCurrentDirectory) {
  WriteExisting(Existing());
  // Field 3 holds the packet directory; the first Enter ends the edit and the second saves, which
  // also creates the directory.
  Rights(2);
  console.PushText("packets");
  console.PushKeys({key::Enter, key::Enter});
  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadBack().PacketDir, dir_ + "packets/");
  EXPECT_EQ(settings_.PacketDir, dir_ + "packets/");
  EXPECT_TRUE(fs::is_directory(dir_ + "packets"));
}

// tunes is how many error tunes the form should play, 0 when the typed directory is accepted.
struct WorkDirCase {
  const char* name;
  std::string typed;  // "<base>" and "<home>" stand for those directories
  std::string expected;
  int tunes;
};

class WorkDirGuard : public FormTest, public ::testing::WithParamInterface<WorkDirCase> {
 protected:
  // The directory above dir (which ends in "/"), spelled as the form spells "..".
  static std::string Parent(const std::string& dir) { return FormDirectory("..", dir, ""); }
  // Each mark is replaced only at the start of the text and the marks are tried in turn, so
  // "<base>/../base" becomes the base directory followed by "/../base".
  std::string Expand(std::string text) const {
    for (auto [mark, value] : {std::pair<std::string, std::string>{"<base>", dir_ + "base/"},
                               {"<home>", userHome_},
                               {"<program>", home_},
                               {"<cwd>", dir_},
                               {"<root>", Parent(dir_)}}) {
      if (text.starts_with(mark)) text = value + text.substr(mark.size());
    }
    return text;
  }
};

TEST_P(WorkDirGuard, NeverRootHomeAnotherDirectoryOrAboveOne) {
  const WorkDirCase& c = GetParam();
  WriteExisting(Existing());
  // Field 4 holds the work directory. A refused directory is not kept as typed: the expected
  // values show "Scratch/" added below it, with one tune, while an accepted one is saved as typed
  // with a trailing slash.
  Rights(3);
  console.PushText(Expand(c.typed));
  console.PushKey(key::Enter);
  if (c.tunes > 0) KeysForTheTune();
  console.PushKey(key::Enter);
  EXPECT_TRUE(Run());
  EXPECT_EQ(tunes.TunesPlayed(), c.tunes);
  EXPECT_EQ(ReadBack().WorkDir, Expand(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Form, WorkDirGuard,
    ::testing::Values(WorkDirCase{"Root", "/", "/Scratch/", 1},
                      WorkDirCase{"HomeByTilde", "~", "<home>Scratch/", 1},
                      WorkDirCase{"HomeByPath", "<home>", "<home>Scratch/", 1},
                      WorkDirCase{"BaseDir", "<base>", "<base>Scratch/", 1},
                      WorkDirCase{"BaseDirSpelledOtherwise", "<base>/../base", "<base>Scratch/", 1},
                      WorkDirCase{"ProgramHome", "<program>", "<program>Scratch/", 1},
                      // A directory above a kept one holds what lies beside it.
                      WorkDirCase{"AboveTheBase", "<cwd>", "<cwd>Scratch/", 1},
                      WorkDirCase{"ParentByDotDot", "..", "<root>Scratch/", 1},
                      WorkDirCase{"RootByTmpDotDot", "/tmp/..", "/Scratch/", 1},
                      WorkDirCase{"AboveTheHomes", "<root>", "<root>Scratch/", 1},
                      WorkDirCase{"ElsewhereIsKept", "spare", "<cwd>spare/", 0},
                      WorkDirCase{"BelowTheBaseIsKept", "<base>work", "<base>work/", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaseNameCase {
  const char* typed;
  const char* shown;
  int tunes;
};

class BaseNameField : public FormTest, public ::testing::WithParamInterface<BaseNameCase> {};

TEST_P(BaseNameField, KeepsTheBareNameWithoutExtension) {
  const BaseNameCase& c = GetParam();
  WriteExisting(Existing());
  // Field 11 holds the base name. From the cases: "a/b.c.d" keeps only "b" and plays a tune, while
  // "sub/other" becomes "other" without one, so the tune comes with a dropped extension and not
  // with a dropped directory part.
  Rights(10);
  console.PushText(c.typed);
  console.PushKey(key::Enter);
  Run();  // the script ends here, so the tune swallows nothing and Esc leaves
  EXPECT_EQ(Text(12, 20, 8), Pad(c.shown, 8));
  EXPECT_EQ(tunes.TunesPlayed(), c.tunes);
}

INSTANTIATE_TEST_SUITE_P(Form, BaseNameField,
                         ::testing::Values(BaseNameCase{"mybase.dat", "mybase", 1},
                                           BaseNameCase{"a/b.c.d", "b", 1},
                                           BaseNameCase{"sub/other", "other", 0},
                                           BaseNameCase{"plain", "plain", 0}));

struct CommandCase {
  const char* name;
  int field;
  std::string typed;
  // A pointer to the member lets one test check four fields against four different settings.
  std::string Settings::*setting;
};

class CommandFields : public FormTest, public ::testing::WithParamInterface<CommandCase> {};

// Linux commands and their paths are case-sensitive: a command is saved and read back as
// it was typed.
TEST_P(CommandFields, KeepTheirCaseThroughSaveAndLoad) {
  const CommandCase& c = GetParam();
  WriteExisting(Existing());
  // Fields 6, 8, 9 and 10 hold the four commands; the text typed after reaching a field replaces
  // what it held.
  Rights(c.field - 1);
  console.PushText(c.typed);
  console.PushKeys({key::Enter, key::Enter});
  EXPECT_TRUE(Run());
  EXPECT_EQ(settings_.*c.setting, c.typed);
  EXPECT_EQ(ReadBack().*c.setting, c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Form, CommandFields,
    ::testing::Values(CommandCase{"Editor", 6, "nano -w", &Settings::EditorCommand},
                      CommandCase{"Viewer", 8, "less -R", &Settings::ListCommand},
                      CommandCase{"Archiver", 9, "/NS zip -q -j", &Settings::ArchiveCommand},
                      CommandCase{"Unarchiver", 10, "unzip -o -LL", &Settings::UnarchiveCommand}),
    [](const auto& info) { return std::string(info.param.name); });

// Directories are the file system's bytes: a typed "é" (CP437 0x82 from the keyboard)
// goes in as UTF-8, and a directory whose name has no CP437 form keeps it through an edit.
TEST_F(FormTest, TypedAccentInADirectoryIsSavedAndCreatedAsUtf8) {
  WriteExisting(Existing());
  // Typed into field 3; the expected names check the UTF-8 form exists on disk and the raw
  // keyboard byte form does not.
  Rights(2);
  console.PushText("Mail/caf\x82");
  console.PushKeys({key::Enter, key::Enter});
  EXPECT_TRUE(Run());
  const std::string utf8 = dir_ + "Mail/caf\xc3\xa9/";
  EXPECT_EQ(settings_.PacketDir, utf8);
  EXPECT_EQ(ReadBack().PacketDir, utf8);
  EXPECT_TRUE(fs::is_directory(utf8));
  EXPECT_FALSE(fs::exists(dir_ + "Mail/caf\x82"));
}

TEST_F(FormTest, DirectoriesAreShownInTheirScreenForm) {
  Settings s = Existing();
  s.PacketDir = "/srv/jos\xc3\xa9/";
  s.ReplyDir = "/srv/\xe2\x82\xac/";  // the euro sign has no CP437 form
  WriteExisting(s);
  console.PushKey(key::Esc);
  Run();
  // The é is shown as itself, while the euro sign, without a screen form, is drawn as "?", so
  // "/srv/?/" takes 7 columns and 13 blanks.
  EXPECT_EQ(Text(4, 19, 20), "/srv/jos\xc3\xa9/" + std::string(10, ' '));
  EXPECT_EQ(Text(6, 19, 20), "/srv/?/" + std::string(13, ' '));
}

TEST_F(FormTest, CharactersWithoutAScreenFormOutliveAnEditOfTheirDirectory) {
  Settings s = Existing();
  s.PacketDir = dir_ + "\xe6\x97\xa5\xe6\x9c\xac/";
  WriteExisting(s);
  Rights(2);
  // End puts the cursor after the stored path, so "in" is added at its end and the characters the
  // screen cannot show still come back unchanged in the saved path.
  console.PushKeys({key::End, "i", "n", key::Enter, key::Enter});
  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadBack().PacketDir, dir_ + "\xe6\x97\xa5\xe6\x9c\xac/in/");
}

TEST_F(FormTest, EscInsideAFieldOnlyUndoesTheEdit) {
  WriteExisting(Existing());
  Rights(5);
  // "x" starts an edit of field 6 and Esc undoes it; AbortFlag staying 0 shows Esc did not leave
  // the form, and the following Enter still saves.
  console.PushKeys({"x", key::Esc, key::Enter});
  EXPECT_TRUE(Run());
  EXPECT_EQ(ui.dialog.AbortFlag, 0);
  EXPECT_EQ(ReadBack().EditorCommand, "EDITOR.BAT");
}

// No file is written first, so the form opens as a new configuration and shows its welcome box.
TEST_F(FormTest, WelcomeBoxOfANewConfiguration) {
  SnapshotWhenKeysRunOut();
  EXPECT_FALSE(Run());
  ASSERT_TRUE(snapshot_);
  const std::string welcome = strings.GetString(281);
  // The first line of entry 281 is what precedes its first '~', the text looked for on the screen.
  const std::string firstLine = welcome.substr(0, welcome.find('~'));
  const auto row = RowHolding(*snapshot_, firstLine);
  ASSERT_TRUE(row);
  const int col = static_cast<int>(snapshot_->RowText(*row).find(firstLine)) + 1;
  EXPECT_EQ(snapshot_->CellAt(*row, col).back, 10);
  const std::string prompt = strings.GetString(282);
  EXPECT_EQ(Text(*snapshot_, 22, 5, static_cast<int>(prompt.size())), prompt);
  EXPECT_EQ(snapshot_->CellAt(22, 5).back, ui.palette.BaseBack);
}

// A new configuration proposes directories beside it in the home directory: the base,
// the packets ("Mail") and the work directory.
TEST_F(FormTest, EnterOnANewConfigurationSavesTheDefaults) {
  // The blank answers the welcome box and Enter saves. The expected bytes are built the way the
  // file stores them: lengths without the trailing slash, each pair of lengths packed as 100 times
  // the first plus the second.
  console.PushKeys({" ", key::Enter});
  EXPECT_TRUE(Run());

  const std::string base = home_ + "base";
  const std::string work = home_ + "work";
  const std::string mail = home_ + "Mail";
  // "work" and "Mail" have the same length, so this check also keeps the Mail length below 100,
  // within the low part of its word.
  ASSERT_LT(work.size(), 99u);
  std::string expected(8, ' ');
  PutU16(expected, static_cast<std::uint16_t>(100 * base.size()));  // TextDir stored empty
  PutU16(expected, static_cast<std::uint16_t>(100 * work.size() + mail.size()));
  PutU16(expected, 0);  // ReplyDir stored empty
  PutU16(expected, 100 * 8 + 10);
  PutU16(expected, 100 * 4 + 5);
  PutU16(expected, 100 * 8 + 10);
  for (std::uint32_t v = 0x200003EC, i = 0; i < 4; ++i, v >>= 8) {
    expected.push_back(static_cast<char>(v & 0xFF));
  }
  PutU16(expected, 99);
  expected += '@';
  expected +=
      base + work + mail + "MAILFILE" + "EDITOR.BAT" + "LIST" + "*.TAG" + "Pkzip -k" + "Pkunzip -o";
  for (std::uint16_t n : {0, 30, 0, 14}) PutU16(expected, n);
  EXPECT_EQ(ReadAll(home_ + kConfigName), expected);

  EXPECT_EQ(settings_.BaseDir, base + "/");
  EXPECT_EQ(settings_.PacketDir, mail + "/");
  EXPECT_EQ(settings_.ReplyDir, mail + "/");
  EXPECT_EQ(settings_.WorkDir, work + "/");
  EXPECT_EQ(settings_.BoardName, "");
  EXPECT_TRUE(fs::is_directory(work));
}

TEST_F(FormTest, EscOnANewConfigurationDeletesItsFile) {
  settings_.BaseName = "KEPT";
  const Settings before = settings_;
  // before is taken before Run, so the check shows Esc on a new configuration gives back the
  // record untouched, BaseName "KEPT" included, and leaves no file.
  console.PushKeys({" ", key::Esc});
  EXPECT_FALSE(Run());
  EXPECT_FALSE(fs::exists(home_ + kConfigName));
  EXPECT_EQ(settings_, before);
}

TEST_F(FormTest, EscOnAnExistingConfigurationKeepsFileAndSettings) {
  WriteExisting(Existing());
  const std::string bytes = ReadAll(home_ + kConfigName);
  const Settings before = settings_;
  // The base name is edited and then the form is left with Esc, so nothing typed may reach the
  // file or settings_.
  Rights(10);
  console.PushText("other");
  console.PushKeys({key::Enter, key::Esc});
  EXPECT_FALSE(Run());
  EXPECT_EQ(ReadAll(home_ + kConfigName), bytes);
  EXPECT_EQ(settings_, before);
}

TEST_F(FormTest, FirstEditOfField1OnANewConfigurationFillsTheOthers) {
  fs::create_directories(dir_ + "base");
  for (const char* name : {"MAILFILE.HDR", "mailfil1.fil"}) std::ofstream(dir_ + "base/" + name);
  // The blank answers the welcome box; "base" typed into field 1 then sets every other directory
  // to it, with the work directory in "Scratch/" below it. With MAILFILE.HDR and mailfil1.fil
  // present there, the expected base name is "Mailfil2".
  console.PushKey(" ");
  console.PushText("base");
  console.PushKeys({key::Enter, key::Enter});
  EXPECT_TRUE(Run());
  const Settings saved = ReadBack();
  const std::string base = dir_ + "base/";
  EXPECT_EQ(saved.BaseDir, base);
  EXPECT_EQ(saved.TextDir, base);
  EXPECT_EQ(saved.PacketDir, base);
  EXPECT_EQ(saved.ReplyDir, base);
  EXPECT_EQ(saved.WorkDir, base + "Scratch/");
  EXPECT_EQ(saved.BaseName, "Mailfil2");
}

TEST_F(FormTest, FieldRefusedByTheFileFormatKeepsTheFormOpenOnIt) {
  WriteExisting(Existing());
  const std::string bytes = ReadAll(home_ + kConfigName);
  SnapshotWhenKeysRunOut();
  Rights(2);
  // 120 characters plus the test directory exceed what the file allows for field 3, so the save is
  // refused with a message box and the file bytes stay as written.
  console.PushText(std::string(120, 'p'));  // a packet directory too long for the file
  console.PushKeys({key::Enter, key::Enter});
  EXPECT_FALSE(Run());  // the box takes the first Esc, the form the second
  ASSERT_TRUE(snapshot_);
  EXPECT_TRUE(RowHolding(*snapshot_, "\"Packets in:\" is too long for the configuration file"));
  EXPECT_EQ(CurrentField(), 3);
  // A directory longer than its field shows its end behind a mark.
  EXPECT_EQ(Text(4, 19, 20), "«" + std::string(18, 'p') + "/");
  EXPECT_EQ(ReadAll(home_ + kConfigName), bytes);
}

// Messages name a setting by the label the form draws for it, so the two must agree.
TEST(SettingLabels, AreTheTextsTheFormDraws) {
  // Opened on its own, apart from the fixture's strings, so each label is checked against the
  // built file itself.
  core::StringsFile shipped(test::BuiltStringsFile());
  ASSERT_TRUE(shipped.Open().ok());
  for (const SettingLabel& label :
       {kBaseDirLabel, kTextDirLabel, kPacketDirLabel, kWorkDirLabel, kReplyDirLabel, kEditorLabel,
        kTaglineLabel, kViewerLabel, kArchiverLabel, kUnarchiverLabel, kBaseNameLabel}) {
    EXPECT_EQ(shipped.GetString(label.entry), label.text) << "entry " << label.entry;
  }
}

TEST_F(FormTest, PrintIsRefusedOnANewConfiguration) {
  // The blank answers the welcome box; Alt-P is then refused because the configuration was never
  // saved, so no print file appears in home_.
  console.PushKeys({" ", key::AltP, key::Esc});
  Run();
  EXPECT_TRUE(platform::ListFiles(home_ + "*.PRT").empty());
}

TEST_F(FormTest, PrintWritesLabelsAndValuesInColumns) {
  Settings s = Existing();
  s.TextDir = dir_ + "jos\xc3\xa9/";  // a directory is written as its bytes
  // The literal is split because "\x82DIT" would read the D as part of the hex escape.
  s.EditorCommand =
      "\x82"
      "DIT";  // é, written as UTF-8
  WriteExisting(s);
  console.PushKeys({key::AltP, key::Esc});
  Run();

  std::vector<std::string> lines;
  {
    std::ifstream in(home_ + "ZEZEVO.PRT", std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const auto label = [&](int entry) { return strings.GetString(entry); };
  // Twenty lines: single settings as a 22-column label followed by the value, then pairs of
  // settings in two 33-column halves, and a last line with label and value alone.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], Pad(label(93), 22) + dir_ + "base/");
  EXPECT_EQ(lines[1], Pad(label(101), 22) + dir_ + "jos\xc3\xa9/");
  EXPECT_EQ(lines[5], Pad(label(55), 22) + "éDIT");
  EXPECT_EQ(lines[10], Pad(label(68), 22) + "MAILFILE");
  EXPECT_EQ(lines[11], Pad(" " + label(94) + " 99", 33) + Pad(" " + label(283) + " 30 Days", 33));
  EXPECT_EQ(lines[13], Pad(" " + label(293) + " 14", 33) + Pad(" " + label(149) + " @", 33));
  // A label and its value never run together ("Import at start-up: N").
  EXPECT_EQ(lines[14], Pad(" " + label(21) + " N", 33) + Pad(" " + label(168) + " Y", 33));
  EXPECT_EQ(lines[16], Pad(" " + label(81) + " S", 33) + Pad(" " + label(132) + " Y", 33));
  EXPECT_EQ(lines[19], label(24) + " Y");
  // The last line ends with a newline too.
  EXPECT_EQ(ReadAll(home_ + "ZEZEVO.PRT").back(), '\n');
}

// A first name of blanks gives the line without any name.
struct GoodbyeCase {
  const char* firstName;
  const char* line;
};

class Goodbye : public FormTest, public ::testing::WithParamInterface<GoodbyeCase> {};

TEST_P(Goodbye, ThanksTheUserByName) {
  // Besides the text, the checks need the thanks line in the accent colour on background 4, the
  // screen colours back to white on BaseBack, and no key left waiting.
  GoodbyeBox(ui, GetParam().firstName);
  const auto row = RowHolding(console.screen(), GetParam().line);
  ASSERT_TRUE(row);
  const int col = static_cast<int>(console.screen().RowText(*row).find(GetParam().line)) + 1;
  const auto cell = console.screen().CellAt(*row, col);
  EXPECT_EQ(std::pair(int{cell.fore}, int{cell.back}), std::pair(ui.palette.AccentFore, 4));
  EXPECT_EQ(console.screen().Fore(), 15);
  EXPECT_EQ(console.screen().Back(), ui.palette.BaseBack);
  EXPECT_EQ(console.PendingKeys(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Form, Goodbye,
    ::testing::Values(GoodbyeCase{"Ann", "Thanks for using TALVO. Goodbye Ann.  "},
                      GoodbyeCase{"  ", "Thanks for using TALVO. Goodbye.  "}));

}  // namespace
}  // namespace talvo::config
