// One build of the upload packet, phase by phase: what is waiting is gathered, the user
// agrees, the message file is written under a temporary name, the replies are marked as
// being sent, the packet is packed under a temporary name and checked, then given its
// name, and the build is committed. The base changes only after the packet is verified,
// so every failure on the way (an archiver that does not run, a disk that fills, a packet
// that lacks the message file) leaves every reply where it was.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "base/text_store.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/board_headers.h"
#include "import/import_packet.h"
#include "import/qwk_format.h"
#include "import/unpack.h"
#include "packets/config_message.h"
#include "packets/reply_packet.h"
#include "packets/upload_parts.h"
#include "packets/upload_whole_fields.h"
#include "packets/vote_upload.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
using core::Trim;
using upload_parts::AskAppend;
using upload_parts::CommitBuild;
using upload_parts::IsReady;
using upload_parts::MarkSending;
using upload_parts::MessageFileWriter;
using upload_parts::PacketMember;
using upload_parts::Plan;
using upload_parts::ReadRepliesConference;
using upload_parts::RemoveFile;
using upload_parts::RepliesConference;
using upload_parts::ScratchDirOf;
using upload_parts::ShowOutcome;
using upload_parts::Tell;
using upload_parts::UnmarkSending;
using upload_parts::UnpackUploadPacket;
using upload_parts::WriteReplies;

// One build, in the order a kill must find it. Each phase returns false when the build
// ends there; the report says how.
class UploadBuild {
 public:
  UploadBuild(import::ImportContext& ctx, const UploadOptions& options)
      : ctx_(ctx),
        options_(options),
        settings_(ctx.settings),
        files_(UploadFilesOf(ctx.settings)),
        // The votes' sections beside the message file; appending takes the old packet's back.
        votingFile_(ctx.settings.ReplyDir + std::string(kUploadVotingName)),
        // So are the whole fields' sections, when the board reads them.
        headersFile_(ctx.settings.ReplyDir + std::string(kUploadHeadersName)) {}

  BuildReport Run() {
    if (!ctx_.base.IsOpen() || Trim(settings_.BoardName).empty()) return report_;
    ctx_.base.replyStore.reset();
    ctx_.base.mainHdr.reset();
    if (!GatherWork() || !Agreed() || !StartMessageFile() || !WriteMessageFile()) return report_;
    report_.notes.insert(report_.notes.end(), plan_.notes.begin(), plan_.notes.end());
    report_.held = static_cast<int>(plan_.held.size());
    if (plan_.messages == 0) {
      KeepOnlyHolds();
      return report_;
    }
    Reached(UploadPoint::MessageFileWritten);
    const auto written = platform::ReadWholeFile(files_.writing);
    if (!written) {
      Fail("The upload message file cannot be read back.");
    } else if (WriteHeaderSections(*written) && MarkSent(*written) && Pack(*written)) {
      Commit();
    }
    return report_;
  }

 private:
  void Reached(UploadPoint point) const {
    if (options_.atPoint) options_.atPoint(point);
  }

  // Ends the build before anything was written.
  bool Failed(const std::string& text) {
    Tell(ctx_, text);
    report_.result = BuildResult::Failed;
    return false;
  }

  // Ends the build after the message file was begun: everything of it goes.
  bool Fail(const std::string& why) {
    RemoveFile(files_.messageFile);
    RemoveFile(files_.writing);
    RemoveFile(votingFile_);
    RemoveFile(headersFile_);
    RemoveFile(files_.packing);
    Tell(ctx_, why + " Every reply is still in the replies conference.");
    report_.result = BuildResult::Failed;
    return false;
  }

  // From the marking of the replies until the packet has its name a failure puts the
  // replies back to ready.
  bool Undo(const std::string& why) {
    if (Status unmarked = UnmarkSending(ctx_); !unmarked) {
      Tell(ctx_, why + " The replies conference could not be updated (" + unmarked.error().message +
                     "); the next build finishes it.");
      report_.result = BuildResult::Failed;
      return false;
    }
    return Fail(why);
  }

