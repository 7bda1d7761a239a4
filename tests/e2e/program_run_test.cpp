// End-to-end runs of the built program in a terminal: a first start on an empty home
// (also with a directory named in UTF-8), shelling out, a packet imported from the main
// menu, leaving the program, the daily pass at exit, error reports and batch runs, and the
// repair of damaged tables at start-up. Each test has a home directory and a tmux server
// of its own; what the program left in its files is read back after it ended.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/terminal_scenario.h"
#include "e2e/tmux_terminal.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const fs::path kShippedDir = TALVO_E2E_HOME_BUILD_DIR;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;

constexpr std::string_view kBoard = "DEMOBBS";

// ---- What the program left in its tables file ---------------------------------------

struct MasterValues {
  int version = 0;  // day number of the last daily pass
  std::string bbsname;
};

// Opening checks the file through (the store's quick check): a damaged file is an error.
Result<platform::TablesFile> OpenTables(const fs::path& path) {
  return platform::TablesFile::Open(path.string(), {}, platform::OpenCheck::Quick);
}

Result<MasterValues> ReadMaster(const fs::path& path) {
  auto tables = OpenTables(path);
  if (!tables) return tables.error();
  auto master = tables->OpenTable("MasterRec", {"VERSION", "BBSNAME"});
  if (!master) return master.error();
  if (Status s = master->MoveFirst(); !s) return s.error();
  if (master->Eof()) return Error::Format("no master record");
  auto record = master->Retrieve();
  if (!record) return record.error();
  MasterValues values{record->Int(0), record->Text(1)};
  values.bbsname.erase(values.bbsname.find_last_not_of(' ') + 1);
  return values;
}

// How many messages the base holds with each (STATUS, EXPDATE).
using MessageStates = std::map<std::pair<char, int>, int>;

Result<MessageStates> ReadMessageStates(const fs::path& path) {
  auto tables = OpenTables(path);
  if (!tables) return tables.error();
  auto messages = tables->OpenTable("MainHdr", {"STATUS", "EXPDATE"});
  if (!messages) return messages.error();
  MessageStates states;
  if (Status s = messages->MoveFirst(); !s) return s.error();
  while (!messages->Eof()) {
    auto record = messages->Retrieve();
    if (!record) return record.error();
    const std::string& status = record->Text(0);
    ++states[{status.empty() ? ' ' : status[0], record->Int(1)}];
    if (Status s = messages->MoveNext(); !s) return s.error();
  }
  return states;
}

int CountOf(const MessageStates& states) {
  int count = 0;
  for (const auto& [state, n] : states) count += n;
  return count;
}

// The messages of the base by (conference, number), each with its STATUS and EXPDATE.
using MessageKey = std::pair<int, int>;
using StoredMessages = std::map<MessageKey, std::pair<char, int>>;

Result<StoredMessages> ReadMessages(const fs::path& path) {
  auto tables = OpenTables(path);
  if (!tables) return tables.error();
  auto messages = tables->OpenTable("MainHdr", {"CNUM", "MNUM", "STATUS", "EXPDATE"});
  if (!messages) return messages.error();
  StoredMessages stored;
  if (Status s = messages->MoveFirst(); !s) return s.error();
  while (!messages->Eof()) {
    auto record = messages->Retrieve();
    if (!record) return record.error();
    const std::string& status = record->Text(2);
    stored[{record->Int(0), record->Int(1)}] = {status.empty() ? ' ' : status[0], record->Int(3)};
    if (Status s = messages->MoveNext(); !s) return s.error();
  }
  return stored;
}

// The base counts days from 1 January 1990 in years of 365 days; leap days are not
// counted (29 February is 1 March).
int DayNumberOf(std::time_t when) {
  static constexpr int kDaysBeforeMonth[12] = {0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};
  std::tm local{};
  localtime_r(&when, &local);
  return kDaysBeforeMonth[local.tm_mon] + local.tm_mday + (local.tm_year + 1900 - 1990) * 365;
}

// Overwrites whole pages of the file with a byte no page of a tables file starts with.
void DamagePages(const fs::path& path, std::uintmax_t first, std::uintmax_t count) {
  constexpr std::uintmax_t kPage = 4096;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(first * kPage));
  const std::string garbage(count * kPage, '\xa5');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Writes a ZIP archive of the members (name, content); an error names what failed.
Status WriteZip(const fs::path& path,
                const std::vector<std::pair<std::string, std::string>>& members) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  bool ok = archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
  for (const auto& [name, content] : members) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
         archive_write_data(writer, content.data(), content.size()) ==
             static_cast<la_ssize_t>(content.size());
    archive_entry_free(entry);
  }
  const std::string message = ok ? std::string() : archive_error_string(writer);
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  if (!ok) return Error::File(0, "cannot write " + path.string() + ": " + message);
  return Ok{};
}

// The number after a label on the screen ("Records read:   30"), or -1.
int NumberAfter(const std::string& screen, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex(label + " *(-?[0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

// ---- What a message list shows -----------------------------------------------------------

// The screen is read back in UTF-8: a cell of the screen is one character, of one to four
// bytes. The text of columns first … first + width − 1 (counted from 1) of a line, without
// trailing blanks.
std::string ColumnsOf(std::string_view line, int first, int width) {
  std::string out;
  int column = 1;
  for (std::size_t i = 0; i < line.size() && column < first + width; ++column) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xf0) {
      length = 4;
    } else if (lead >= 0xe0) {
      length = 3;
    } else if (lead >= 0xc0) {
      length = 2;
    }
    if (column >= first) out += line.substr(i, length);
    i += length;
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// One line of a message list: the mark before it, the message number and the sender.
struct ListRow {
  std::string mark;
  int number = 0;
  std::string from;
};

// The lines a message list shows (rows 4 to 24): every row whose number column holds a
// number.
std::vector<ListRow> ListRows(const std::string& screen) {
  static const std::regex kNumber(" *([0-9]+)");
  std::vector<ListRow> rows;
  std::istringstream lines(screen);
  int row = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++row < 4) continue;
    std::smatch match;
    const std::string number = ColumnsOf(line, 29, 5);
    if (!std::regex_match(number, match, kNumber)) continue;
    rows.push_back({ColumnsOf(line, 1, 1), std::stoi(match[1]), ColumnsOf(line, 56, 24)});
  }
  return rows;
}

