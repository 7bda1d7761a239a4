// The upload packet as the main menu, the exit sequence and the start-up reach it.
#pragma once

namespace talvo::app {

struct Program;

// Builds the upload packet from the stored replies; a failure in batch mode makes the
// run's exit code say so.
void BuildUploadPacket(Program& program);

// Builds the upload packet the user agreed to on leaving: nothing more is asked, and a
// packet that is there is added to.
void BuildAgreedUploadPacket(Program& program);

// Whether the stored replies, votes or conference requests wait to be packed. A base
// that cannot be read counts as waiting, so that leaving still offers the packet.
bool UploadIsWaiting(Program& program);

// Asks about an upload packet an earlier run left, and takes it back or keeps it.
void RotateUploadPacket(Program& program);

}  // namespace talvo::app
