// The main menu's commands on a packet's side files (news, file lists, bulletins,
// services, the new-files list and pointer files), reached from the program.
#pragma once

#include <string>

namespace talvo::app {

struct Program;

// Shows the side file fileSpec (the work directory + its name) of a packet the user picks.
void ShowSideFile(Program& program, const std::string& fileSpec, const std::string& lastPacket);
// Appends a packet's new-files list to the board's running list of new files.
void CollectBoardNewFiles(Program& program, const std::string& fileSpec,
                          const std::string& lastPacket);
// Unpacks a packet's pointer files into the reply directory.
void UnpackPointerFiles(Program& program, const std::string& lastPacket);

}  // namespace talvo::app
