// The main menu: three menu boxes, the side-file markers of the current packet, the
// memory line, and a table that sends each key to its function.
#include "app/main_menu.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/program.h"
#include "config/config_file.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "reading/conference_screen.h"

namespace talvo::app {

using namespace core;  // the toolkit, strings and run state the top layer is built on

namespace key = platform::key;

namespace {

// The "»" of the PC character set.
constexpr char kMarker = '\xAF';
constexpr int kMarkerColumn = 9;
constexpr int kPacketsTop = 8;
constexpr int kNoNewAnywhereEntry = 372;  // "g" finds no conference with new messages

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < part.size() && same; ++j) {
      same = LowerAscii(text[i + j]) == LowerAscii(part[j]);
    }
    if (same) return true;
  }
  return false;
}

// The hot key of a menu line as the menu box shows it, in lower case: the d-th character
// when the line ends in the digit d, else the first.
char HotKey(std::string_view line) {
  if (line.empty()) return '\0';
  std::size_t index = 0;
  if (line.back() >= '1' && line.back() <= '9') {
    index = static_cast<std::size_t>(line.back() - '1');
    line.remove_suffix(1);
  }
  return index < line.size() ? LowerAscii(line[index]) : '\0';
}

void PrintTitle(Ui& ui, int row, int col, std::string_view title) {
  ui.screen().SetColor(15, ui.palette.TitleBack);
  PrintClipped(ui.screen(), row, col, title);
}

void DrawMenu(Ui& ui, const std::string& text, int top, int left) {
  ui.dialog.MessageText = text;
  int hotKeyColour = ui.palette.HotKeyFore;
  MenuBox(ui, top, left, ui.palette.AccentFore, ui.palette.BaseBack, 0, 15, hotKeyColour, 0);
}

// The markers stand beside the items of the keys that show the packet's side files, on
// whatever rows the sorted items put them.
void DrawPacketMarkers(Program& program) {
  const RunState& run = program.run;
  Ui& ui = program.ui;
  struct Marker {
    char hotKey;
    bool RunState::*flag;
    int colour;
  };
  static constexpr Marker kMarkers[] = {
      {'l', &RunState::PacketHasNewFiles, 10},  {'f', &RunState::PacketHasNewFiles, 10},
      {'b', &RunState::PacketHasBulletins, 10}, {'s', &RunState::PacketHasServices, 10},
      {'v', &RunState::PacketHasNews, 26},
  };
  const auto& lines = ui.dialog.MenuLines;
  for (const Marker& marker : kMarkers) {
    if (!(run.*marker.flag)) continue;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (HotKey(lines[i]) != marker.hotKey) continue;
      ui.screen().SetColor(marker.colour, ui.palette.BaseBack);
      PrintClipped(ui.screen(), kPacketsTop + 1 + static_cast<int>(i), kMarkerColumn,
                   {&kMarker, 1});
      break;
    }
  }
}

// What a key handler asks of the menu loop.
enum class KeyStep { Redraw, NextKey, Leave };
struct KeyResult {
  KeyStep step = KeyStep::Redraw;
  MenuOutcome outcome;
};
constexpr KeyResult kRedraw{KeyStep::Redraw, {}};
constexpr KeyResult kRefused{KeyStep::NextKey, {}};
KeyResult Leave(MenuExit next, int exitCode = 0) {
  return {KeyStep::Leave, {next, exitCode}};
}
KeyResult Finished(int exitCode) {
  return Leave(MenuExit::Finished, exitCode);
}

KeyResult Help(Program& program, std::string_view) {
  program.ui.help(1, "");
  return kRedraw;
}

KeyResult Shell(Program& program, std::string_view) {
  if (program.services.runShell) program.services.runShell(program, "", "", 0);
  return kRedraw;
}

KeyResult UseOtherConfiguration(Program& program, std::string_view) {
  const std::string name = program.seams.pickConfigFile(program);
  if (name.empty()) return kRedraw;
  program.settings.ConfigFileName = name;
  return Leave(MenuExit::Restart);
}

KeyResult PointerFiles(Program& program, std::string_view) {
  RunState& run = program.run;
  program.seams.extractPointerFiles(program, run.LastPointerPacket);
  run.LastPointerPacket = run.CurrentPacket;
  return kRedraw;
}

