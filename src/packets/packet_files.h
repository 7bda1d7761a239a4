// The side files a download packet carries besides its messages: the board's news
// (BBSNEWS), its list of new files (NEWFILES.DAT), bulletins (BLT*.*), the list of
// services (SERVICES.DAT) with the packages it names, and pointer files (*.ptr). Each
// operation lets the user pick a packet, pulls the file out of it with the configured
// unarchiver and then shows it with the configured list program, appends it to the
// board's running list of new files, or unpacks a service. Every external program runs
// through the program's shell service; names that come from a packet reach a command
// only as single checked words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/message_base.h"

namespace talvo::packets {

// Strings-file entries shown here.
inline constexpr int kNoPacketWithFileEntry = 126;  // " No " + path + this
inline constexpr int kNotInPacketEntry = 66;        // "~" + name + " " + this
inline constexpr int kServicesTitleEntry = 307;

// The directory of the work directory a service package is unpacked or copied into.
inline constexpr std::string_view kServicesDirectory = "SERVICES";

// Shows a side file of a packet: path is the work directory + "BBSNEWS", "Newfiles.dat",
// "BLT*.*" or "SERVICES.DAT". The user picks the packet (lastPacket stands out in the
// list; a copy taken out earlier is offered first and is shown without unpacking again),
// the file is unpacked into the work directory and shown with the list program; for
// bulletins the user first chooses one, for the services file one service to unpack.
// The run state's CurrentPacket names the packet chosen. False when no packet was chosen
// (none there, none holds the file, or the user left the list).
bool ViewPacketFile(base::BaseContext& ctx, const std::string& path, const std::string& lastPacket);

// Unpacks the new-files list (path: the work directory + "Newfiles.dat") of a packet the
// user picks and appends its lines, trailing blanks removed, to the base directory's
// BoardName + ".NEW", which is created when missing. Nothing is shown but the boxes that
// say a packet or the file is missing. False when no packet was chosen.
bool CollectNewFiles(base::BaseContext& ctx, const std::string& path,
                     const std::string& lastPacket);

// Unpacks the pointer files (*.ptr) of a packet the user picks into the reply directory.
// False when no packet was chosen.
bool ExtractPointerFiles(base::BaseContext& ctx, const std::string& lastPacket);

// One service of SERVICES.DAT: a line with its name, a line with its description.
struct Service {
  std::string name;  // CP437, as the line holds it, blanks at either end removed
  std::string description;
};

// The services of a services file's content, in file order. A last name without a
// description line gets an empty one.
std::vector<Service> ReadServices(std::string_view content);

// Whether a service name may name the service's package files: 1 to 8 characters that a
// DOS file name may hold (letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~), the first
// not "-", so that the name cannot be read as an option. Other names are listed but
// cannot be run.
bool UsableServiceName(std::string_view name);

// The pick list of the services: one entry per service (the name in 9 columns, "- ", the
// description padded to the longest description + 11, cut to 76 columns) and "Quit"; the
// width of the list, which never exceeds the screen.
struct ServiceList {
  std::vector<std::string> entries;
  int width = 0;
};
ServiceList ServiceListOf(const std::vector<Service>& services);

}  // namespace talvo::packets