std::vector<int> NumbersOf(const std::vector<ListRow>& rows) {
  std::vector<int> numbers;
  for (const ListRow& row : rows) numbers.push_back(row.number);
  return numbers;
}

// ---- The fixture ----------------------------------------------------------------------

enum class TextStore { Ask, Plain };

class ProgramRunTest : public TerminalScenario {
 protected:
  ProgramRunTest() : TerminalScenario("talvo-e2e-") {}

  // The program's environment: ours, with the home directory set and every other setting
  // of the program left at its default, so that the caller's own settings never leak in.
  std::vector<std::string> ProgramEnvironment(TextStore textStore) const {
    std::vector<std::string> env = platform::CurrentEnvironment();
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TALVO_"); });
    env.push_back("TALVO_HOME=" + home_.string());
    if (textStore == TextStore::Plain) env.emplace_back("TALVO_TEXT_STORE=plain");
    return env;
  }

  void StartProgram(TextStore textStore, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(terminal().Start(kProgram, args, ProgramEnvironment(textStore)));
  }

  // A home as tools/demo.sh lays it out: the shipped files (the helper programs among
  // them) and a ready configuration with every directory under "Mail/".
  void LayOutDemoHome() {
    for (const fs::directory_entry& entry : fs::directory_iterator(kShippedDir)) {
      // The program itself runs from the build; a copy would only cost time.
      if (!entry.is_regular_file() || entry.path().filename() == "talvo") continue;
      fs::copy_file(entry.path(), home_ / entry.path().filename());
    }
    const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home_.string()}, {});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
  }

  // A generated packet of the board, placed where the configuration looks for packets.
  void PutPacket(const std::vector<std::string>& options) {
    const fs::path made = dir_.path() / "packet";
    std::vector<std::string> args = {kMkpacket, "--zip", "--board", std::string(kBoard)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(made.string());
    const ToolRun run = RunTool(kMkpacket, args, {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    fs::copy_file(made / (std::string(kBoard) + ".QWK"), mail_ / (std::string(kBoard) + ".QWK"));
  }

  void AtMainMenu() { ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Other"})); }

  // "i" with the packet in the packet directory: the question, then the statistics box.
  void ImportThePacket() {
    ASSERT_TRUE(terminal().Press("i"));
    ASSERT_TRUE(terminal().WaitFor({"Unpack and import a packet? (y/N)"}));
    ASSERT_TRUE(terminal().Press("y"));
    ASSERT_TRUE(terminal().WaitFor({"Import finished", "Hit a key to continue"}));
  }

  void BackToMainMenuWithBase() {
    ASSERT_TRUE(terminal().Press("Space"));
    ASSERT_TRUE(terminal().WaitForGone("Import finished", {"Message Base", "QWK Packets"}));
  }

  // A demo home, a packet of 3 conferences with messagesPerConference each (and whatever
  // else the options of the packet tool ask for), imported.
  void StartWithImportedPacket(int messagesPerConference,
                               const std::vector<std::string>& options = {}) {
    ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
    std::vector<std::string> packet = {"--messages", std::to_string(messagesPerConference)};
    packet.insert(packet.end(), options.begin(), options.end());
    ASSERT_NO_FATAL_FAILURE(PutPacket(packet));
    ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
    ASSERT_NO_FATAL_FAILURE(AtMainMenu());
    ASSERT_NO_FATAL_FAILURE(ImportThePacket());
    ASSERT_NO_FATAL_FAILURE(BackToMainMenuWithBase());
  }

  // "n" in the main menu opens the conference screen in New mode; Esc leaves it again.
  void ReadTheBase() {
    ASSERT_TRUE(terminal().Press("n"));
    ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New)"}));
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"Message Base"}));
  }

  // On the conference screen: the name typed (shown in capitals beside the totals) puts
  // the highlight on the conference, Enter lists it. The list's heading carries the
  // conference's number and name.
  void ListConference(std::string_view typed, const std::string& name, int number) {
    ASSERT_TRUE(terminal().Type(typed));
    std::string shown(typed);
    std::transform(shown.begin(), shown.end(), shown.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_TRUE(terminal().WaitFor({" " + shown + " ", "Name: " + name}));
    ASSERT_TRUE(terminal().Press("Enter"));
    const std::string tag = "\u2502" + std::to_string(number) + "-" + name + "\u2502";
    ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {tag, "Subject", "From"}));
  }

  // "O" in a list and the order picked by the first letter of its name: the picker goes
  // at once and the list is drawn again in the new order, with no note to wait for.
  void OrderListBy(std::string_view letter) {
    ASSERT_TRUE(terminal().Press("O"));
    ASSERT_TRUE(terminal().WaitFor({"Sort Messages By:", "Message Number"}));
    ASSERT_TRUE(terminal().Press(letter));
    ASSERT_TRUE(terminal().WaitForGone("Sort Messages By:", {"Subject"}));
  }

  // "x" once a board is known: with no reply waiting nothing is asked, and the work
  // directory keeps its files.
  void LeaveWithX() {
    ASSERT_TRUE(terminal().Press("x"));
    ExpectExitCodeZero();
  }

  void ExpectExitCodeZero() { ExpectExitCode(0); }

  void ExpectExitCode(int expected) {
    const std::optional<int> code = terminal().WaitForExit();
    ASSERT_TRUE(code.has_value()) << "the program did not end; its screen:\n"
                                  << terminal().LastScreen();
    EXPECT_EQ(*code, expected) << "its last screen:\n" << terminal().LastScreen();
  }

  // A base made by a batch run without a terminal, as a cron job would make it.
  void MakeBaseInBatch() {
    const ToolRun run = RunTool(kProgram, {kProgram, "/X"}, ProgramEnvironment(TextStore::Plain));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(fs::is_regular_file(tables_));
  }

  // The lines of the batch log.
  std::vector<std::string> BatchLogLines() const {
    std::ifstream log(home_ / "KZVBAT.LOG", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  fs::path mail_ = home_ / "Mail";
  fs::path tables_ = mail_ / "MAILFILE.HDR";
};

// ---- First start ----------------------------------------------------------------------

// An empty home: the shipped texts come from beside the program, the form opens after the
// welcome box, the first directory typed becomes the home of all of them, the new base
// asks how to store its texts, and the main menu shows the packets menu. Esc asks before
// leaving and "n" stays; "x" then leaves at once.
TEST_F(ProgramRunTest, NewUserFillsInTheFormAndReachesTheMainMenu) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Ask));
  ASSERT_TRUE(terminal().WaitFor({"No configuration file was found", "Press any key"}));
  ASSERT_TRUE(terminal().Press("Space"));
  ASSERT_TRUE(terminal().WaitFor({"MAILFILE.CFG", "Base files in:", "Work files in:"}));
  // A relative directory is taken from the home directory, the program's current one.
  ASSERT_TRUE(terminal().Type("Mail"));
  ASSERT_TRUE(terminal().Press("Enter"));  // the field
  ASSERT_TRUE(terminal().Press("Enter"));  // the form: saved
  ASSERT_TRUE(terminal().WaitFor({"Store the message texts of the new base compressed?"}));
  ASSERT_TRUE(terminal().Press("n"));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  EXPECT_EQ(terminal().LastScreen().find("Message Base"), std::string::npos)
      << "a base without conferences offers nothing to read";

  EXPECT_TRUE(fs::is_regular_file(home_ / "MAILFILE.CFG"));
  EXPECT_TRUE(fs::is_regular_file(tables_));
  EXPECT_TRUE(fs::is_directory(mail_ / "Scratch"));
  std::ifstream textStore(mail_ / "MAILFILE.FIL", std::ios::binary);
  std::string header(256, '\0');
  ASSERT_TRUE(textStore.read(header.data(), 256)) << "no text store in " << mail_;
  EXPECT_EQ(header.find(" - Compressed"), std::string::npos) << "answered \"n\": plain texts";

  // Nothing waits to be sent: Esc leaves at once.
  ASSERT_TRUE(terminal().Press("Escape"));
  ExpectExitCodeZero();
}