  // Settles what an earlier run left and reads what is waiting: false when nothing is
  // (the report is empty) or it cannot be read.
  bool GatherWork() {
    auto left = FinishLeftUpload(ctx_);
    if (!left) {
      return Failed("What an earlier run left of the upload packet could not be settled (" +
                    left.error().message + "); no packet was built.");
    }
    report_.notes = std::move(*left);

    platform::TablesFile& tables = *ctx_.base.tables;
    auto conference = ReadRepliesConference(tables);
    if (!conference) return Failed("The replies cannot be read: " + conference.error().message);
    if (!*conference) return false;
    before_ = std::move(**conference);
    requests_ = ConfigRequestPath(settings_);
    const auto ready = std::count_if(before_.replies.begin(), before_.replies.end(), IsReady);
    auto votesReady = HasReadyVotes(tables);
    if (!votesReady) return Failed("The votes cannot be read: " + votesReady.error().message);
    return ready > 0 || requests_ || *votesReady;
  }

  bool Agreed() {
    if (ctx_.run.HasOption("/EXPORT") || options_.agreed) return true;
    const int question =
        before_.replies.size() < 2 && requests_ ? kSendRequestsEntry : kSendRepliesEntry;
    if (core::Ask(ctx_.ui, core::BoxStyle::Question, ctx_.GetString(question), core::Echo::Yes) ==
        "Y") {
      return true;
    }
    report_.result = BuildResult::Declined;
    return false;
  }

  // Clears what an earlier build left and, when the user adds to the packet that is there,
  // takes its message file back under the temporary name.
  bool StartMessageFile() {
    const auto packet = platform::FindFileNoCase(files_.packet);
    append_ = packet && AskAppend(ctx_, options_);
    // The message file is written under another name until its replies are marked: a
    // BoardName.MSG found at a later start is then never one of a build left half-way.
    RemoveFile(files_.messageFile);
    RemoveFile(files_.writing);
    RemoveFile(votingFile_);
    RemoveFile(headersFile_);
    packetPath_ = packet.value_or(files_.packet);
    if (!append_) return true;
    const auto unpacked = UnpackUploadPacket(ctx_, *packet)
                              ? platform::FindFileNoCase(files_.messageFile)
                              : std::optional<std::string>{};
    if (unpacked && platform::RenameFile(*unpacked, files_.writing)) return true;
    RemoveFile(files_.messageFile);
    RemoveFile(files_.writing);
    return Failed("The upload packet " +
                  platform::VisibleName(fs::path(*packet).filename().string()) +
                  " could not be unpacked to add to it. Every reply is still in the replies "
                  "conference.");
  }

  // The conference requests, the replies and the votes, in that order.
  bool WriteMessageFile() {
    now_ = ctx_.clock.Now().value_or(core::LocalTime{});
    platform::TablesFile& tables = *ctx_.base.tables;
    auto boardHeaders = import::KeptBoardHeaders(tables);
    if (!boardHeaders) return Fail("The base's state cannot be read.");
    headersDat_ = boardHeaders->headersDat;
    std::error_code error;
    const auto size = fs::exists(files_.writing, error) ? fs::file_size(files_.writing, error) : 0;
    MessageFileWriter writer(files_.writing);
    if (!writer.ok()) return Fail("The upload message file cannot be written.");
    if (size == 0) writer.Add(import::PacketHeaderBlock(Trim(settings_.BoardName)));
    fileStart_ = static_cast<std::int64_t>(size);
    if (requests_ && !WriteRequests(writer)) return false;
    // HEADERS.DAT carries the whole fields when the board sends one; else the kludge
    // lines do, when the board sends those.
    const bool kludges = boardHeaders->kludges && !boardHeaders->headersDat;
    if (Status written = WriteReplies(ctx_, before_.replies, writer, now_, plan_, fileStart_,
                                      kludges, outgoing_);
        !written) {
      writer.Close();
      return Fail("The replies cannot be read: " + written.error().message + ".");
    }
    if (!WriteVotes(writer, static_cast<std::int64_t>(size))) return false;
    if (!writer.Close()) return Fail("The upload message file could not be written.");
    return true;
  }

