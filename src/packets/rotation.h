// The start-up housekeeping of download packets: fresh downloads join the numbered
// history (01 the newest), packets beyond the keep count go, fresh packets may be
// imported at once, and the user's clean-up script runs once the history is long enough.
#pragma once

#include <functional>

#include "import/import_context.h"

namespace talvo::packets {

// Imports the work directory's MESSAGES.DAT into the message base; false when it failed.
using ImportPacketHook = std::function<bool(import::ImportContext&)>;

// Renumbers the download packets of the settings' packet directory and sets the run
// state's CurrentPacket to the newest; does nothing unless the numbered history (option
// bit 3) is on and some packet of the board is there. With option bit 1 every fresh
// packet is unpacked into the work directory (and its pointer files into the reply
// directory with option bit 8) and handed to importPacket; a packet that yields no
// MESSAGES.DAT is reported in a message box. Fresh packets are imported before any of them
// is renamed; one whose work directory could not be emptied, that yields no MESSAGES.DAT or
// whose import failed joins the run's FailedPackets and keeps its name, as does every
// packet already there (a failed start-up import): held packets are neither numbered nor
// counted. External commands run through the program's shell service, from command
// scripts in the work directory.
void RotateDownloadPackets(import::ImportContext& ctx, const ImportPacketHook& importPacket);

}  // namespace talvo::packets