// A new user who only saves the form gets directories beside the configuration, in the
// home directory: the base in base/, packets and replies in Mail/, work files in work/.
// The form shows the end of each long path, and its bottom line says how to save.
TEST_F(ProgramRunTest, FirstRunFormProposesDirectoriesInTheHome) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_TRUE(terminal().WaitFor({"No configuration file was found", "Press any key"}));
  ASSERT_TRUE(terminal().Press("Space"));
  ASSERT_TRUE(
      terminal().WaitFor({"MAILFILE.CFG", "Enter saves the form", "base/", "Mail/", "work/"}));
  ASSERT_TRUE(terminal().Press("Enter"));  // the form: saved as proposed
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_TRUE(terminal().Press("x"));
  ExpectExitCodeZero();

  EXPECT_TRUE(fs::is_regular_file(home_ / "base" / "MAILFILE.HDR"));
  EXPECT_TRUE(fs::is_directory(home_ / "Mail"));
  EXPECT_TRUE(fs::is_directory(home_ / "work"));
}

// Directories are the file system's bytes: "café" typed into the form (the terminal sends
// UTF-8, the screen works in CP437) names the directories in UTF-8, and the base is
// created there.
TEST_F(ProgramRunTest, ADirectoryTypedWithAnAccentIsCreatedByItsUtf8Name) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_TRUE(terminal().WaitFor({"No configuration file was found", "Press any key"}));
  ASSERT_TRUE(terminal().Press("Space"));
  ASSERT_TRUE(terminal().WaitFor({"MAILFILE.CFG", "Base files in:"}));
  ASSERT_TRUE(terminal().Type("Mail/caf\xc3\xa9"));
  ASSERT_TRUE(terminal().Press("Enter"));  // the field
  ASSERT_TRUE(terminal().Press("Enter"));  // the form: saved
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_TRUE(terminal().Press("x"));
  ExpectExitCodeZero();

  const fs::path cafe = mail_ / "caf\xc3\xa9";
  EXPECT_TRUE(fs::is_directory(cafe / "Scratch"));
  EXPECT_TRUE(fs::is_regular_file(cafe / "MAILFILE.HDR"));
  EXPECT_FALSE(fs::exists(mail_ / "caf\x82")) << "the CP437 byte of the key went into the name";
}

// ---- Shelling out -----------------------------------------------------------------------