  bool WriteRequests(MessageFileWriter& writer) {
    platform::TablesFile& tables = *ctx_.base.tables;
    auto content = platform::ReadWholeFile(*requests_);
    if (!content) return Fail("The conference requests cannot be read.");
    auto control = import::KeptBoardControl(tables);
    if (!control) return Fail("The base's state cannot be read.");
    if (control->TakesRequests()) {
      // The board said in its DOOR.ID which name takes which commands: a message each.
      ControlMessages sent =
          BuildControlMessages(*content, *control, now_, ctx_.base.master.USERNAME);
      writer.Add(sent.bytes);
      plan_.messages += sent.messages;
      plan_.requestMessages = sent.messages;
      plan_.notes.insert(plan_.notes.end(), sent.notes.begin(), sent.notes.end());
      report_.requestsTo = control->name;
      return true;
    }
    auto target = ConfigMessageConference(tables);
    if (!target) return Fail("The replies cannot be read.");
    writer.Add(ConfigMessage(*content, *target, now_, ctx_.base.master.USERNAME));
    ++plan_.messages;
    plan_.requestMessages = 1;
    return true;
  }

  // The votes come last: each block's offset names its section in VOTING.DAT.
  bool WriteVotes(MessageFileWriter& writer, std::int64_t size) {
    auto votes = BuildVoteUpload(*ctx_.base.tables, size + writer.Added(), now_, LocalZoneMinutes(),
                                 ctx_.base.master.USERNAME, settings_.BoardName);
    if (!votes) {
      writer.Close();
      return Fail("The votes cannot be read: " + votes.error().message + ".");
    }
    if (votes->votes == 0) return true;
    writer.Add(votes->blocks);
    plan_.messages += votes->votes;
    report_.votes = votes->votes;
    const std::string onDisk = platform::FindFileNoCase(votingFile_).value_or(votingFile_);
    std::ofstream sections(onDisk, std::ios::binary | std::ios::app);
    sections << votes->sections;
    sections.close();
    if (sections) return true;
    writer.Close();
    return Fail("The votes could not be written.");
  }

  // Every ready reply was held: there is nothing to pack, and a packet that is there stays
  // as it was. The holds are kept, so that the user sees them in the replies conference.
  void KeepOnlyHolds() {
    RemoveFile(files_.writing);
    // Requests that no message could carry never will: the notes said why.
    if (requests_) RemoveFile(*requests_);
    if (Status committed = CommitBuild(ctx_, plan_.newlyHeld); !committed) {
      Tell(ctx_, "The replies conference could not be updated: " + committed.error().message);
      report_.result = BuildResult::Failed;
    }
  }

  bool WriteHeaderSections(const std::string& written) {
    const auto old = platform::FindFileNoCase(headersFile_);
    if (!headersDat_ && !old) return true;
    // A board that reads HEADERS.DAT refuses a message without a section: the sections of
    // an old packet appended to stay, and an old packet without any gets them now.
    const std::string sections = UploadHeaderSections(
        written, old ? fileStart_ : 0, outgoing_, Trim(ctx_.base.master.USERNAME),
        WhenWrittenWithZone(now_, LocalZoneMinutes()));
    std::ofstream out(old.value_or(headersFile_), std::ios::binary | std::ios::app);
    out << sections;
    out.close();
    if (out) return true;
    return Fail("The whole fields of the replies could not be written.");
  }

  bool MarkSent(const std::string& written) {
    if (Status marked = MarkSending(ctx_, plan_.sent, FingerprintOf(written)); !marked) {
      return Fail("The replies conference could not be updated: " + marked.error().message + ".");
    }
    Reached(UploadPoint::RepliesMarked);
    return true;
  }

