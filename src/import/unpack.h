// Unpacking download packets into the work directory with the user's unarchiver: the
// command script ZAZIZOD4.BAT that runs it, the start-up import of the packets named on
// the command line (/I:, /I:*, /Q:), and the packet the user picks for reading or
// importing. Packet and directory names are outside text: they reach the command
// interpreter only as single quoted words, and a name that cannot be written that way is
// refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_context.h"
#include "import/inflating_messages.h"
#include "platform/result.h"

namespace talvo::import {

inline constexpr std::string_view kCommandScriptName = "ZAZIZOD4.BAT";
// What the unarchiver is asked for: the message file, the control file, the board's
// DOOR.ID, the extended headers (HEADERS.DAT), the polls and votes (VOTING.DAT) and the
// index files a packet may carry; pointer files go to the reply directory.
inline constexpr std::string_view kPacketMembers =
    " messages.dat control.dat door.id headers.dat voting.dat *.hdr ";
inline constexpr std::string_view kPointerMembers = " *.ptr ";

// Strings-file entries shown here.
inline constexpr int kNoPacketEntry = 1;        // "~ Hey " + first name + 1
inline constexpr int kUnpackFailedEntry = 223;  // no MESSAGES.DAT after unpacking

// The batch-log line of a start-up import that found no packet.
inline constexpr std::string_view kNoPacketsLogLine = "No QWK files found";

// The configured unarchiver: the command, and the shell mode it asks for (a first word
// "/NS", any case, means no swapping: mode 1; otherwise mode 0).
struct Unarchiver {
  std::string command;
  int mode = 0;
};
Unarchiver PrepareUnarchiver(std::string_view configured);

// A path or name as one word of a script line: quoted when it holds a blank, "%" doubled
// (batch lines expand %NAME%). A name holding a control character or a double quote
// cannot be one word; the error says so and names it.
Result<std::string> ScriptWord(std::string_view text);

// Writes the lines as the command script of the work directory (kCommandScriptName),
// runs it through the shell service in the given swap mode and removes it again. The
// lines are never cut: a long path would lose the end that names the destination. An
// error, with nothing run, when the script cannot be written or its path cannot be one
// word of a command line.
Status RunCommandScript(base::BaseContext& ctx, const std::vector<std::string>& lines, int mode);

// What one unpacking does.
struct UnpackRequest {
  std::string unarchiver;  // the command, "/NS" already cut off
  std::string packetPath;  // packet directory + packet file name
  std::string workDir;     // ends in "/"
  std::string replyDir;    // ends in "/"; empty: the pointer files stay in the packet
};

// The lines of the command script: "@ECHO OFF"; unarchiver + " " + packet +
// kPacketMembers + work directory; with a reply directory, unarchiver + " " + packet +
// kPointerMembers + reply directory; "EXIT". An error when a name cannot be a word.
Result<std::vector<std::string>> UnpackScriptLines(const UnpackRequest& request);

// True when the work directory may be emptied and unpacked into: it is set, and it is
// not the root, the user's home, the program's home or another configured directory.
bool WorkDirectoryUsable(const ImportContext& ctx);

// Deletes the regular files of the work directory (nothing below it) when it is usable
// and holds any. Refused when it is not usable; a file error, naming what stays, when a
// file cannot be deleted: a packet unpacked there would be mixed with the earlier one.
Status EmptyWorkDirectory(ImportContext& ctx);

// Tells the user why the work directory could not be emptied (as
// ReportUnusableWorkDirectory does) and marks the run as failed.
void ReportWorkDirectoryFailure(ImportContext& ctx, const Error& error);

// Tells the user that the work directory is not usable: the error tune and a box that
// waits for a key, or in batch mode a line of the batch log. The run counts as failed.
void ReportUnusableWorkDirectory(ImportContext& ctx);

// Tells the user that a packet yielded no MESSAGES.DAT (entry 223) in the same way, and
// sets ImportFailed.
void ReportUnpackFailure(ImportContext& ctx);

// Whether the packet's pointer files are unpacked into the reply directory as well.
enum class PointerFiles { No, Yes };

// Writes the command script for one packet of the packet directory into the work
// directory and runs it through the shell service; the script stays in place. With
// alongside, when the unarchiver is the shipped one (ShippedUnarchiver), the packet is
// unpacked in-process instead and alongside holds its message file while it is inflated;
// the script runs only when that cannot start. False,
// after telling the user (message box, or the batch log in batch mode), when the work
// directory is not usable, a name cannot go into a command line, or the message file an
// earlier packet left cannot be removed; nothing runs then. A MESSAGES.DAT found in the
// work directory afterwards is always one this unarchiver run wrote.
bool UnpackPacket(ImportContext& ctx, const std::string& packetName, PointerFiles pointers,
                  std::unique_ptr<InflatingMessages>* alongside = nullptr);

// The packets a start-up import works on: with "/I:*" every file of the packet directory
// matching the board id + ".QW*", in directory order; otherwise the name after "/I:"
// (mode 1) or "/Q:" (other modes) up to the next blank or "/", with ".QWK" added when it
// holds no ".".
std::vector<std::string> StartupPackets(const ImportContext& ctx, int mode);

// What the start-up import does with a packet once it is unpacked; false when it failed.
struct StartupHooks {
  std::function<bool(ImportContext&)> importPacket;      // mode 1
  std::function<bool(ImportContext&)> buildStagingBase;  // other modes
};
// The real ones: ImportUnpackedPacket and the staging build.
StartupHooks DefaultStartupHooks();

// UnpackPackets: the start-up import of the command line. Without any "*.QWK" in the
// packet directory the user is told (the batch log in batch mode) and nothing happens.
// Otherwise each packet in turn becomes CurrentPacket, the work directory is emptied, the
// packet unpacked, and the result imported (mode 1) or staged (other modes); a packet
// that yields no MESSAGES.DAT is reported (entry 223) and the next one taken. A packet
// that fails in any step joins the run's FailedPackets, which keeps the rotation from
// moving it, and the run counts as failed. A work directory that cannot be emptied stops
// the whole import. Stops when EndRequested is set.
void UnpackPackets(ImportContext& ctx, int mode, const StartupHooks& hooks);
void UnpackPackets(ImportContext& ctx, int mode);

// When an earlier run started importing a packet and never ended (it was stopped), tells
// the user (the batch log in batch mode) and imports that packet again as the start-up
// import would; the duplicate check passes over what the first attempt stored.
void ResumeUnfinishedImport(ImportContext& ctx, const StartupHooks& hooks);

// What UnpackForReading did.
struct ReadingUnpack {
  // The packet is the board's main one (BoardName + ".QWK", or with the numbered history
  // BoardPrefix + "01.QWK").
  bool mainPacketUnpacked = false;
  // The chosen packet's messages are in the work directory to be read (or the work
  // directory's copy was chosen): false when there is no packet, the user left the
  // picker, or the packet could not be unpacked.
  bool ready = false;
  // Whether its pointer files went to the reply directory.
  PointerFiles pointers = PointerFiles::No;
  // The message file still being inflated (Inflation::Alongside with the shipped
  // unarchiver); empty when it is in the work directory already.
  std::unique_ptr<InflatingMessages> inflating;
};

// Whether UnpackForReading may give the message file while it is still being inflated.
enum class Inflation { Whole, Alongside };

// UnpackForReading: lets the user pick a packet (the packet picker, defaultPacket marked)
// and unpacks it into the work directory, with its pointer files when it is the main
// packet and option bit 8 is set. A packet that could not be unpacked is reported, and
// the report sets AbortFlag: the run that asked stops. A choice of "MESSAGES.DAT" (the work
// directory's copy) unpacks nothing. The work directory is not emptied here; the staging
// base of an earlier packet is removed.
ReadingUnpack UnpackForReading(ImportContext& ctx, const std::string& defaultPacket,
                               Inflation inflation = Inflation::Whole);

}  // namespace talvo::import