// "d" starts the user's shell on a cleared terminal, with a hint that names the word a
// Linux shell knows: what an earlier shell printed is gone when the next one starts.
TEST_F(ProgramRunTest, ShellingOutStartsOnAClearedScreenAndIsLeftWithExit) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  // A plain shell: the caller's own would read its start-up files and keep a history of
  // what the test types.
  std::vector<std::string> env = ProgramEnvironment(TextStore::Plain);
  std::erase_if(env, [](const std::string& entry) {
    return entry.starts_with("SHELL=") || entry.starts_with("ENV=");
  });
  env.emplace_back("SHELL=/bin/sh");
  ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, env));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  constexpr std::string_view kHint = "Shelling out of TALVO. Type 'exit' to return to TALVO.";
  constexpr std::string_view kMenu = "QWK Packets";

  ASSERT_TRUE(terminal().Press("d"));
  ASSERT_TRUE(terminal().WaitForGone(kMenu, {kHint}));
  // The typed line holds the sum, the output only its result.
  ASSERT_TRUE(terminal().Type("echo EARLIER-$((40+2))"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"EARLIER-42"}));
  ASSERT_TRUE(terminal().Type("exit"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());

  ASSERT_TRUE(terminal().Press("d"));
  ASSERT_TRUE(terminal().WaitForGone(kMenu, {kHint}));
  const std::string screen = terminal().LastScreen();
  EXPECT_EQ(screen.find("EARLIER"), std::string::npos) << screen;
  EXPECT_EQ(screen.rfind(kHint, 0), 0u) << "the hint opens the screen:\n" << screen;
  ASSERT_TRUE(terminal().Type("exit"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_TRUE(terminal().Press("x"));
  ExpectExitCodeZero();
}

// ---- Import -----------------------------------------------------------------------------

// The statistics box counts what the packet held: every header read, the copies of
// earlier messages skipped as duplicates, the rest written into the base.
TEST_F(ProgramRunTest, ImportShowsTheCountsOfThePacketAndFillsTheBase) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  ASSERT_NO_FATAL_FAILURE(PutPacket({"--messages", "10", "--duplicates", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_NO_FATAL_FAILURE(ImportThePacket());

  const std::string box = terminal().LastScreen();
  EXPECT_EQ(NumberAfter(box, "Records read:"), 32) << box;
  EXPECT_EQ(NumberAfter(box, "Records written:"), 30) << box;
  EXPECT_EQ(NumberAfter(box, "Duplicate records:"), 2) << box;
  EXPECT_EQ(NumberAfter(box, "Records excluded:"), 0) << box;

  // The base now has the board's conferences, so the menu offers reading.
  ASSERT_NO_FATAL_FAILURE(BackToMainMenuWithBase());
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());

  const auto master = ReadMaster(tables_);
  ASSERT_TRUE(master.ok()) << master.error().message;
  EXPECT_EQ(master->bbsname, kBoard);
  const auto states = ReadMessageStates(tables_);
  ASSERT_TRUE(states.ok()) << states.error().message;
  EXPECT_EQ(CountOf(*states), 30);
}

// Member names come from the board: names that hold escape sequences (a new title for
// the terminal, a write to its clipboard, a clear of the screen) and match the unpacking
// pattern "*.hdr" are printed by the unarchiver as it extracts them. They reach the
// terminal escaped: the title stays, no paste buffer appears, and the lines the unarchiver
// printed before them are still on the screen.
TEST_F(ProgramRunTest, MemberNamesWithEscapeSequencesReachTheTerminalEscaped) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  const fs::path made = dir_.path() / "packet";
  const ToolRun packet = RunTool(
      kMkpacket, {kMkpacket, "--board", std::string(kBoard), "--messages", "3", made.string()}, {});
  ASSERT_EQ(packet.exitCode, 0) << packet.output;
  const auto contentOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<std::pair<std::string, std::string>> members = {
      {"MESSAGES.DAT", contentOf(made / "MESSAGES.DAT")},
      {"CONTROL.DAT", contentOf(made / "CONTROL.DAT")},
      {"\x1b]0;PWNED\x07.hdr", "a title"},
      {"\x1b]52;c;UFdORUQ=\x07.hdr", "a clipboard write"},
      {"\x1b[2J.hdr", "a clear screen"},
  };
  const Status written = WriteZip(mail_ / (std::string(kBoard) + ".QWK"), members);
  ASSERT_TRUE(written.ok()) << written.error().message;

  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  const std::string title = terminal().Title();
  ASSERT_EQ(title.find("PWNED"), std::string::npos) << title;
  ASSERT_NO_FATAL_FAILURE(ImportThePacket());

  EXPECT_EQ(terminal().Title(), title);
  EXPECT_EQ(terminal().PasteBuffers(), "");
  const std::string printed = terminal().NormalScreen();
  for (const char* line :
       {"Extracted: MESSAGES.DAT", "Extracted: CONTROL.DAT", "Extracted: \\x1b]0;PWNED\\x07.hdr",
        "Extracted: \\x1b]52;c;UFdORUQ=\\x07.hdr", "Extracted: \\x1b[2J.hdr"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << " is missing from\n" << printed;
  }
  // The members were written under their names, escape bytes and all.
  EXPECT_TRUE(fs::exists(mail_ / "Scratch" / "\x1b[2J.hdr"));
  EXPECT_EQ(NumberAfter(terminal().LastScreen(), "Records written:"), 9);

  ASSERT_NO_FATAL_FAILURE(BackToMainMenuWithBase());
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  EXPECT_EQ(terminal().Title(), title);
}

// ---- Leaving ----------------------------------------------------------------------------

// "x" with nothing waiting to be sent asks nothing and ends with exit code 0; the unpacked
// packet stays in the work directory. Started with /CLR, leaving empties it, still
// without a question. The base was not read, so no daily pass ran: no day recorded,
// every message still at its first pass count.
TEST_F(ProgramRunTest, LeavingWithXAsksNothingAndEmptiesTheWorkDirectoryOnlyWithClr) {
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(10));
  ASSERT_TRUE(fs::exists(mail_ / "Scratch" / "MESSAGES.DAT"));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  EXPECT_TRUE(fs::exists(mail_ / "Scratch" / "MESSAGES.DAT"));

  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain, {"/CLR"}));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  EXPECT_FALSE(fs::exists(mail_ / "Scratch"));
  const auto master = ReadMaster(tables_);
  ASSERT_TRUE(master.ok()) << master.error().message;
  EXPECT_EQ(master->version, 0);
  const auto states = ReadMessageStates(tables_);
  ASSERT_TRUE(states.ok()) << states.error().message;
  EXPECT_EQ(*states, (MessageStates{{{'N', 1}, 30}}));
}