  // Packing, under a temporary name: the packet keeps its old content until the new one
  // is known to be whole.
  bool Pack(const std::string& written) {
    const std::string& messageFile = files_.messageFile;
    if (!platform::RenameFile(files_.writing, messageFile)) {
      return Undo("The upload message file could not be given its name.");
    }
    RemoveFile(files_.packing);
    if (append_) {
      std::error_code error;
      fs::copy_file(packetPath_, files_.packing, fs::copy_options::overwrite_existing, error);
      if (error) return Undo("The upload packet could not be copied to add to it.");
    }
    const import::Unarchiver archiver = import::PrepareUnarchiver(settings_.ArchiveCommand);
    const auto packingWord = import::ScriptWord(files_.packing);
    const auto messageWord = import::ScriptWord(messageFile);
    const auto votingOnDisk = platform::FindFileNoCase(votingFile_);
    const auto headersOnDisk = platform::FindFileNoCase(headersFile_);
    std::string votingWord;
    for (const auto& beside : {votingOnDisk, headersOnDisk}) {
      if (!beside) continue;
      auto word = import::ScriptWord(*beside);
      if (!word) return Undo("The reply directory cannot be named in a command.");
      votingWord += " " + *word;
    }
    if (!packingWord || !messageWord) {
      return Undo("The reply directory cannot be named in a command.");
    }
    ctx_.ui.screen().ClearWindow();
    (void)import::RunCommandScript(
        ctx_,
        {"@ECHO OFF", archiver.command + " " + *packingWord + " " + *messageWord + votingWord,
         "EXIT"},
        archiver.mode);
    const auto packed = PacketMember(files_.packing, fs::path(messageFile).filename().string(),
                                     ScratchDirOf(settings_));
    if (!packed || *packed != written) {
      return Undo("Packing the replies failed: the upload packet does not hold them.");
    }
    if (!PackedAsWritten(votingOnDisk, kUploadVotingName)) {
      return Undo("Packing the votes failed: the upload packet does not hold them.");
    }
    if (!PackedAsWritten(headersOnDisk, kUploadHeadersName)) {
      return Undo("Packing the whole fields failed: the upload packet does not hold them.");
    }
    Reached(UploadPoint::PacketPacked);
    std::error_code error;
    fs::rename(files_.packing, packetPath_, error);
    if (error) return Undo("The upload packet could not be given its name.");
    Reached(UploadPoint::PacketInPlace);
    return true;
  }

  // Whether a file written beside the message file is in the packet as it was written.
  bool PackedAsWritten(const std::optional<std::string>& onDisk, std::string_view member) const {
    if (!onDisk) return true;
    const auto sections = platform::ReadWholeFile(*onDisk);
    const auto packed = PacketMember(files_.packing, std::string(member), ScratchDirOf(settings_));
    return sections && packed && *packed == *sections;
  }

  // The requests are in the packet now; from here on the packet decides.
  void Commit() {
    if (requests_) RemoveFile(*requests_);
    RemoveFile(votingFile_);
    RemoveFile(headersFile_);
    RemoveFile(files_.lastSent);
    (void)platform::RenameFile(files_.messageFile, files_.lastSent);
    if (Status committed = CommitBuild(ctx_, plan_.newlyHeld); !committed) {
      const std::string why = committed.error().message;
      Tell(ctx_, "The upload packet was built, but the replies conference could not be updated (" +
                     why + "); the next build finishes it.");
      report_.result = BuildResult::Failed;
      return;
    }
    Reached(UploadPoint::BuildCommitted);
    if (plan_.held.empty()) RemoveFile(base::FilesOf(settings_).replyStore);

    report_.result = BuildResult::Built;
    report_.packet = packetPath_;
    report_.replies = static_cast<int>(plan_.sent.size());
    report_.messages = plan_.messages;
    report_.requests = plan_.requestMessages > 0;
    report_.requestMessages = plan_.requestMessages;
  }

  import::ImportContext& ctx_;
  const UploadOptions& options_;
  const config::Settings& settings_;
  const UploadFiles files_;
  const std::string votingFile_;
  const std::string headersFile_;
  core::LocalTime now_{};
  BuildReport report_;
  RepliesConference before_;
  std::optional<std::string> requests_;
  bool append_ = false;
  bool headersDat_ = false;
  std::string packetPath_;
  std::int64_t fileStart_ = 0;
  // Offsets of header blocks written by this build, with their whole fields.
  std::map<std::int64_t, OutgoingFields> outgoing_;
  Plan plan_;
};

BuildReport Build(import::ImportContext& ctx, const UploadOptions& options) {
  return UploadBuild(ctx, options).Run();
}

}  // namespace

Result<bool> UploadWaiting(import::ImportContext& ctx) {
  if (!ctx.base.IsOpen() || Trim(ctx.settings.BoardName).empty()) return false;
  if (ConfigRequestPath(ctx.settings)) return true;
  platform::TablesFile& tables = *ctx.base.tables;
  auto conference = ReadRepliesConference(tables);
  if (!conference) return conference.error();
  if (*conference &&
      std::any_of((*conference)->replies.begin(), (*conference)->replies.end(), IsReady)) {
    return true;
  }
  return HasReadyVotes(tables);
}

BuildReport BuildReplyPacket(import::ImportContext& ctx, const UploadOptions& options) {
  const BuildReport report = Build(ctx, options);
  ShowOutcome(ctx, report);
  return report;
}

}  // namespace talvo::packets
