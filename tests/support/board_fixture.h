// A board in a temporary directory of a test's own: the settings' directories, the
// headless console with the shipped strings file, an empty base with its user and
// conferences, the contexts the operations on the base and the importers take, readers
// that take the base and a packet apart again, and zipped packets in the packet directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "config/shell.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/import_context.h"
#include "import/import_packet.h"
#include "import/qwk_format.h"
#include "packet_generator/packet_writer.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "platform/table_store.h"
#include "support/ui_fixture.h"

namespace talvo::test {

// A message as the base holds it, keyed by (conference, number).
using MessageKey = std::pair<int, std::int32_t>;

// Every record of a table, read through a cursor of its own.
template <class T>
std::vector<T> AllRecords(platform::TablesFile& tables, std::string_view table) {
  std::vector<T> out;
  auto cursor = tables.OpenTable(table);
  EXPECT_TRUE(cursor.ok());
  if (!cursor.ok()) return out;
  EXPECT_TRUE(cursor->MoveFirst().ok());
  while (!cursor->Eof()) {
    auto record = T::FromRecord(*cursor->Retrieve());
    EXPECT_TRUE(record.ok());
    if (record.ok()) out.push_back(*record);
    EXPECT_TRUE(cursor->MoveNext().ok());
  }
  return out;
}

// The whole fields of a staging base, each record as WholeHdr would hold it.
inline std::vector<base::WholeHdrRecord> StagedWholeRecords(platform::TablesFile& tables) {
  std::vector<base::WholeHdrRecord> out;
  auto cursor = tables.OpenTable(base::kQWKWholeHdr);
  EXPECT_TRUE(cursor.ok());
  if (!cursor.ok()) return out;
  EXPECT_TRUE(cursor->MoveFirst().ok());
  while (!cursor->Eof()) {
    auto record = base::RecordOfStagedRow(*cursor->Retrieve());
    EXPECT_TRUE(record.ok());
    if (record.ok()) out.push_back(*record);
    EXPECT_TRUE(cursor->MoveNext().ok());
  }
  return out;
}

// Fills pages of a tables file with a byte no page starts with, as damage on the disk
// would leave them.
inline void DamagePages(const std::string& path, std::uintmax_t first, std::uintmax_t count) {
  constexpr std::uintmax_t kPage = 4096;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(first * kPage));
  const std::string garbage(count * kPage, '\xa5');
  f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Where the program of a board has its home: the board's own directory, beside the
// strings file, or the build's, where the shipped helper programs (the repair program,
// the unarchiver) are found by their bare names.
enum class Home { Board, Build };

// Whether the settings' directories are there from the start, as the configuration form
// leaves them, or left for the code under test to make.
enum class Directories { Made, Left };

// What becomes of a command the program gives to the shell. Either way it is recorded.
enum class Shell {
  Run,          // run through the program's shell, in the settings' directories
  RecordedOnly  // not run
};

// How a TestBoard starts; the defaults suit an import.
struct BoardOptions {
  // The command line of the run: with "/X" it runs unattended, its batch log in the
  // board's directory.
  std::string commandLine = "";
  Home home = Home::Board;
  Directories directories = Directories::Made;
  Shell shell = Shell::Run;
  // How many key waits the headless console answers with Esc once the test's keys have
  // run out before it ends the run; 0 answers them for ever, as a run without a terminal.
  int keyWaits = 20;
};

// A board in a directory of the test's own with the parts of the program that the
// operations on the base, the importers and the packet commands reach: the headless
// console, the strings file, the Ui, the run state, the settings and the base, and the
// context they are reached through. The settings name the directories base/, text/,
// work/, packets/ and reply/ under the board's directory, the base TESTBASE, the board
// TALVOBBS and the shipped unarchiver; a test changes whatever else it needs in them.
class TestBoard {
 public:
  explicit TestBoard(std::string_view prefix, BoardOptions options = {})
      : temp_(prefix), console_(options.keyWaits), shell_(options.shell) {
    const std::string dir = temp_.Dir();
    const std::string buildHome = std::string(TALVO_HOME_BUILD_DIR) + "/";
    std::filesystem::copy_file(BuiltStringsFile(), temp_.path() / "KZVSTRNG.DAT");
    run_.HomeDir = options.home == Home::Build ? buildHome : dir;
    settings_.BaseDir = dir + "base/";
    settings_.TextDir = dir + "text/";
    settings_.WorkDir = dir + "work/";
    settings_.ReplyDir = dir + "reply/";
    settings_.PacketDir = dir + "packets/";
    settings_.BaseName = "TESTBASE";
    settings_.BoardName = "TALVOBBS";
    settings_.BoardPrefix = "TALVO";
    settings_.DefaultExpiryDays = 30;
    settings_.DefaultSplitLines = 150;
    settings_.UnarchiveCommand = "/NS " + buildHome + "pkunzip -o";
    if (options.directories == Directories::Made) {
      for (const std::string* d : {&settings_.BaseDir, &settings_.TextDir, &settings_.WorkDir,
                                   &settings_.ReplyDir, &settings_.PacketDir}) {
        std::filesystem::create_directories(*d);
      }
    }
    CommandLine(options.commandLine);
    importCtx_.runShell = [this](std::string_view label, std::string_view command, int mode) {
      commands_.emplace_back(command);
      if (shell_ == Shell::Run) RealShell(label, command, mode);
    };
  }
  TestBoard(const TestBoard&) = delete;
  TestBoard& operator=(const TestBoard&) = delete;