// Reading the base makes leaving run the daily pass: the master record holds today's day
// number, and every new message has counted one more pass.
TEST_F(ProgramRunTest, LeavingAfterReadingTheBaseRunsTheDailyPass) {
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(10));
  ASSERT_NO_FATAL_FAILURE(ReadTheBase());
  const int dayBefore = DayNumberOf(std::time(nullptr));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  const int dayAfter = DayNumberOf(std::time(nullptr));

  EXPECT_TRUE(fs::exists(mail_ / "Scratch" / "MESSAGES.DAT")) << "nothing asked: kept";
  const auto master = ReadMaster(tables_);
  ASSERT_TRUE(master.ok()) << master.error().message;
  EXPECT_TRUE(master->version == dayBefore || master->version == dayAfter)
      << "VERSION " << master->version << ", today " << dayBefore;
  const auto states = ReadMessageStates(tables_);
  ASSERT_TRUE(states.ok()) << states.error().message;
  EXPECT_EQ(*states, (MessageStates{{{'N', 2}, 30}}));
}

// The three conferences of the packets of the list scenarios, by name.
const std::vector<std::string> kNamedConferences = {"--names", "Main Board,Linux,Retro"};

// Enter in the main menu opens the conference screen over the base with every conference
// and its count; typing a name puts the highlight on it and Enter lists it. "O" puts the
// list in From order, and "K" kills the first message of that order, which was to the user. Back on
// the screen the highlight is on the next conference with new mail, and the counts are
// one lower for the conference, for personal mail and in all: in All mode (the totals)
// and in New mode (the new messages). The base holds every message but the killed one.
TEST_F(ProgramRunTest, KillingAMessageFromAListLowersTheCountsOfTheConferenceScreen) {
  std::vector<std::string> packet = kNamedConferences;
  packet.insert(packet.end(), {"--to-user", "100"});
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(10, packet));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor(
      {"Choose a conference with", "(All)", "Main Board", "Retro", "Total Messages:     30"}));
  EXPECT_EQ(NumberAfter(terminal().LastScreen(), "Personal Mail"), 30);
  ASSERT_NO_FATAL_FAILURE(ListConference("linux", "Linux", 1));

  const auto inFromOrder = [](const std::string& screen) {
    const std::vector<ListRow> rows = ListRows(screen);
    return rows.size() == 10 &&
           std::is_sorted(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
             return a.from != b.from ? a.from < b.from : a.number < b.number;
           });
  };
  ASSERT_TRUE(
      terminal().WaitUntil([](const std::string& screen) { return ListRows(screen).size() == 10; },
                           "the ten messages of Linux"));
  ASSERT_FALSE(inFromOrder(terminal().LastScreen())) << "in From order already before \"O\"";
  // "P" offers the destinations of a printout and Esc leaves them; "V" shows the first
  // lines of the highlighted message in a box until a key is pressed.
  const auto listAgainWithout = [](std::string_view gone) {
    return [gone](const std::string& screen) {
      return screen.find(gone) == std::string::npos && ListRows(screen).size() == 10;
    };
  };
  ASSERT_TRUE(terminal().Press("P"));
  ASSERT_TRUE(terminal().WaitFor({"Print To:", "Reply Quote File", "LPT1:"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitUntil(listAgainWithout("Print To:"), "the list again"));
  ASSERT_TRUE(terminal().Press("V"));
  ASSERT_TRUE(terminal().WaitFor({" Preview "}));
  ASSERT_TRUE(terminal().Press("Space"));
  ASSERT_TRUE(terminal().WaitUntil(listAgainWithout(" Preview "), "the list again"));
  ASSERT_NO_FATAL_FAILURE(OrderListBy("f"));
  ASSERT_TRUE(terminal().WaitUntil(inFromOrder, "the ten messages of Linux in From order"));
  const std::vector<ListRow> before = ListRows(terminal().LastScreen());
  const int killed = before.front().number;

  ASSERT_TRUE(terminal().Press("K"));
  ASSERT_TRUE(terminal().WaitFor({"Kill this message for good? (y/N):"}));
  ASSERT_TRUE(terminal().Press("Y"));
  ASSERT_TRUE(terminal().WaitFor({"Message killed."}));
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) {
        const std::vector<ListRow> rows = ListRows(screen);
        std::vector<ListRow> expected(before.begin() + 1, before.end());
        return screen.find("Message killed.") == std::string::npos &&
               NumbersOf(rows) == NumbersOf(expected);
      },
      "the list without the killed message"));

  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(All)", "Name: Retro"}));
  const auto countsAfterTheKill = [](const std::string& screen) {
    return NumberAfter(screen, "Linux") == 9 && NumberAfter(screen, "Personal Mail") == 29 &&
           NumberAfter(screen, "Main Board") == 10 && NumberAfter(screen, "Retro") == 10 &&
           NumberAfter(screen, "Total Messages:") == 29;
  };
  EXPECT_TRUE(countsAfterTheKill(terminal().LastScreen())) << terminal().LastScreen();
  ASSERT_TRUE(terminal().Press("M-n"));
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) {
        return screen.find("(New)") != std::string::npos && countsAfterTheKill(screen);
      },
      "the new messages counted without the killed one"));

  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"Message Base"}));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  const auto stored = ReadMessages(tables_);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored->size(), 29u);
  EXPECT_EQ(stored->count({1, killed}), 0u) << "message " << killed << " of Linux";
}

// The number after a label of the reader's header ("MESS:", "Message"), or -1.
int HeaderNumber(const std::string& screen, const std::string& label) {
  return NumberAfter(screen, label);
}