// "v", "f", "l", "b", "s": a side file of the packet in the work directory.
KeyResult PacketFile(Program& program, std::string_view pressed) {
  struct SideFile {
    char key;
    std::string_view file;
    std::string RunState::*last;
    bool newFilesList;
  };
  static constexpr SideFile kSideFiles[] = {
      {'v', "BBSNEWS", &RunState::LastNewsPacket, false},
      {'f', "Newfiles.dat", &RunState::LastNewFilesPacket, true},
      {'l', "Newfiles.dat", &RunState::LastFileListPacket, false},
      {'b', "BLT*.*", &RunState::LastBulletinPacket, false},
      {'s', "SERVICES.DAT", &RunState::LastServicesPacket, false},
  };
  RunState& run = program.run;
  for (const SideFile& side : kSideFiles) {
    if (side.key != LowerAscii(pressed.front())) continue;
    const std::string spec = program.settings.WorkDir + std::string(side.file);
    if (side.newFilesList) {
      program.seams.newFilesList(program, spec, run.*side.last);
    } else {
      program.seams.showPacketFile(program, spec, run.*side.last);
    }
    run.*side.last = run.CurrentPacket;
  }
  return kRedraw;
}

KeyResult Import(Program& program, std::string_view) {
  RunState& run = program.run;
  program.seams.importFlow(program, run.LastImportedPacket);
  if (run.LastImportedPacket.empty() || ContainsNoCase(run.CurrentPacket, ".QW")) {
    run.LastImportedPacket = run.CurrentPacket;
  }
  if (run.EndRequested) return Finished(FinishExit(program));
  return Leave(MenuExit::ReopenBase);
}

KeyResult Configure(Program& program, std::string_view) {
  program.files.Close();
  OpenStringsFile(program);
  if (program.services.configurationScreen) program.services.configurationScreen(program);
  return program.ConfigFileExists() ? Leave(MenuExit::Restart) : kRedraw;
}

KeyResult ReadMessageBase(Program& program, std::string_view pressed) {
  if (program.conferences.ConferenceCount() <= 2) return kRefused;
  program.reading.source = reading::ReadingSource::Base;
  program.run.BaseUsed = true;
  switch (LowerAscii(pressed.front())) {
    case 'n':
      program.reading.selection = reading::SelectionMode::New;
      program.reading.modeLabel = "New";
      break;
    case 'o':
      program.reading.selection = reading::SelectionMode::Old;
      program.reading.modeLabel = "Old";
      break;
    default:  // Blank, Enter, "a"
      program.reading.selection = reading::SelectionMode::All;
      program.reading.modeLabel = "All";
      break;
  }
  program.seams.readBase(program);
  return kRedraw;
}

// "g": the next conference with new messages after the one listed last (going round), read
// from its first new message at once; the conference screen follows when the user leaves
// the reader and the list.
KeyResult ReadNextNew(Program& program, std::string_view) {
  if (program.conferences.ConferenceCount() <= 2) return kRefused;
  const import::ConferenceList& list = program.conferences;
  const std::optional<int> previous = program.reading.lastListed;
  const int after = previous ? list.IndexOf(*previous) : 0;
  const int next = reading::NextEntryWithNew(list, after, reading::AfterToo::Yes);
  if (next == 0) {
    ShowMessage(program.ui, BoxStyle::Notice, program.GetString(kNoNewAnywhereEntry), KeyWait::Yes);
    return kRedraw;
  }
  program.reading.source = reading::ReadingSource::Base;
  program.run.BaseUsed = true;
  program.reading.selection = reading::SelectionMode::New;
  program.reading.modeLabel = "New";
  program.reading.readNewOf = list.At(next)->CONFNO;
  program.seams.readBase(program);
  program.reading.readNewOf.reset();
  return kRedraw;
}

// "/" and "w": searches every conference of the base. Reading what it found may mark
// messages read, so the base counts as read for the daily pass.
KeyResult SearchWholeBase(Program& program, std::string_view) {
  if (program.conferences.ConferenceCount() <= 2) return kRefused;
  program.reading.source = reading::ReadingSource::Base;
  program.reading.selection = reading::SelectionMode::All;
  program.reading.modeLabel = "All";
  program.run.BaseUsed = true;
  program.seams.searchBase(program);
  return kRedraw;
}

KeyResult NewMessage(Program& program, std::string_view) {
  if (program.conferences.ConferenceCount() <= 2) return kRefused;
  program.seams.composeNewMessage(program);
  return kRedraw;
}

KeyResult ReadQwkPacket(Program& program, std::string_view) {
  RunState& run = program.run;
  program.reading.selection = reading::SelectionMode::New;
  program.reading.source = reading::ReadingSource::Packet;
  program.reading.modeLabel = "New QWK";
  program.seams.readPacket(program, run.LastReadPacket);
  if (run.EndRequested) return Finished(FinishExit(program));
  if (run.LastReadPacket.empty() || ContainsNoCase(run.CurrentPacket, ".QW")) {
    run.LastReadPacket = run.CurrentPacket;
  }
  return kRedraw;
}

