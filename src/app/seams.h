// The calls the start-up, the main menu and the exit sequence make into the parts of the
// program below them: the message base, importing, reading, replies and the packet files.
// Each is one function the program calls through the table at the end, so that tests can
// put their own in to watch what the program asks for.
#pragma once

#include <functional>
#include <string>

#include "reading/reading_context.h"

namespace talvo::app {

struct Program;

// Opens (or creates) the message base of the settings; sets EndRequested when the base
// cannot be repaired.
void OpenMessageBase(Program& program);
// Imports the packets named after /I: (kind 1) or /Q: (kind 2) on the command line.
void StartupImport(Program& program, int kind);
// Deals with an upload packet an earlier run left behind.
void RotateSentPackets(Program& program);
// Renumbers fresh download packets and sets CurrentPacket.
void RotateDownloadPackets(Program& program);
// Loads the conference list of the base into the program's list.
void LoadConferenceList(Program& program);
// Unpacks and imports a packet chosen by the user; sets CurrentPacket.
void ImportFlow(Program& program, const std::string& lastImportedPacket);
// The conference screen over the message base.
void ReadBase(Program& program);
// The search over every conference of the base, and the list of what it found.
void SearchBase(Program& program);
// The conference screen over a packet read without import.
void ReadPacket(Program& program, const std::string& lastReadPacket);
// Writes a new message into the base.
void ComposeNewMessage(Program& program);
// Builds the upload packet from the stored replies.
void ExportReplies(Program& program);
// Builds the upload packet without asking, on leaving, once the user said so.
void ExportRepliesOnLeaving(Program& program);
// Whether replies, votes or conference requests wait for the upload packet.
bool RepliesWaiting(Program& program);
// Shows a file of the current packet (news, file list, bulletins, services).
void ShowPacketFile(Program& program, const std::string& fileSpec, const std::string& lastPacket);
// Scans the packet's list of new files into the running new-files list.
void NewFilesList(Program& program, const std::string& fileSpec, const std::string& lastPacket);
// Unpacks the packet's pointer files.
void ExtractPointerFiles(Program& program, const std::string& lastPointerPacket);
// The daily pass over the base at exit.
void BaseMaintenance(Program& program);
// Lets the user choose one of the configuration files of the current directory; the
// chosen file name, or empty.
std::string PickConfigFile(Program& program);

// The table the program calls through. It starts with the functions above; tests put
// their own in to watch what the program asks for.
struct Seams {
  std::function<void(Program&)> openMessageBase = OpenMessageBase;
  std::function<void(Program&, int)> startupImport = StartupImport;
  std::function<void(Program&)> rotateSentPackets = RotateSentPackets;
  std::function<void(Program&)> rotateDownloadPackets = RotateDownloadPackets;
  std::function<void(Program&)> loadConferenceList = LoadConferenceList;
  std::function<void(Program&, const std::string&)> importFlow = ImportFlow;
  std::function<void(Program&)> readBase = ReadBase;
  std::function<void(Program&)> searchBase = SearchBase;
  std::function<void(Program&, const std::string&)> readPacket = ReadPacket;
  std::function<void(Program&)> composeNewMessage = ComposeNewMessage;
  std::function<void(Program&)> exportReplies = ExportReplies;
  std::function<void(Program&)> exportRepliesOnLeaving = ExportRepliesOnLeaving;
  std::function<bool(Program&)> repliesWaiting = RepliesWaiting;
  std::function<void(Program&, const std::string&, const std::string&)> showPacketFile =
      ShowPacketFile;
  std::function<void(Program&, const std::string&, const std::string&)> newFilesList = NewFilesList;
  std::function<void(Program&, const std::string&)> extractPointerFiles = ExtractPointerFiles;
  std::function<void(Program&)> baseMaintenance = BaseMaintenance;
  std::function<std::string(Program&)> pickConfigFile = PickConfigFile;
};

}  // namespace talvo::app