// Reading a conference whose messages all carry ANSI colour: Enter on the list opens the
// first message with its colours drawn (no escape sequence shows as text), PgDn pages on
// to the next message, "F" finds the next message of an author and F3 goes on searching,
// "P" prints the message shown to a file, and back on the conference screen the new count
// went down by the messages read. The printout is UTF-8 and holds the message.
TEST_F(ProgramRunTest, ReadingSearchingAndPrintingMessagesOfAConference) {
  std::vector<std::string> packet = kNamedConferences;
  packet.insert(packet.end(), {"--ansi", "100", "--to-user", "0"});
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(10, packet));
  ASSERT_TRUE(terminal().Press("n"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New)", "Retro"}));
  ASSERT_EQ(NumberAfter(terminal().LastScreen(), "Linux"), 10);
  ASSERT_NO_FATAL_FAILURE(ListConference("linux", "Linux", 1));
  ASSERT_TRUE(
      terminal().WaitUntil([](const std::string& screen) { return ListRows(screen).size() == 10; },
                           "the ten new messages of Linux"));
  const std::vector<ListRow> listed = ListRows(terminal().LastScreen());

  std::set<int> read;
  // Waits for the reader to show message `position` of the list and notes its number.
  const auto showing = [&](int position) -> ::testing::AssertionResult {
    auto shown = terminal().WaitUntil(
        [&](const std::string& screen) {
          return screen.find("FROM:") != std::string::npos &&
                 HeaderNumber(screen, "Message") == position && HeaderNumber(screen, "MESS:") > 0;
        },
        "message " + std::to_string(position) + " of the list in the reader");
    if (shown) read.insert(HeaderNumber(terminal().LastScreen(), "MESS:"));
    return shown;
  };
  const auto noEscapeShown = [](const std::string& screen) {
    // ESC is drawn as "←" wherever it reaches the screen as text.
    return screen.find("\u2190[") == std::string::npos;
  };

  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(showing(1));
  EXPECT_TRUE(noEscapeShown(terminal().LastScreen())) << terminal().LastScreen();
  ASSERT_TRUE(terminal().Press("PageDown"));
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) { return HeaderNumber(screen, "Message") == 2; },
      "PgDn to the next message (or its next page first)"));
  ASSERT_TRUE(showing(2));
  EXPECT_TRUE(noEscapeShown(terminal().LastScreen())) << terminal().LastScreen();

  // The author of the last message of the list is searched for from the second; the
  // first match may come earlier, since the addressee is compared as well.
  const std::string author = listed.back().from;
  ASSERT_TRUE(terminal().Press("F"));
  ASSERT_TRUE(terminal().WaitFor({"Search for"}));
  ASSERT_TRUE(terminal().Type(author));
  ASSERT_TRUE(terminal().Press("Enter"));
  int found = 0;
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) {
        if (screen.find("Searching") != std::string::npos) return false;
        if (screen.find("String Not Found") != std::string::npos) return true;
        found = HeaderNumber(screen, "Message");
        return found >= 2 && screen.find("Search for") == std::string::npos &&
               screen.find(author) != std::string::npos;
      },
      "the search for " + author));
  if (found >= 2) read.insert(HeaderNumber(terminal().LastScreen(), "MESS:"));
  ASSERT_TRUE(terminal().Press("F3"));
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) {
        if (screen.find("String Not Found") != std::string::npos) return true;
        const int position = HeaderNumber(screen, "Message");
        return position > found && screen.find("Searching") == std::string::npos &&
               screen.find(author) != std::string::npos;
      },
      "F3 going on with the search"));
  if (terminal().LastScreen().find("String Not Found") == std::string::npos) {
    read.insert(HeaderNumber(terminal().LastScreen(), "MESS:"));
  }
  ASSERT_TRUE(terminal().WaitUntil(
      [](const std::string& screen) {
        return screen.find("String Not Found") == std::string::npos &&
               screen.find("Searching") == std::string::npos &&
               screen.find("FROM:") != std::string::npos;
      },
      "a message in the reader after the search"));

  // "P", a file name typed over the blank entry of the destinations, Enter.
  const std::string shownFrom = ColumnsOf(
      [&] {
        std::istringstream lines(terminal().LastScreen());
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        return line;
      }(),
      37, 24);
  const int printedNumber = HeaderNumber(terminal().LastScreen(), "MESS:");
  const fs::path printout = dir_.path() / "printout.txt";
  ASSERT_TRUE(terminal().Press("P"));
  ASSERT_TRUE(terminal().WaitFor({"Print To:", "Reply Include File"}));
  ASSERT_TRUE(terminal().Type(printout.string()));
  ASSERT_TRUE(terminal().Press("Enter"));
  // The note says so for a moment; a key pressed meanwhile would only end the note.
  bool noted = false;
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) {
        const bool shown = screen.find("Message printed") != std::string::npos;
        noted = noted || shown;
        return noted && !shown && screen.find("FROM:") != std::string::npos;
      },
      "the note that the message was printed, and the reader again"));

  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitUntil(
      [](const std::string& screen) {
        return screen.find("FROM:") == std::string::npos && !ListRows(screen).empty();
      },
      "the list again, from the message read last"));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New)"}));
  const int left = 10 - static_cast<int>(read.size());
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) { return NumberAfter(screen, "Linux") == left; },
      "Linux with " + std::to_string(left) + " new messages"));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"Message Base"}));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());

  std::ifstream in(printout, std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "an escape byte reached the file";
  std::size_t at = 0;
  while (at < printed.size()) {
    auto c = platform::DecodeUtf8(std::string_view(printed).substr(at));
    ASSERT_TRUE(c.has_value()) << "not UTF-8 at byte " << at;
    at += c->length;
  }
  EXPECT_NE(printed.find("Printed via TALVO"), std::string::npos);
  EXPECT_NE(printed.find("From: " + shownFrom), std::string::npos) << printed;
  EXPECT_NE(printed.find("Ref: " + std::to_string(printedNumber)), std::string::npos) << printed;
  EXPECT_NE(printed.find("\u2190["), std::string::npos) << "the colour sequences as glyphs";
}