KeyResult Export(Program& program, std::string_view) {
  program.seams.exportReplies(program);
  return kRedraw;
}

KeyResult Exit(Program& program, std::string_view) {
  const auto code = ExitProgram(program);
  return code ? Finished(*code) : kRedraw;
}

using KeyHandler = KeyResult (*)(Program&, std::string_view);
struct MenuKey {
  std::string_view key;  // ordinary keys in lower case; extended keys as read
  KeyHandler handler;
};

constexpr MenuKey kMenuKeys[] = {
    {"?", Help},
    {"h", Help},
    {key::AltH, Help},
    {key::F1, Help},
    {"d", Shell},
    {key::AltD, Shell},
    {key::AltJ, Shell},
    {"u", UseOtherConfiguration},
    {"t", PointerFiles},
    {"v", PacketFile},
    {"f", PacketFile},
    {"l", PacketFile},
    {"b", PacketFile},
    {"s", PacketFile},
    {"i", Import},
    {"c", Configure},
    {" ", ReadMessageBase},
    {key::Enter, ReadMessageBase},
    {"n", ReadMessageBase},
    {"a", ReadMessageBase},
    {"o", ReadMessageBase},
    {"g", ReadNextNew},
    {"/", SearchWholeBase},
    {"w", SearchWholeBase},
    {"e", NewMessage},
    {"q", ReadQwkPacket},
    {"r", Export},
    {"x", Exit},
    {key::AltX, Exit},
    {key::Esc, Exit},
    {key::F7, Exit},
    {key::F10, Exit},
};

KeyHandler FindHandler(std::string_view pressed) {
  std::string wanted(pressed);
  if (wanted.size() == 1) wanted[0] = LowerAscii(wanted[0]);
  for (const MenuKey& entry : kMenuKeys) {
    if (entry.key == wanted) return entry.handler;
  }
  return nullptr;
}

}  // namespace

MenuTexts BuildMenuTexts(const Program& program) {
  MenuTexts texts;
  texts.packets = program.GetString(224);
  texts.base = program.GetString(228);
  // The command line is upper-cased and the file found without regard to case: the menu
  // shows the name the file has on disk, which is the one the user can find it by.
  std::string name = program.settings.ConfigFileName;
  if (const auto found = config::FindConfigFile(program.settings, program.run.HomeDir)) {
    name = std::filesystem::path(*found).filename().string();
  }
  texts.other = program.GetString(33) + " (" + name + ")" + program.GetString(235);
  return texts;
}

void DrawMainMenu(Program& program, const MenuTexts& texts) {
  Ui& ui = program.ui;
  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(15, ui.palette.TitleBack);
  screen.ClearWindow();
  screen.ShowCursor(false);
  ui.dialog.AbortFlag = 0;
  program.reading.modeLabel.clear();

  const bool configExists = program.ConfigFileExists();
  if (configExists) {
    program.run.ConfigFileSeen = true;
    DrawMenu(ui, texts.packets, kPacketsTop, 7);
    PrintTitle(ui, 7, 14, "QWK Packets");
    DrawPacketMarkers(program);
  }
  if (configExists && program.conferences.ConferenceCount() > 2) {
    DrawMenu(ui, texts.base, 5, 40);
    PrintTitle(ui, 4, 49, "Message Base");
  }
  if (program.run.ConfigFileSeen) {
    DrawMenu(ui, texts.other, 14, 40);
    PrintTitle(ui, 13, 52, "Other");
  } else {
    DrawMenu(ui, texts.other, 7, 25);
    PrintTitle(ui, 6, 37, "Other");
  }
  screen.SetWindow(1, platform::Screen::kRows);
  ShowFreeMemory(ui, 22, texts.packets);
}

MenuOutcome MainMenu(Program& program, const MenuTexts& texts) {
  for (;;) {
    DrawMainMenu(program, texts);
    for (;;) {
      ShowFreeMemory(program.ui, 22, texts.packets);
      const std::string pressed = WaitKey(program.ui);
      program.run.LastMenuKey = pressed;
      const KeyHandler handler = pressed.empty() ? nullptr : FindHandler(pressed);
      const KeyResult result = handler ? handler(program, pressed) : kRefused;
      if (result.step == KeyStep::Leave) return result.outcome;
      if (result.step == KeyStep::Redraw) break;
      ErrorTune(program.ui);
    }
  }
}

}  // namespace talvo::app
