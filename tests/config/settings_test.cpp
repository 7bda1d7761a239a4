// Settings defaults, the stored form of directories, the command-line switches, and the
// configuration load on the headless console.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "core/strings_file.h"
#include "core/text_services.h"
#include "core/ui.h"
#include "support/ui_fixture.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;

TEST(Settings, NewFileDefaults) {
  // NewFileDefaults takes the mail directory with its trailing slash. TextDir and ReplyDir take it
  // unchanged and WorkDir appends "Scratch/", so "/home/u/mail/" gives "/home/u/mail/Scratch/".
  const Settings s = NewFileDefaults("/home/u/mail/");
  EXPECT_EQ(s.Options, 0x200003ECu);
  // The loop checks each listed bit through core::TestOption, so both the raw mask above and
  // TestOption's bit numbering are pinned.
  for (int bit : {2, 3, 5, 6, 7, 8, 9, 29}) EXPECT_TRUE(core::TestOption(bit, s.Options)) << bit;
  EXPECT_EQ(s.ConfigFileName, "MAILFILE.CFG");
  // The default board name is eight blanks, not an empty string.
  EXPECT_EQ(s.BoardName, "        ");
  EXPECT_EQ(s.TextDir, "/home/u/mail/");
  EXPECT_EQ(s.ReplyDir, "/home/u/mail/");
  EXPECT_EQ(s.WorkDir, "/home/u/mail/Scratch/");
  EXPECT_TRUE(s.UsedOnly);
  EXPECT_EQ(s.DefaultSplitLines, 99);
  EXPECT_EQ(s.AgeDays, 30);
  EXPECT_EQ(s.DefaultExpiryDays, 14);
  EXPECT_EQ(s.MacroChar, '@');
  EXPECT_EQ(s.DisplaySort, "Subject");
}

