// The two reading runs the main menu starts: over the message base, and over a packet
// read without importing it. Each alternates the conference screen and the message list
// until the user leaves the conference screen.
#pragma once

#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/result.h"
#include "reading/reading_context.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kNoPacketHereEntry = 1;      // "~ Hey " + first name + this
inline constexpr int kNoMessageFileEntry = 223;   // the packet yielded no MESSAGES.DAT
inline constexpr int kUpdatingStatesEntry = 233;  // while read messages are marked

// ReadBase: entered with the reading source Base and the selection mode and label set.
// Loads the conference list for the Toggle-Display state, opens MainHdr, AltHdr and the
// text store of the base for the list, and runs the conference screen and the list of
// the chosen conference by turns. Alt+T flips the Toggle-Display state and loads the
// list again; after every list the list is loaded again, so the counts are current. On
// leaving, what the run opened is closed, AbortFlag is cleared and the program's
// conference list is loaded again through ctx.reloadConferenceList.
void ReadBase(ReadingContext& ctx);

// SearchBase: the whole-base search started from the main menu. Opens what the reader
// needs as ReadBase does, runs WholeBaseSearch over the program's conference list, and
// closes it again; the conference list is loaded again afterwards, since reading the
// messages found may have changed its counts.
void SearchBase(ReadingContext& ctx);

// ReadPacket: entered with the reading source Packet, selection New and the label "New
// QWK". The user picks a packet (packetName is the one marked), which is unpacked into
// the work directory and indexed into the staging base (an index the packet carried, or
// one left by an earlier read of it, is taken over, and built afresh when it cannot be
// read). The conference screen and the lists then run as in ReadBase over the packet:
// while they run, the staging base lies at import::StagingBasePath and the message file
// is the work directory's MESSAGES.DAT, both opened by whoever reads them. Afterwards,
// when the reader marked messages read, the staging base's read messages lose their new
// status; the reading state goes back to the base, the program's list is loaded again,
// and with option bit 4 the staging base is stored back into an archived packet by the
// archiver.
void ReadPacket(ReadingContext& ctx, const std::string& packetName);

// The read-marking pass over a staging base: every message that is new ("N") when the
// pass begins and was read (EXPDATE above 365, or not above 0) becomes old ("O"). The
// number of messages changed.
Result<std::int64_t> MarkReadMessages(const std::string& stagingPath);

// The archiver command that stores the staging base back into its packet: the archive
// command, the packet (packet directory + packet name) and the staging base, each path
// one word of the command line. Nothing when a path cannot be one word (a control
// character or a double quote in it): packet names come from the user's directory, and
// nothing in one may add words to a command.
std::optional<std::string> StoreIndexCommand(const config::Settings& settings,
                                             const std::string& packetName,
                                             const std::string& stagingPath);

}  // namespace talvo::reading
