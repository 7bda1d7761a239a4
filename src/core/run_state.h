// The run state: what the start-up, the main menu and the exit sequence know about this
// run of the program. Every part of the program may read it; only the entry, the main
// menu and the parts named beside a field change it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvo::core {

// "1.7" followed by the Greek beta of the PC character set.
inline constexpr std::string_view kProgramVersion = "1.7\xE1";

struct RunState {
  std::string HomeDir;       // directory of the program (or $TALVO_HOME), ending in "/"
  std::string StartDir;      // current directory when the program started; restored at exit
  std::string HomeDriveDir;  // there are no drives here: the same directory as StartDir
  // A blank, then the arguments joined by blanks, TABs as blanks, upper-cased. Options
  // are found in it by plain substring search.
  std::string CommandLine;

  bool ConfigRequested = false;       // /CONFIG; consumed by the first configuration load
  bool ImportRequested = false;       // /I:; cleared after the start-up import
  bool QuickImportRequested = false;  // /Q:; cleared after the start-up import
  bool BatchMode = false;             // /X; recomputed at every restart

  std::string ProgramVersion{kProgramVersion};

  bool EndRequested = false;  // set by the base repair when the program must end
  bool BaseUsed = false;      // the base was read during this run: maintenance at exit
  bool Exiting = false;       // the exit sequence has begun (the export at exit runs)
  // Something the run was asked to do failed (another run held the files, a packet could
  // not be unpacked); a batch run ends with a non-zero exit code then.
  bool BatchFailed = false;
  // The packets (file names) whose unpacking or import failed during this run: the
  // rotation leaves them where they are, so that nothing of them is lost.
  std::vector<std::string> FailedPackets;

  // Failures the exit code of a batch run tells its caller about, each set where it is
  // reported. The base's flag follows the last opening: nothing is imported into a base
  // that could not be opened, or that stayed damaged.
  bool ConfigFailed = false;  // a batch run found its configuration missing or damaged
  bool BaseFailed = false;    // the base could not be opened or repaired
  bool ImportFailed = false;  // a packet could not be unpacked or imported
  bool Repaired = false;      // a damaged tables file was repaired: messages may be lost

  std::string LastMenuKey;

  // For each packet viewer, the packet whose file it showed last; emptied at every restart.
  std::string LastImportedPacket;
  std::string LastReadPacket;
  std::string LastNewsPacket;
  std::string LastNewFilesPacket;
  std::string LastFileListPacket;
  std::string LastBulletinPacket;
  std::string LastServicesPacket;
  // The same for the pointer-file extraction; kept across restarts.
  std::string LastPointerPacket;
  // The packet worked on last (file name only); kept across restarts.
  std::string CurrentPacket;

  // What the current packet holds, for the markers of the packets menu.
  bool PacketHasNewFiles = false;
  bool PacketHasBulletins = false;
  bool PacketHasServices = false;
  bool PacketHasNews = false;

  // True once the configuration file has been seen during this run: the "Other" menu then
  // keeps its place beside the packets menu even if the file goes away.
  bool ConfigFileSeen = false;

  // True when the option text occurs in the command line.
  bool HasOption(std::string_view option) const {
    return CommandLine.find(option) != std::string::npos;
  }
};

}  // namespace talvo::core