// "q" reads the packet without importing it: the conference screen shows the packet's
// conferences with their new messages, and Esc goes back to the main menu.
TEST_F(ProgramRunTest, ReadingAPacketWithoutImportShowsItsConferences) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  ASSERT_NO_FATAL_FAILURE(PutPacket({"--messages", "4"}));
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_TRUE(terminal().Press("q"));
  ASSERT_TRUE(terminal().WaitFor({"(New QWK)", "Reading a packet without importing it",
                                  "Conference 2", "Total Messages:     12"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Reading a packet without importing it", {"QWK Packets"}));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
}

// A packet of today's shape read with "q": the first message of Main Board was written in
// UTF-8, with a subject longer than its place. The reader shows the subject whole (the rest
// in the row below, with the writer's zone) and the text in the PC characters closest to
// its own, so the terminal shows them again as they were written, or close.
TEST_F(ProgramRunTest, APacketOfTodaysShapeShowsWholeSubjectsAndUtf8Texts) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  std::vector<std::string> packet = kNamedConferences;
  packet.insert(packet.end(), {"--modern", "--messages", "4"});
  ASSERT_NO_FATAL_FAILURE(PutPacket(packet));
  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_NO_FATAL_FAILURE(AtMainMenu());
  ASSERT_TRUE(terminal().Press("q"));
  ASSERT_TRUE(terminal().WaitFor({"(New QWK)", "Reading a packet without importing it"}));
  ASSERT_NO_FATAL_FAILURE(ListConference("main", "Main Board", 0));
  ASSERT_NO_FATAL_FAILURE(OrderListBy("m"));
  ASSERT_TRUE(terminal().Press("Home"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(
      terminal().WaitFor({"SUBJ:Caf\u00e9 cr\u00e8me - d\u00e9j\u00e0 vu,", "na\u00efve \"quotes\"",
                          "Zone: -0500", "Gr\u00fc\u00dfe aus K\u00f6ln EUR 5"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Subject", "From"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New QWK)"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
}

// "q" reads a packet that came after an imported one: the picker offers the message file
// left in the work directory and both packets, and the newer packet, the second entry, is
// read. Its list of Linux in Message Number order ends with the two messages the base
// lacks; "A" on the last one saves it to the base as archived, and its mark says so. Back
// in the base, the conference screen counts it, and the base holds it, archived.
TEST_F(ProgramRunTest, SavingAMessageFromAPacketListPutsItIntoTheBase) {
  // No mail to the user: reading a packet copies that into the base by itself.
  std::vector<std::string> packet = kNamedConferences;
  packet.insert(packet.end(), {"--to-user", "0"});
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(10, packet));
  packet.insert(packet.end(), {"--messages", "12"});
  ASSERT_NO_FATAL_FAILURE(PutPacket(packet));

  ASSERT_TRUE(terminal().Press("q"));
  ASSERT_TRUE(terminal().WaitFor({"Select Packet:", "MESSAGES.DAT"}));
  ASSERT_TRUE(terminal().Press("Down"));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor(
      {"(New QWK)", "Reading a packet without importing it", "Total Messages:     36"}));
  ASSERT_NO_FATAL_FAILURE(ListConference("linux", "Linux", 1));
  ASSERT_NO_FATAL_FAILURE(OrderListBy("m"));
  const std::vector<int> inNumberOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(terminal().WaitUntil(
      [&](const std::string& screen) { return NumbersOf(ListRows(screen)) == inNumberOrder; },
      "the twelve messages of Linux in number order"));

  ASSERT_TRUE(terminal().Press("End"));
  ASSERT_TRUE(terminal().Press("A"));
  ASSERT_TRUE(terminal().WaitFor({"Message saved in the base as archived"}));
  ASSERT_TRUE(terminal().WaitUntil(
      [](const std::string& screen) {
        const std::vector<ListRow> rows = ListRows(screen);
        return screen.find("Message saved") == std::string::npos && rows.size() == 12 &&
               rows.back().mark == "\u221e" && rows[10].mark == "\u00bb";
      },
      "message 12 marked as kept, message 11 still new"));

  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(New QWK)"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"Message Base", "QWK Packets"}));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "(All)", "Retro"}));
  const std::string screen = terminal().LastScreen();
  EXPECT_EQ(NumberAfter(screen, "Linux"), 11) << screen;
  EXPECT_EQ(NumberAfter(screen, "Retro"), 10) << screen;
  EXPECT_EQ(NumberAfter(screen, "Total Messages:"), 31) << screen;
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"Message Base"}));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());

  const auto stored = ReadMessages(tables_);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored->size(), 31u);
  const auto saved = stored->find({1, 12});
  ASSERT_NE(saved, stored->end());
  EXPECT_EQ(saved->second, (std::pair<char, int>{'O', 0})) << "old and archived";
  EXPECT_EQ(stored->count({1, 11}), 0u);
}

// The parting box stays on the terminal after the program ended: the program's own
// screen is gone, the box is left on the normal screen for the user to see.
TEST_F(ProgramRunTest, PartingBoxStaysOnTheTerminalAfterLeavingWithX) {
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(3));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  const std::string screen = terminal().Screen();
  EXPECT_NE(screen.find("Thanks for using TALVO. Goodbye"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("QWK Packets"), std::string::npos) << screen;
}

// ---- Errors reach the user and cron ---------------------------------------------------

