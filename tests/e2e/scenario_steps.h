// Steps and readings that more than one end-to-end scenario takes: the import at the
// start, reading a conference, a reply with "R", the tables and screens read back, and
// MultiMail opening a board's packet with the program's upload packet beside it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::e2e {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A message of MainHdr as the tests compare it.
struct StoredMessage {
  int cnum = 0;
  int mnum = 0;
  std::string status;
  std::string status2;
  std::string to;
  std::string from;
  std::string subject;
  int expdate = 0;
  int mptr = 0;
};

inline Result<std::vector<StoredMessage>> ReadMessages(const std::filesystem::path& path) {
  auto tables = platform::TablesFile::Open(path.string(), {}, platform::OpenCheck::Quick);
  if (!tables) return tables.error();
  auto messages = tables->OpenTable(
      "MainHdr", {"CNUM", "MNUM", "STATUS", "STATUS2", "MTO", "MFROM", "MSUBJ", "EXPDATE", "MPTR"});
  if (!messages) return messages.error();
  std::vector<StoredMessage> out;
  if (Status s = messages->MoveFirst(); !s) return s.error();
  while (!messages->Eof()) {
    auto r = messages->Retrieve();
    if (!r) return r.error();
    out.push_back({r->Int(0), r->Int(1), r->Text(2), r->Text(3), Trimmed(r->Text(4)),
                   Trimmed(r->Text(5)), Trimmed(r->Text(6)), r->Int(7), r->Int(8)});
    if (Status s = messages->MoveNext(); !s) return s.error();
  }
  return out;
}

// The text of a line of the screen between two columns (counted from 1), for the
// header fields of the reader; the screen is UTF-8, one character a cell.
inline std::string ScreenField(const std::string& screen, int row, int first, int width) {
  std::istringstream lines(screen);
  std::string line;
  for (int r = 0; r < row && std::getline(lines, line); ++r) {
  }
  std::string out;
  int column = 1;
  for (std::size_t i = 0; i < line.size() && column < first + width; ++column) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (column >= first) out += line.substr(i, length);
    i += length;
  }
  return Trimmed(out);
}

