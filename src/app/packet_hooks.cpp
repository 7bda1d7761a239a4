// The upload packet reached with the program's contexts.
#include "app/packet_hooks.h"

#include "app/program.h"
#include "packets/reply_packet.h"

namespace talvo::app {

void BuildUploadPacket(Program& program) {
  import::ImportContext ctx = ImportContextOf(program);
  const packets::BuildReport report = packets::BuildReplyPacket(ctx);
  // The reason is in the batch log already; the caller of a batch run learns of it from
  // the exit code.
  if (report.result == packets::BuildResult::Failed) program.run.BatchFailed = true;
}

void BuildAgreedUploadPacket(Program& program) {
  import::ImportContext ctx = ImportContextOf(program);
  packets::UploadOptions options;
  options.agreed = true;
  (void)packets::BuildReplyPacket(ctx, options);
}

bool UploadIsWaiting(Program& program) {
  import::ImportContext ctx = ImportContextOf(program);
  const Result<bool> waiting = packets::UploadWaiting(ctx);
  return !waiting || *waiting;
}

void RotateUploadPacket(Program& program) {
  import::ImportContext ctx = ImportContextOf(program);
  packets::RotateSentPackets(ctx);
}

}  // namespace talvo::app