// A tables file that cannot be opened at all (a directory stands in its place), or one cut
// to 0 bytes: the report stays until a key is pressed, and only then does the main menu
// come, without the message base. The file of 0 bytes is left as it was found.
TEST_F(ProgramRunTest, ErrorReportOfABrokenBaseStaysUntilAKeyIsPressed) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  ASSERT_NO_FATAL_FAILURE(MakeBaseInBatch());
  const struct {
    const char* breakage;
    void (*breakIt)(const fs::path& tables);
    const char* report;
  } cases[] = {
      {"a directory",
       [](const fs::path& tables) {
         fs::remove_all(tables);
         fs::create_directory(tables);
       },
       "Message base error.. Error Number:  75"},
      {"0 bytes",
       [](const fs::path& tables) {
         fs::remove_all(tables);
         std::ofstream(tables, std::ios::binary).flush();
       },
       "Message base error.. Error Number:  82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("tables file: ") + c.breakage);
    c.breakIt(tables_);
    ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
    ASSERT_TRUE(terminal().WaitFor({c.report, "Press any key to continue."}));
    EXPECT_EQ(terminal().LastScreen().find("QWK Packets"), std::string::npos)
        << terminal().LastScreen();
    ASSERT_TRUE(terminal().Press("Space"));
    ASSERT_NO_FATAL_FAILURE(AtMainMenu());
    EXPECT_EQ(terminal().LastScreen().find("Message base error"), std::string::npos);
    EXPECT_EQ(terminal().LastScreen().find("Message Base"), std::string::npos);
    ASSERT_TRUE(terminal().Press("x"));
    ExpectExitCodeZero();
  }
  EXPECT_EQ(fs::file_size(tables_), 0u);
}

// A batch import on a terminal, on tables the repair program cannot cure: nothing waits
// for a key, the run ends with the exit code of a failed base, and the batch log says why
// in one line. No import was tried.
TEST_F(ProgramRunTest, BatchImportOnABrokenBaseEndsWithExitCodeOneAndTheReasonInTheLog) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemoHome());
  ASSERT_NO_FATAL_FAILURE(PutPacket({"--messages", "3"}));
  ASSERT_NO_FATAL_FAILURE(MakeBaseInBatch());
  std::ofstream(tables_, std::ios::binary | std::ios::trunc) << std::string(8192, '\xa5');

  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain, {"/X", "/I:" + std::string(kBoard)}));
  ASSERT_NO_FATAL_FAILURE(ExpectExitCode(1));
  const std::vector<std::string> lines = BatchLogLines();
  ASSERT_FALSE(lines.empty()) << terminal().LastScreen();
  // What the repair program said of each attempt comes before the report.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("isamrepr: ", 0), 0u) << lines[i];
  }
  EXPECT_EQ(lines.back(), "Message base error.. Error Number:  88 (" + tables_.string() +
                              " is still damaged after 3 repairs)");
  EXPECT_TRUE(fs::exists(mail_ / (std::string(kBoard) + ".QWK")));
}

// A batch import as cron runs it, without a terminal: when all goes well nothing at all is
// printed (cron would mail it), the exit code is 0 and the counts are in the batch log.
TEST_F(ProgramRunTest, BatchImportWithoutATerminalPrintsNothingWhenAllGoesWell) {
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(3));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  ASSERT_NO_FATAL_FAILURE(PutPacket({"--messages", "5"}));

  const ToolRun run = RunTool(kProgram, {kProgram, "/X", "/I:" + std::string(kBoard)},
                              ProgramEnvironment(TextStore::Plain));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  const std::vector<std::string> lines = BatchLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(NumberAfter(lines.front(), "Records Read:"), 15) << lines.front();
}

// ---- Repair at start-up -----------------------------------------------------------------

// Pages in the middle of the tables file overwritten after a run that did not end (it
// leaves the marker of its opening beside the tables, as a killed run does): the next
// start checks the file, runs the repair program, which keeps the damaged file as ".BAD"
// and rebuilds the tables from what is readable, and goes on to the main menu with the
// base usable.
TEST_F(ProgramRunTest, DamagedTablesAreRepairedAtStartUp) {
  constexpr int kMessages = 3000;
  ASSERT_NO_FATAL_FAILURE(StartWithImportedPacket(kMessages / 3));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());
  const fs::path marker = tables_.string() + std::string(platform::kOpenMarkerSuffix);
  EXPECT_FALSE(fs::exists(marker)) << "a clean end leaves no marker";
  std::ofstream{marker};

  const std::uintmax_t pages = fs::file_size(tables_) / 4096;
  ASSERT_GT(pages, 50u) << "too small a file to damage in the middle";
  DamagePages(tables_, pages / 2, 2);
  {
    const auto damaged = OpenTables(tables_);
    ASSERT_FALSE(damaged.ok()) << "the damage went unnoticed";
    ASSERT_EQ(damaged.error().code, platform::kStoreNeedsRepair) << damaged.error().message;
  }

  ASSERT_NO_FATAL_FAILURE(StartProgram(TextStore::Plain));
  ASSERT_TRUE(terminal().WaitFor({"QWK Packets", "Message Base", "Other"}));
  ASSERT_NO_FATAL_FAILURE(LeaveWithX());

  EXPECT_TRUE(fs::is_regular_file(mail_ / "MAILFILE.HDR.BAD"));
  const auto master = ReadMaster(tables_);
  ASSERT_TRUE(master.ok()) << "still damaged: " << master.error().message;
  EXPECT_EQ(master->bbsname, kBoard);
  const auto states = ReadMessageStates(tables_);
  ASSERT_TRUE(states.ok()) << states.error().message;
  // Two pages hold no more than a few dozen records each; the rest must be saved.
  EXPECT_LE(CountOf(*states), kMessages);
  EXPECT_GE(CountOf(*states), kMessages * 9 / 10);
}

}  // namespace
}  // namespace talvo::e2e