inline int NumberAfter(const std::string& screen, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex(label + " *(-?[0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

// A demo home: the program's shipped files and the demo configuration, with a zipped
// packet of board (three messages in each of the named conferences, names separated by
// commas, and what the further options of the packet generator ask for) made in made and
// waiting in the home's mail directory.
inline void LayOutDemoHome(const std::filesystem::path& home, const std::filesystem::path& made,
                           const std::string& board, const std::string& names,
                           const std::vector<std::string>& options = {}) {
  namespace fs = std::filesystem;
  const std::string mkdemo = TALVO_E2E_MKDEMO;
  const std::string mkpacket = TALVO_E2E_MKPACKET;
  fs::create_directories(home);
  for (const fs::directory_entry& entry : fs::directory_iterator(TALVO_E2E_HOME_BUILD_DIR)) {
    if (!entry.is_regular_file() || entry.path().filename() == "talvo") continue;
    fs::copy_file(entry.path(), home / entry.path().filename());
  }
  const ToolRun demo = RunTool(mkdemo, {mkdemo, home.string()}, {});
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  std::vector<std::string> arguments = {mkpacket,     "--zip", "--board", board,
                                        "--messages", "3",     "--names", names};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(made.string());
  const ToolRun packet = RunTool(mkpacket, arguments, {});
  ASSERT_EQ(packet.exitCode, 0) << packet.output;
  fs::copy_file(made / (board + ".QWK"), home / "Mail" / (board + ".QWK"));
}

// Where the editor script notes each of its runs, one line a run, so that a scenario
// knows when the editor has been and gone.
inline std::filesystem::path EditorRuns(const std::filesystem::path& editor) {
  return editor.string() + ".runs";
}

inline std::size_t EditorRunCount(const std::filesystem::path& editor) {
  const std::string runs = ReadAll(EditorRuns(editor));
  return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
}

// The user's editor: a script that appends the line to every file it is given, and then
// notes its run.
inline void WriteEditorScript(const std::filesystem::path& path, std::string_view line) {
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for file in \"$@\"; do printf '%s\\n' '" << line
                      << "' >> \"$file\"; done\n"
                      << "echo run >> '" << EditorRuns(path).string() << "'\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Our environment for the program with its home, the plain reply store, and the editor
// script as the user's own editor ($VISUAL); none of our own settings reach it.
inline std::vector<std::string> EditingEnvironment(const std::filesystem::path& home,
                                                   const std::filesystem::path& editor) {
  std::vector<std::string> env = platform::CurrentEnvironment();
  std::erase_if(env, [](const std::string& entry) {
    return entry.starts_with("TALVO_") || entry.starts_with("VISUAL=") ||
           entry.starts_with("EDITOR=");
  });
  env.push_back("TALVO_HOME=" + home.string());
  env.emplace_back("TALVO_TEXT_STORE=plain");
  env.push_back("VISUAL=" + editor.string());
  return env;
}

// On the main menu: "i" unpacks and imports the packet waiting in the mail directory,
// and the main menu is back once the summary is taken away.
inline void ImportFromMainMenu(TmuxTerminal& terminal) {
  ASSERT_TRUE(terminal.WaitFor({"QWK Packets", "Other"}));
  ASSERT_TRUE(terminal.Press("i"));
  ASSERT_TRUE(terminal.WaitFor({"Unpack and import a packet? (y/N)"}));
  ASSERT_TRUE(terminal.Press("y"));
  ASSERT_TRUE(terminal.WaitFor({"Import finished", "Hit a key to continue"}));
  ASSERT_TRUE(terminal.Press("Space"));
  ASSERT_TRUE(terminal.WaitForGone("Import finished", {"Message Base", "QWK Packets"}));
}

// On the conference screen: the typed name puts the highlight on the conference, Enter
// lists it, Enter reads its first message.
inline void ReadConference(TmuxTerminal& terminal, std::string_view typed, const std::string& name,
                           int number) {
  ASSERT_TRUE(terminal.Type(typed));
  ASSERT_TRUE(terminal.WaitFor({"Name: " + name}));
  ASSERT_TRUE(terminal.Press("Enter"));
  const std::string tag = "\u2502" + std::to_string(number) + "-" + name + "\u2502";
  ASSERT_TRUE(terminal.WaitForGone("Choose a conference with", {tag}));
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.WaitFor({"FROM:", "SUBJ:", "MESS:"}));
}

// "R" in the reader with the editor script as the user's editor. The header form shows
// before the editor and after it, the same both times; each time it shows it is left with
// Enter, until the reader shows what the stored reply gives it. Which form is on the
// screen is told by the editor's runs: an Enter typed while the editor runs would be lost.
// The keys pressed are added to *keys when it is given.
inline void ReplyWithR(TmuxTerminal& terminal, const std::filesystem::path& editor,
                       const std::function<bool(const std::string&)>& stored, std::string_view what,
                       int* keys = nullptr) {
  const auto press = [&terminal, keys](std::string_view key) {
    if (keys != nullptr) ++*keys;
    return terminal.Press(key);
  };
  const std::size_t runs = EditorRunCount(editor);
  const auto edited = [&] { return EditorRunCount(editor) > runs; };
  const auto form = [](const std::string& screen) {
    return screen.find("Message Header") != std::string::npos;
  };
  ASSERT_TRUE(press("R"));
  ASSERT_TRUE(terminal.WaitUntil(
      [&](const std::string& screen) { return form(screen) || stored(screen) || edited(); },
      std::string("the header form, the editor or ") + std::string(what)));
  if (!edited() && !stored(terminal.LastScreen())) {
    ASSERT_TRUE(press("Enter"));
  }
  ASSERT_TRUE(terminal.WaitUntil(
      [&](const std::string& screen) { return edited() && (form(screen) || stored(screen)); },
      std::string("the editor run, then the header form or ") + std::string(what)));
  if (!stored(terminal.LastScreen())) {
    ASSERT_TRUE(press("Enter"));
  }
  ASSERT_TRUE(terminal.WaitUntil(stored, what));
}

// The message a scenario answered, as the reader showed it.
struct AnsweredMessage {
  int number = 0;
  std::string author;
  std::string subject;
};

// On the main menu after an import: Enter opens the conference screen, the first message
// of Linux is read and answered with "R" through the editor script, and the reader marks
// it "Replied To".
inline void AnswerFirstLinuxMessage(TmuxTerminal& terminal, const std::filesystem::path& editor,
                                    AnsweredMessage& answered) {
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.WaitFor({"Choose a conference with", "(All)", "Linux"}));
  ASSERT_NO_FATAL_FAILURE(ReadConference(terminal, "linux", "Linux", 1));
  const std::string shown = terminal.LastScreen();
  answered.number = NumberAfter(shown, "MESS:");
  answered.author = ScreenField(shown, 2, 37, 24);
  answered.subject = ScreenField(shown, 3, 6, 25);
  ASSERT_GT(answered.number, 0) << shown;
  ASSERT_FALSE(answered.author.empty()) << shown;
  ASSERT_NO_FATAL_FAILURE(ReplyWithR(
      terminal, editor,
      [](const std::string& screen) { return screen.find("Replied To") != std::string::npos; },
      "the message marked \"Replied To\""));
}

// One reply as MultiMail lists it: addressee, subject and the name of its area.
struct ListedReply {
  std::string to;
  std::string subject;
  std::string area;
};

// MultiMail (mm), with its home in dir, opens the board's download packet with the
// upload packet in its reply directory; the list of "Letters written by you" must show
// every expected reply in its area. It runs in a tmux terminal on a private socket.
inline void ExpectMultiMailFiles(const std::string& mm, const std::string& tmux,
                                 const std::filesystem::path& dir,
                                 const std::filesystem::path& downloadPacket,
                                 const std::filesystem::path& uploadPacket,
                                 const std::vector<ListedReply>& expected) {
  namespace fs = std::filesystem;
  const fs::path mmHome = dir / "mm";
  fs::create_directories(mmHome / "reply");
  fs::create_directories(mmHome / "save");
  // It looks for the board id in lower case with ".rep" beside the packet's name.
  std::string name = downloadPacket.stem().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  fs::copy_file(uploadPacket, mmHome / "reply" / (name + ".rep"));
  const std::string home = mmHome.string();
  std::ofstream(mmHome / ".mmailrc", std::ios::binary)
      << "Version: 0.52\nUserName: JOHN DOE\nmmHomeDir: " + home + "\nTempDir: " + home +
             "\nPacketDir: " + downloadPacket.parent_path().string() + "\nReplyDir: " + home +
             "/reply\nSaveDir: " + home + "/save\nAddressBook: " + home +
             "/addressbook\nTaglineFile: " + home + "/taglines\nColorFile: " + home +
             "/colors\neditor: true\nzipUncompressCommand: unzip -joLq\n"
             "zipCompressCommand: zip -jkq\nUseColors: No\nMouse: No\nExpertMode: No\n"
             "UseTaglines: No\nBeepOnPers: No\nIgnoreNDX: No\n";
  std::vector<std::string> env = platform::CurrentEnvironment();
  env.push_back("MMAIL=" + home);
  // Its terminal keeps its files in a directory of its own, apart from any other.
  TmuxTerminal terminal(tmux, mmHome);
  ASSERT_TRUE(terminal.Start(mm, {mm, downloadPacket.string()}, env));
  ASSERT_TRUE(terminal.WaitUntil(
      [](const std::string& screen) {
        return screen.find("Area#") != std::string::npos ||
               screen.find("Existing replies found") != std::string::npos;
      },
      "the area list, or the question about the replies found"));
  // Replies found beside the packet are kept ("Save").
  if (terminal.LastScreen().find("Existing replies found") != std::string::npos) {
    ASSERT_TRUE(terminal.Press("Enter"));
    ASSERT_TRUE(terminal.WaitFor({"Area#"}));
  }
  ASSERT_TRUE(terminal.WaitFor({"Letters written by you"}));
  ASSERT_TRUE(terminal.Press("Home"));
  ASSERT_TRUE(terminal.Press("Enter"));
  ASSERT_TRUE(terminal.WaitFor({"Msg#", "Subject", "Area"}));
  std::vector<std::string> rows;
  std::istringstream lines(terminal.LastScreen());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  for (const ListedReply& reply : expected) {
    const bool shown = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
      const auto to = row.find(" " + reply.to + " ");
      const auto subject = row.find(" " + reply.subject + " ");
      const auto area = row.find(" " + reply.area);
      return to != std::string::npos && subject != std::string::npos && area != std::string::npos &&
             to < subject && subject < area;
    });
    EXPECT_TRUE(shown) << reply.to << " / " << reply.subject << " / " << reply.area << " in\n"
                       << terminal.LastScreen();
  }
}

}  // namespace talvo::e2e
