// A board in a temporary directory of a test's own: the settings' directories, the
// headless console with the shipped strings file, an empty base with its user and
// conferences, the contexts the operations on the base and the importers take, and
// readers that take the base and a packet apart again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "config/settings.h"
#include "config/shell.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/import_context.h"
#include "import/import_packet.h"
#include "import/packet_writer.h"
#include "import/qwk_format.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "platform/table_store.h"
#include "support/ui_fixture.h"

namespace talvo::test {

// A message as the base holds it, keyed by (conference, number).
using MessageKey = std::pair<int, std::int32_t>;

// The parts of a program an operation on the base or an importer reaches, over a base in
// a directory of its own.
class TestBoard {
 public:
  explicit TestBoard(std::string_view prefix, std::string commandLine = "")
      : temp_(prefix), console_(0) {
    run_.CommandLine = std::move(commandLine);
    const std::string dir = temp_.Dir();
    std::filesystem::copy_file(BuiltStringsFile(), temp_.path() / "KZVSTRNG.DAT");
    (void)files_.OpenStringsFile(run_.CommandLine, dir);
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
    for (const std::string* d : {&settings_.BaseDir, &settings_.TextDir, &settings_.WorkDir,
                                 &settings_.ReplyDir, &settings_.PacketDir}) {
      std::filesystem::create_directories(*d);
    }
  }

  // An empty base whose user is "John Doe", with the personal-mail and replies
  // conferences and the board conferences given (RECTYPE 2, STATUS " ").
  void CreateBase(core::TextForm form, const std::vector<int>& conferences) {
    ASSERT_TRUE(base::CreateBaseFiles(base::FilesOf(settings_), form).ok());
    Open();
    auto master = base_.tables->OpenTable(base::kMasterRec);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(master->MoveFirst().ok());
    auto record = base::MasterRecord::FromRecord(*master->Retrieve());
    ASSERT_TRUE(record.ok());
    record->USERNAME = "John Doe";
    record->BBSNAME = "TALVOBBS";
    record->NOCONFS = static_cast<std::int32_t>(conferences.size()) + 2;
    ASSERT_TRUE(master->Update(record->ToRecord()).ok());
    base_.master = *record;
    base_.names = base::NamesFromUserName(record->USERNAME);
    auto conf = base_.tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    for (const auto& [number, name] : std::vector<std::pair<int, std::string>>{
             {base::kPersonalMailConference, "Personal Mail"}, {base::kRepliesConference, "Replies"}}) {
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

  // Opens the tables file and ConfHdr as the base's opening leaves them.
  void Open() {
    base_.Close();
    auto tables = platform::TablesFile::Open(base::FilesOf(settings_).tables, base::BaseSchema());
    ASSERT_TRUE(tables.ok()) << tables.error().message;
    base_.tables = std::move(*tables);
    auto conf = base_.tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    base_.confHdr = std::move(*conf);
  }

  // Every record of a table, read through a cursor of its own.
  template <class T>
  std::vector<T> All(std::string_view table) {
    std::vector<T> out;
    auto cursor = base_.tables->OpenTable(table);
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

  std::map<int, base::ConfHdrRecord> Conferences() {
    std::map<int, base::ConfHdrRecord> out;
    for (auto& c : All<base::ConfHdrRecord>(base::kConfHdr)) out[c.CONFNO] = c;
    return out;
  }

  std::string MessagesPath() const { return settings_.WorkDir + "MESSAGES.DAT"; }

  base::BaseContext& ctx() { return importCtx_; }
  import::ImportContext& importCtx() { return importCtx_; }
  import::ConferenceList& conferenceList() { return conferences_; }
  core::CoreFiles& files() { return files_; }
  core::Ui& ui() { return ui_; }
  platform::HeadlessConsole& console() { return console_; }
  config::Settings& settings() { return settings_; }
  base::MessageBase& messageBase() { return base_; }
  core::RunState& run() { return run_; }
  core::FixedWallClock& clock() { return clock_; }
  const TempDir& temp() const { return temp_; }

 private:
  TempDir temp_;
  platform::HeadlessConsole console_;
  platform::TunePlayer tunes_{console_, platform::SoundMode::Silent};
  core::CoreFiles files_{console_.screen()};
  core::Ui ui_{console_, tunes_, files_.strings(), core::Palette::Colour(), core::DialogState{},
               core::HelpHandler{}};
  core::RunState run_;
  config::Settings settings_;
  base::MessageBase base_;
  import::ConferenceList conferences_;
  core::FixedWallClock clock_{kFixedNow};
  import::ImportContext importCtx_{{ui_, files_, run_, settings_, base_, clock_, {}, {}},
                                   conferences_};
};

// The parts of the program the importers and the packet commands reach, under the names
// the program gives them, on a console the test brings. Shell commands go through the
// real shell unless the test puts its own runShell in.
struct ProgramParts {
  ProgramParts(platform::Console& console, platform::TunePlayer& tunes)
      : files(console.screen()),
        ui{console, tunes, files.strings(), core::Palette::Colour(), core::DialogState{},
           core::HelpHandler{}} {
    runShell = [this](std::string_view label, std::string_view command, int mode) {
      RealShell(label, command, mode);
    };
  }
  ProgramParts(const ProgramParts&) = delete;
  ProgramParts& operator=(const ProgramParts&) = delete;

  // The shell the program uses: the command interpreter in the settings' directories.
  void RealShell(std::string_view label, std::string_view command, int mode) {
    const config::ShellContext context{run.HomeDir, settings.Options, settings.WorkDir,
                                       settings.TextDir, settings.BaseDir};
    std::string text(command);
    (void)config::RunShell(ui, context, label, text, mode);
  }

  // The context of an import over these parts; shell commands go through runShell.
  import::ImportContext Context() {
    base::BaseContext base{ui, files, run, settings, messageBase, clock, {}, {}};
    base.runShell = [this](std::string_view label, std::string_view command, int mode) {
      if (runShell) runShell(label, command, mode);
    };
    return import::ImportContext{std::move(base), conferences};
  }

  core::CoreFiles files;
  core::Ui ui;
  core::RunState run;
  config::Settings settings;
  base::MessageBase messageBase;
  import::ConferenceList conferences;
  core::FixedWallClock clock{kFixedNow};
  std::function<void(std::string_view label, std::string_view command, int mode)> runShell;
};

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

}  // namespace talvo::test