  // The run as started with this command line; the strings file is opened again for it,
  // as the program opens it at the start.
  void CommandLine(std::string line) {
    run_.CommandLine = std::move(line);
    run_.BatchMode = run_.HasOption("/X");
    EXPECT_TRUE(files_.OpenStringsFile(run_.CommandLine, temp_.Dir()).ok());
  }

  // The files of a new, empty base, as the first run creates them, left closed.
  void CreateBaseFiles(core::TextForm form) {
    ASSERT_TRUE(base::CreateBaseFiles(base::FilesOf(settings_), form).ok());
  }

  // An empty base, opened, whose user is "John Doe", with the personal-mail and replies
  // conferences and the board conferences given (RECTYPE 2, STATUS " ").
  void CreateBase(core::TextForm form, const std::vector<int>& conferences) {
    ASSERT_NO_FATAL_FAILURE(CreateBaseFiles(form));
    Open();
    auto master = base_.tables->OpenTable(base::kMasterRec);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(master->MoveFirst().ok());
    auto record = base::MasterRecord::FromRecord(*master->Retrieve());
    ASSERT_TRUE(record.ok());
    record->USERNAME = "John Doe";
    record->BBSNAME = settings_.BoardName;
    record->NOCONFS = static_cast<std::int32_t>(conferences.size()) + 2;
    ASSERT_TRUE(master->Update(record->ToRecord()).ok());
    base_.master = *record;
    base_.names = base::NamesFromUserName(record->USERNAME);
    auto conf = base_.tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    for (const auto& [number, name] :
         std::vector<std::pair<int, std::string>>{{base::kPersonalMailConference, "Personal Mail"},
                                                  {base::kRepliesConference, "Replies"}}) {
      base::ConfHdrRecord c;
      c.RECTYPE = base::kKeptConference + base::kUsedOffset;
      c.CONFNO = static_cast<std::int16_t>(number);
      c.CONFNAME = name;
      ASSERT_TRUE(conf->Insert(c.ToRecord()).ok());
    }
    for (int number : conferences) {
      base::ConfHdrRecord c;
      c.RECTYPE = base::kBoardConference;
      c.CONFNO = static_cast<std::int16_t>(number);
      c.CONFNAME = "Conf " + std::to_string(number);
      ASSERT_TRUE(conf->Insert(c.ToRecord()).ok());
    }
    ASSERT_TRUE(base_.tables->Checkpoint().ok());
  }

  // Opens the tables file and ConfHdr as the base's opening leaves them (indexes an
  // interrupted import dropped are built again), without the checks and repairs of the
  // program's own opening.
  void Open() {
    base_.Close();
    auto tables = base::OpenBaseTables(base::FilesOf(settings_).tables, platform::OpenCheck::None);
    ASSERT_TRUE(tables.ok()) << tables.error().message;
    base_.tables = std::move(*tables);
    auto conf = base_.tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    base_.confHdr = std::move(*conf);
  }

  // The shell the program uses: the command interpreter in the settings' directories.
  // A test that puts its own shell into ctx() can still hand commands on to it.
  void RealShell(std::string_view label, std::string_view command, int mode) {
    const config::ShellContext context{run_.HomeDir, settings_.Options, settings_.WorkDir,
                                       settings_.TextDir, settings_.BaseDir};
    std::string text(command);
    (void)config::RunShell(ui_, context, label, text, mode);
  }

