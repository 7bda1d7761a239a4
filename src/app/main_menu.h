// The main menu: the packets, message-base and other menus side by side, the markers for
// the side files of the current packet, and the keys that lead to every function.
#pragma once

#include <string>

namespace talvo::app {

struct Program;

// The three menu texts, from the strings file.
struct MenuTexts {
  std::string packets;
  std::string base;
  std::string other;  // carries the configuration file name
};
MenuTexts BuildMenuTexts(const Program& program);

// Where the main loop goes when the menu is left.
enum class MenuExit {
  Restart,     // configuration reloaded from the start of the loop
  ReopenBase,  // after an import: strings file, base and conference list again
  Finished,    // the exit sequence ran; exitCode holds the program's exit code
};
struct MenuOutcome {
  MenuExit next = MenuExit::Finished;
  int exitCode = 0;
};

// Draws the menus and handles keys until the menu is left.
MenuOutcome MainMenu(Program& program, const MenuTexts& texts);

// Draws the three menus, the packet markers and the memory line.
void DrawMainMenu(Program& program, const MenuTexts& texts);

}  // namespace talvo::app
