// The upload packet as the main menu, the exit sequence and the start-up reach it.
#pragma once

namespace talvo::app {

struct Program;

// Builds the upload packet from the stored replies; a failure in batch mode makes the
// run's exit code say so.
void BuildUploadPacket(Program& program);

// Asks about an upload packet an earlier run left, and takes it back or keeps it.
void RotateUploadPacket(Program& program);

}  // namespace talvo::app