  // Every record of a table of the open base.
  template <class T>
  std::vector<T> All(std::string_view table) {
    return AllRecords<T>(*base_.tables, table);
  }

  std::map<int, base::ConfHdrRecord> Conferences() {
    std::map<int, base::ConfHdrRecord> out;
    for (auto& c : All<base::ConfHdrRecord>(base::kConfHdr)) out[c.CONFNO] = c;
    return out;
  }

  std::string MessagesPath() const { return settings_.WorkDir + "MESSAGES.DAT"; }
  // The commands given to the shell, in order.
  const std::vector<std::string>& commands() const { return commands_; }

  base::BaseContext& ctx() { return importCtx_; }
  import::ImportContext& importCtx(){return importCtx_;
} import::ConferenceList& conferenceList() {
  return conferences_;
}
core::CoreFiles& files() {
  return files_;
}
core::Ui& ui() {
  return ui_;
}
platform::HeadlessConsole& console() {
  return console_;
}
platform::Screen& screen() {
  return console_.screen();
}
const platform::Screen& screen() const {
  return console_.screen();
}
platform::TunePlayer& tunes() {
  return tunes_;
}
config::Settings& settings() {
  return settings_;
}
const config::Settings& settings() const {
  return settings_;
}
base::MessageBase& messageBase() {
  return base_;
}
core::RunState& run() {
  return run_;
}
core::FixedWallClock& clock() {
  return clock_;
}
const TempDir& temp() const {
  return temp_;
}

private:
TempDir temp_;
platform::HeadlessConsole console_;
platform::TunePlayer tunes_{console_, platform::SoundMode::Silent};
core::CoreFiles files_{console_.screen()};
core::Ui ui_{
    console_,           tunes_, files_.strings(), core::Palette::Colour(), core::DialogState{},
    core::HelpHandler{}};
core::RunState run_;
config::Settings settings_;
base::MessageBase base_;
import::ConferenceList conferences_;
Shell shell_;
std::vector<std::string> commands_;
core::FixedWallClock clock_{kFixedNow};
import::ImportContext importCtx_{{ui_, files_, run_, settings_, base_, clock_, {}, {}},
                                 conferences_};
};  // namespace talvo::test

// One message of a packet as the import should see it.
struct PacketMessage {
  import::MessageHeader header;
  std::string text;  // the text blocks as sent
};

// The messages with text of a message file in file order (headers of block count 1 and
// below left out), read with the scan the importer uses.
inline std::vector<PacketMessage> PacketMessages(const std::string& path) {
  std::vector<PacketMessage> out;
  auto file = import::FileSource::Open(path);
  EXPECT_TRUE(file.ok());
  if (!file.ok()) return out;
  import::MessageScan scan(**file);
  while (auto m = scan.Next()) {
    if (m->textLength <= 0) continue;
    auto text = import::ReadMessageText(**file, *m, 0, static_cast<std::size_t>(m->textLength));
    EXPECT_TRUE(text.ok());
    out.push_back({m->header, text.ok() ? *text : ""});
  }
  return out;
}

// The first message of each (conference, number) of a packet: what the base should hold.
inline std::map<MessageKey, PacketMessage> ExpectedMessages(const std::vector<PacketMessage>& all,
                                                            const std::set<int>& excluded = {}) {
  std::map<MessageKey, PacketMessage> out;
  for (const auto& m : all) {
    const int conference = import::HeaderConference(m.header);
    if (excluded.count(conference)) continue;
    out.emplace(MessageKey{conference, m.header.number}, m);
  }
  return out;
}

// Writes a packet into gen and zips it into the packet directory under name, as a
// download leaves it.
inline import::PacketSummary ZipPacketInto(const std::string& gen, const std::string& packetDir,
                                           const std::string& name,
                                           const import::PacketOptions& options) {
  auto summary = import::WritePacket(options, gen);
  EXPECT_TRUE(summary.ok());
  auto zip = import::ZipPacket(gen, options.boardId);
  EXPECT_TRUE(zip.ok());
  if (zip.ok()) std::filesystem::rename(*zip, packetDir + name);
  return summary.ok() ? *summary : import::PacketSummary{};
}

}  // namespace talvo::test
