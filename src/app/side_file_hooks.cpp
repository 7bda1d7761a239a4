// The side-file commands with the parts of the program they work with: the operation on
// the base's context, and afterwards the screen given back to the menu that redraws it.
#include "app/side_file_hooks.h"

#include "app/program.h"
#include "packets/packet_files.h"
#include "platform/screen.h"

namespace talvo::app {

namespace {

// The external programs leave the screen cleared in their colours; the menu draws itself
// again from a whole window.
void BackToMenu(Program& program) {
  platform::Screen& screen = program.ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.ShowCursor(false);
}

}  // namespace

void ShowSideFile(Program& program, const std::string& fileSpec, const std::string& lastPacket) {
  base::BaseContext ctx = BaseContextOf(program);
  packets::ViewPacketFile(ctx, fileSpec, lastPacket);
  BackToMenu(program);
}

void CollectBoardNewFiles(Program& program, const std::string& fileSpec,
                          const std::string& lastPacket) {
  base::BaseContext ctx = BaseContextOf(program);
  packets::CollectNewFiles(ctx, fileSpec, lastPacket);
  BackToMenu(program);
}

void UnpackPointerFiles(Program& program, const std::string& lastPacket) {
  base::BaseContext ctx = BaseContextOf(program);
  packets::ExtractPointerFiles(ctx, lastPacket);
  BackToMenu(program);
}

}  // namespace talvo::app