// The work directory is emptied without asking: every spelling of a kept directory, and
// of any directory above one, is refused. The test's own directory stands for the file
// system: mail/base and mail/packets are the configured directories, home the program's
// home, people/ann the user's home, and link a symbolic link to mail.
TEST(WorkDirectory, RefusedWhereEmptyingWouldReachKeptFiles) {
  // Everything lives under the temporary root, so the real file system is never judged.
  test::TempDir temp("workdir_");
  const std::string root = temp.Dir();
  for (const char* dir : {"mail/base/Scratch", "mail/packets", "home", "people/ann", "elsewhere"}) {
    fs::create_directories(root + dir);
  }
  // Through this link, root + "link/base/" reaches the same directory as root + "mail/base/",
  // which lets the cases test refusal of a spelling that only matches after links are resolved.
  fs::create_directory_symlink(root + "mail", root + "link");
  Settings s;
  // The base and text directories are the same place, as are the packet and reply directories, so
  // two kept directories cover all four settings.
  s.BaseDir = s.TextDir = root + "mail/base/";
  s.PacketDir = s.ReplyDir = root + "mail/packets/";
  // The program's home is passed in explicitly, while the user's home comes from HOME below.
  const std::string programHome = root + "home/";

  // The HOME value is copied into a string before setenv runs, because setenv may invalidate the
  // pointer getenv returned.
  const char* const oldHome = std::getenv("HOME");
  const std::optional<std::string> savedHome =
      oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  setenv("HOME", (root + "people/ann").c_str(), 1);
  const fs::path savedDir = fs::current_path();
  // Relative work directories resolve against this directory: "Scratch" becomes mail/base/Scratch,
  // "." the base itself, and ".." the mail directory that holds both the base and the packets.
  fs::current_path(root + "mail/base");  // relative spellings start here

  const struct {
    const char* what;
    std::string work;
    bool allowed;
  } cases[] = {
      {"a directory of its own below the base", root + "mail/base/Scratch/", true},
      {"the same, relative", "Scratch", true},
      {"a directory elsewhere", root + "elsewhere", true},
      {"below the user's home", root + "people/ann/qwk/", true},
      {"not set", "", false},
      {"the root", "/", false},
      {"the root spelled through /tmp", "/tmp/..", false},
      {"the base as \".\"", ".", false},
      {"\"..\", above the base and the packets", "..", false},
      {"\"../..\", above everything", "../..", false},
      {"the base spelled through the link", root + "link/base/", false},
      {"the link itself, above the base", root + "link", false},
      {"the packets spelled with \"..\"", root + "mail/base/../packets", false},
      {"the program's home", programHome, false},
      {"the user's home", root + "people/ann/", false},
      {"above the user's home only", root + "people", false},
      {"above the program's home", root + "home/..", false},
  };
  // Each case copies the settings and changes only WorkDir, so one refused case cannot leak into
  // the next.
  for (const auto& c : cases) {
    Settings withWork = s;
    withWork.WorkDir = c.work;
    EXPECT_EQ(WorkDirectorySafeToEmpty(withWork, programHome), c.allowed) << c.what;
  }

  // The checks above are EXPECTs, which do not return on failure, so the working directory and
  // HOME are always put back here.
  fs::current_path(savedDir);
  if (savedHome) {
    setenv("HOME", savedHome->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

struct StoredPathCase {
  const char* stored;
  // The stored text is trimmed of trailing blanks and given one trailing slash. Text that is blank
  // or empty stays empty instead of becoming "/".
  const char* path;  // NormalizeStoredPath(stored)
};

class StoredPath : public ::testing::TestWithParam<StoredPathCase> {};

TEST_P(StoredPath, Normalizes) {
  EXPECT_EQ(NormalizeStoredPath(GetParam().stored), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Settings, StoredPath,
                         ::testing::Values(StoredPathCase{"/home/u/mail", "/home/u/mail/"},
                                           StoredPathCase{"/", "/"},
                                           StoredPathCase{"/mail  ", "/mail/"},
                                           StoredPathCase{"/mail/", "/mail/"},
                                           StoredPathCase{"mail", "mail/"},
                                           StoredPathCase{"   ", ""}, StoredPathCase{"", ""}));

// StoredPathForm drops the trailing slash except on the root. The loop checks that
// NormalizeStoredPath turns that form back into the original path.
TEST(Settings, StoredPathForm) {
  EXPECT_EQ(StoredPathForm("/home/u/mail/"), "/home/u/mail");
  EXPECT_EQ(StoredPathForm("/"), "/");
  EXPECT_EQ(StoredPathForm("/mail"), "/mail");
  EXPECT_EQ(StoredPathForm(""), "");
  for (const char* path : {"/", "/a/", "/home/u/mail/"}) {
    EXPECT_EQ(NormalizeStoredPath(StoredPathForm(path)), path);
  }
}

// One case type serves both switch parsers: the command line as typed, with its leading blank, and
// the value expected from it.
struct CommandLineCase {
  const char* commandLine;
  const char* expected;
};

class ConfigName : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ConfigName, FromCommandLine) {
  EXPECT_EQ(ConfigFileNameFromCommandLine(GetParam().commandLine), GetParam().expected);
}

// A bare /F: name gets ".CFG" added, and an explicit extension is kept. The name stops at the next
// "/", so "BOARD/X" gives BOARD.CFG. An empty name falls back to MAILFILE.CFG.
INSTANTIATE_TEST_SUITE_P(Settings, ConfigName,
                         ::testing::Values(CommandLineCase{" ", "MAILFILE.CFG"},
                                           CommandLineCase{" /F:BOARD", "BOARD.CFG"},
                                           CommandLineCase{" /F:BOARD.CFG /X", "BOARD.CFG"},
                                           CommandLineCase{" /X /F:BOARD.XYZ", "BOARD.XYZ"},
                                           CommandLineCase{" /F:BOARD/X", "BOARD.CFG"},
                                           CommandLineCase{" /F: /X", "MAILFILE.CFG"},
                                           CommandLineCase{" /F:", "MAILFILE.CFG"}));

class DisplaySort : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(DisplaySort, FromCommandLine) {
  EXPECT_EQ(DisplaySortFromCommandLine(GetParam().commandLine), GetParam().expected);
}

// Without /DS the order is "Subject". When /DS appears twice, the first one wins: "/DS:TO
// /DS:NUMBER" gives "To".
INSTANTIATE_TEST_SUITE_P(Settings, DisplaySort,
                         ::testing::Values(CommandLineCase{" /X", "Subject"},
                                           CommandLineCase{" /DS:NUMBER", "Message Number"},
                                           CommandLineCase{" /DS:FROM", "From"},
                                           CommandLineCase{" /DS:TO", "To"},
                                           CommandLineCase{" /DS:TO /DS:NUMBER", "To"},
                                           CommandLineCase{" /DS:FROM /DS:NUMBER", "From"}));

// The load, with the form and the strings file replaced by recorders.
class LoadConfigurationTest : public test::UiFixture<> {
 protected:
  // The temporary directory is created by the member initialisers, so this only adds home inside
  // it.
  void SetUp() override { fs::create_directories(root_ / "home"); }

  // What the form would save for a new file named name.
  Settings FormValues(const std::string& name) const {
    // The form's answers put the base directory inside the temporary root, so any directory the
    // load creates stays in the test's tree.
    Settings s = NewFileDefaults(dir_ + "base/");
    s.ConfigFileName = name;
    return s;
  }
  // ASSERT_TRUE leaves only this helper on failure. The calling test carries on, but the failure
  // is still recorded.
  void WriteFile(Settings s) const { ASSERT_TRUE(WriteConfigFile(s, home_).ok()); }

  void Load(std::string_view commandLine, FormRequest request) {
    // The first hook marks the strings load. The second stands in for the form: it logs the file
    // name the load has chosen by then, and when formSaves_ is set it writes that file so the load
    // can read it afterwards.
    const LoadHooks hooks{[this] { calls_.push_back("strings"); },
                          [this] {
                            calls_.push_back("form:" + settings_.ConfigFileName);
                            if (formSaves_) WriteFile(FormValues(settings_.ConfigFileName));
                          },
                          {}};
    // These cases look at what the load did, not at its answer.
    static_cast<void>(LoadConfiguration(ui, settings_, home_, commandLine, request, hooks));
  }

  // The settings persist across Load calls, so a second Load starts from what the first one left.
  Settings settings_;
  std::vector<std::string> calls_;
  bool formSaves_ = true;
  // Members are initialised in declaration order, so temp_ must come before root_, home_ and dir_,
  // which are derived from it.
  test::TempDir temp_{"load"};
  fs::path root_ = temp_.path();
  std::string home_ = (root_ / "home").string() + "/";
  std::string dir_ = temp_.Dir();
};

TEST_F(LoadConfigurationTest, MissingFileRunsTheFormThenReadsWhatItSaved) {
  // /F:BOARD names BOARD.CFG, /LLL adds kShowFreeStack to the default options, and /DS:FROM sets
  // the order. The form ran and saved, and the load then created the Scratch work directory below
  // the saved base.
  Load(" /F:BOARD /LLL /DS:FROM", FormRequest::No);
  EXPECT_EQ(calls_, (std::vector<std::string>{"strings", "form:BOARD.CFG"}));
  EXPECT_EQ(settings_.BaseDir, dir_ + "base/");
  EXPECT_EQ(settings_.Options, kDefaultOptions | OptionValue(kShowFreeStack));
  EXPECT_TRUE(settings_.UsedOnly);
  EXPECT_EQ(settings_.DisplaySort, "From");
  EXPECT_FALSE(ui.palette.MonoDisplay);
  EXPECT_TRUE(fs::is_directory(dir_ + "base/Scratch"));
}

TEST_F(LoadConfigurationTest, AbandonedFormLeavesNoConfiguration) {
  // The form saves nothing, so no file appears. The base stays empty and the display order keeps
  // its default.
  formSaves_ = false;
  Load(" ", FormRequest::No);
  EXPECT_EQ(calls_, (std::vector<std::string>{"strings", "form:MAILFILE.CFG"}));
  EXPECT_EQ(settings_.BaseDir, "");
  EXPECT_EQ(settings_.DisplaySort, "Subject");
}

TEST_F(LoadConfigurationTest, ExistingFileIsReadWithoutTheFormUnlessRequested) {
  // The file is written in lower case, yet the load looks for MAILFILE.CFG and still finds it.
  // BaseName is that name without its extension.
  WriteFile(FormValues("mailfile.cfg"));  // found although the name is upper-cased
  Load(" ", FormRequest::No);
  EXPECT_EQ(calls_, std::vector<std::string>{"strings"});
  EXPECT_EQ(settings_.BaseName, "MAILFILE");

  calls_.clear();
  // FormRequest::Yes runs the form even though the file exists and was read.
  Load(" /CONFIG", FormRequest::Yes);
  EXPECT_EQ(calls_, (std::vector<std::string>{"strings", "form:MAILFILE.CFG"}));
}

TEST_F(LoadConfigurationTest, EmptyFileCountsAsMissing) {
  // A configuration name chosen before the load wins over /F:OTHER. The zero-length file is
  // treated as if no file existed, so the form runs under EMPTY.CFG.
  settings_.ConfigFileName = "EMPTY.CFG";
  { std::ofstream(home_ + "EMPTY.CFG"); }
  formSaves_ = false;
  Load(" /F:OTHER", FormRequest::No);  // a name already chosen is kept
  EXPECT_EQ(calls_, (std::vector<std::string>{"strings", "form:EMPTY.CFG"}));
}

struct PaletteCase {
  const char* name;
  const char* commandLine;
  bool colourBit;
  bool mono;
};

class LoadPalette : public LoadConfigurationTest,
                    public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(LoadPalette, FollowsSwitchAndOptionBit) {
  const PaletteCase& c = GetParam();
  Settings s = FormValues("MAILFILE.CFG");
  // Clearing the colour bit in the saved file should make the display monochrome even without /M.
  if (!c.colourBit) s.Options &= ~OptionValue(kColourDisplay);
  WriteFile(s);
  Load(c.commandLine, FormRequest::No);
  // Monochrome follows either /M or a clear colour bit, and the whole palette is chosen to match,
  // which TitleBack checks.
  EXPECT_EQ(ui.palette.MonoDisplay, c.mono);
  EXPECT_EQ(ui.palette.TitleBack,
            (c.mono ? core::Palette::Monochrome() : core::Palette::Colour()).TitleBack);
}

// The name generator gives each case its readable name in test output.
INSTANTIATE_TEST_SUITE_P(Settings, LoadPalette,
                         ::testing::Values(PaletteCase{"Colour", " ", true, false},
                                           PaletteCase{"MonoSwitch", " /M", true, true},
                                           PaletteCase{"ColourBitClear", " ", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadConfigurationTest, LeavesAClearedTextWindowAndHiddenCursor) {
  WriteFile(FormValues("MAILFILE.CFG"));
  platform::Screen& screen = console.screen();
  // Rows 1, 12 and 25 are marked so the checks below can see which rows the load clears and which
  // it leaves alone.
  screen.SetColor(7, 0);
  screen.Print(1, 1, "top");
  screen.Print(12, 1, "middle");
  screen.Print(25, 1, "bottom");
  screen.ShowCursor(true);

  Load(" ", FormRequest::No);
  const int titleBack = ui.palette.TitleBack;
  // The load leaves a text window on rows 2 to 24, with the cursor hidden at row 2, column 2. It
  // prints white on the title background, so the cleared middle row is blank in that colour, while
  // rows 1 and 25 keep their text.
  EXPECT_EQ(screen.WindowTop(), 2);
  EXPECT_EQ(screen.WindowBottom(), 24);
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorCol(), 2);
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.Fore(), 15);
  EXPECT_EQ(screen.Back(), titleBack);
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "top");
  EXPECT_EQ(screen.RowText(12), std::string(80, ' '));
  EXPECT_EQ(screen.RowText(25).substr(0, 6), "bottom");
  EXPECT_EQ(screen.CellAt(12, 40).back, titleBack);
  EXPECT_EQ(ui.dialog.AbortFlag, 0);
}

}  // namespace
}  // namespace talvo::config
