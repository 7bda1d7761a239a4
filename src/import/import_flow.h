// The import command of the main menu: a packet already unpacked in the work directory is
// offered first, otherwise the user picks a packet, it is unpacked and its messages are
// merged into the base, and the statistics wait for a key. Also the one call every other
// import of an unpacked packet goes through (the start-up import, the rotation of
// download packets).
#pragma once

#include <optional>
#include <string>

#include "import/import_context.h"
#include "import/import_packet.h"
#include "platform/result.h"

namespace talvo::import {

// Strings-file entries shown here.
inline constexpr int kUnpackedPacketWaitingEntry = 178;  // import the packet still there?
inline constexpr int kUnpackAndImportEntry = 134;        // unpack and import a packet?

// The line under the statistics box.
inline constexpr std::string_view kHitAKeyText = "Hit a key to continue .... ";
inline constexpr int kHitAKeyRow = 21;
inline constexpr int kHitAKeyColumn = 27;

// Imports the work directory's MESSAGES.DAT into the base (the control-file step first)
// and shows the statistics; with "/X" they also go to the batch log. The conference
// count of the program follows the control file.
// While it runs, the base directory holds kUnfinishedImportName naming CurrentPacket: a
// run stopped in the middle leaves it behind for the next start to find.
Result<ImportStats> ImportUnpackedPacket(ImportContext& ctx);

// The file that names the packet whose import was started and has not ended.
inline constexpr std::string_view kUnfinishedImportName = "IMPORT.RUN";

// The packet (file name in the packet directory) whose import an earlier run started and
// never ended, when it is still there; the mark of one that is gone is removed.
std::optional<std::string> UnfinishedImport(const ImportContext& ctx);

// ImportFlow: the import command. When the work directory still holds a MESSAGES.DAT the
// user may import it as it is (any answer but "N"); "N" empties the work directory before
// the next packet is unpacked. Otherwise, after "Y" to the question, a packet is picked
// and unpacked (lastPacket marked in the picker) and imported. Returns the key that ended
// the statistics, or empty when the command ended earlier. CurrentPacket names the packet
// picked.
std::string ImportFlow(ImportContext& ctx, const std::string& lastPacket);

}  // namespace talvo::import
