// Finishing what an earlier run left half-done with the upload packet, without asking: a
// build stopped after its replies were marked, a packet taken back but not yet deleted, or
// an upload message file that no record speaks of.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/base_state.h"
#include "base/text_store.h"
#include "import/import_packet.h"
#include "packets/load_replies.h"
#include "packets/reply_packet.h"
#include "packets/upload_parts.h"
#include "platform/archive.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

namespace talvo::packets {

namespace fs = std::filesystem;
using base::MainHdrRecord;
namespace status = base::message_status;
using upload_parts::CommitBuild;
using upload_parts::PacketMember;
using upload_parts::Plural;
using upload_parts::ReadRepliesConference;
using upload_parts::RemoveFile;
using upload_parts::SameFingerprint;
using upload_parts::ScratchDirOf;
using upload_parts::SetUploadStep;
using upload_parts::UnmarkSending;

Result<std::vector<std::string>> FinishLeftUpload(import::ImportContext& ctx) {
  std::vector<std::string> notes;
  const config::Settings& settings = ctx.settings;
  const UploadFiles files = UploadFilesOf(settings);
  platform::TablesFile& tables = *ctx.base.tables;
  RemoveFile(files.packing);
  RemoveFile(files.writing);
  auto state = TALVO_TRY(base::ReadBaseState(tables));
  const auto packet = platform::FindFileNoCase(files.packet);
  const std::string packetName =
      packet ? platform::VisibleName(fs::path(*packet).filename().string()) : "";
  const std::string member = fs::path(files.messageFile).filename().string();
  const auto step = static_cast<UploadStep>(state.UPLOADSTEP);

  // The message file a build left once the packet held it stays as the copy of the
  // packet's. Returns false when the packet does not hold it.
  auto keepAsLastSent = [&](const std::string& left) {
    const auto bytes = platform::ReadWholeFile(left);
    const auto packed = packet ? PacketMember(*packet, member, ScratchDirOf(settings))
                               : std::optional<std::string>{};
    if (!bytes || !packed || *bytes != *packed) return false;
    RemoveFile(files.lastSent);
    (void)platform::RenameFile(left, files.lastSent);
    return true;
  };

  if (step == UploadStep::Building) {
    const auto packed = packet ? PacketMember(*packet, member, ScratchDirOf(settings))
                               : std::optional<std::string>{};
    if (packed && SameFingerprint(FingerprintOf(*packed), state)) {
      TALVO_TRY(CommitBuild(ctx, {}));
      if (const auto left = platform::FindFileNoCase(files.messageFile)) {
        if (!keepAsLastSent(*left)) RemoveFile(*left);
      }
      if (auto remaining = ReadRepliesConference(tables); remaining && *remaining) {
        const bool anyLeft =
            std::any_of((*remaining)->replies.begin(), (*remaining)->replies.end(),
                        [](const MainHdrRecord& r) { return r.STATUS != status::kDeleted; });
        if (!anyLeft) RemoveFile(base::FilesOf(settings).replyStore);
      }
      notes.push_back("The upload packet " + packetName +
                      " that an earlier run was building is finished: its replies have left "
                      "the replies conference.");
    } else {
      TALVO_TRY(UnmarkSending(ctx));
      RemoveFile(files.messageFile);
      notes.push_back(
          "An earlier run stopped while it built the upload packet: its replies are ready "
          "again in the replies conference" +
          std::string(packet ? ", and " + packetName + " is as it was." : "."));
    }
    return notes;
  }
  if (step == UploadStep::TakenBack) {
    if (packet) {
      const auto bytes = platform::ReadWholeFile(*packet);
      if (bytes && SameFingerprint(FingerprintOf(*bytes), state)) {
        RemoveFile(*packet);
        notes.push_back("The upload packet " + packetName +
                        " that an earlier run took back into the replies conference is "
                        "deleted.");
      }
    }
    RemoveFile(files.messageFile);
    TALVO_TRY(SetUploadStep(tables, state, UploadStep::None, {}));
    return notes;
  }
  // Nothing recorded: a message file the packet holds is the copy of the packet's (a
  // build or a take-back stopped before it was tidied away). Any other was not written by
  // a build of this base, which writes under another name until its replies are marked:
  // it came from elsewhere, and its replies are loaded into the replies conference, whole
  // or not at all.
  const auto left = platform::FindFileNoCase(files.messageFile);
  if (!left || keepAsLastSent(*left)) return notes;
  import::ImportOptions whole;
  whole.beforeCommit = [](platform::TablesFile&) -> Status { return Ok{}; };
  auto loaded = TALVO_TRY(LoadReplies(ctx, whole));
  RemoveFile(*left);
  notes.push_back("The upload message file " +
                  platform::VisibleName(fs::path(*left).filename().string()) +
                  ", which no packet holds, was loaded into the replies conference: " +
                  Plural(static_cast<int>(loaded.written), "reply", "replies") + ".");
  return notes;
}

}  // namespace talvo::packets
