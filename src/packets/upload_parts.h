// The upload packet's pieces, shared by the files it is cut into: upload_files.cpp (the
// packet's files and what is in them), upload_messages.cpp (the replies as messages of the
// message file), upload_state.cpp (what the base records of a build), left_upload.cpp
// (finishing what an earlier run left), upload_dialogs.cpp (the questions and the summary),
// upload_build.cpp (one build, phase by phase) and sent_packets.cpp (the question at the
// next start, taking a packet back, the numbered history). Private to the packets folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "config/settings.h"
#include "core/wall_clock.h"
#include "import/import_context.h"
#include "packets/reply_packet.h"
#include "packets/upload_whole_fields.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::packets::upload_parts {

// ---------------------------------------------------------------------------------------
// The packet's files (upload_files.cpp)

// Deletes the file of the name in any case of its letters; a missing one is no failure.
void RemoveFile(const std::string& path);

// Runs the unarchiver on the upload packet, unpacking everything into the reply
// directory. False when a name cannot go into a command line.
bool UnpackUploadPacket(import::ImportContext& ctx, const std::string& packet);

// The bytes of the archive's member of the name; nothing when the archive is missing,
// cannot be read or lacks it.
std::optional<std::string> PacketMember(const std::string& packet, const std::string& memberName,
                                        const std::string& scratchDir);

// Where a packet's member is pulled out to be compared.
std::string ScratchDirOf(const config::Settings& settings);

// ---------------------------------------------------------------------------------------
// The replies as messages of the message file (upload_messages.cpp)

// What the walk over the replies decided.
struct Plan {
  std::vector<base::MainHdrRecord> sent;     // written into the message file
  std::vector<base::MainHdrRecord> dropped;  // marked deleted
  std::vector<base::MainHdrRecord> held;     // held, in number order, the newly held among them
  std::vector<std::int32_t> newlyHeld;       // numbers of the replies held by this build, ascending
  std::vector<std::string> notes;            // why replies were held
  int messages = 0;
  int requestMessages = 0;  // among messages: those of the conference requests
};

// The message file grows through this, in large writes.
class MessageFileWriter {
 public:
  explicit MessageFileWriter(const std::string& path)
      : out_(path, std::ios::binary | std::ios::app) {}
  bool ok() const { return static_cast<bool>(out_); }
  void Add(std::string_view bytes) {
    added_ += static_cast<std::int64_t>(bytes.size());
    pending_ += bytes;
    if (pending_.size() >= kWriteChunk) Flush();
  }
  bool Close() {
    Flush();
    out_.close();
    return !out_.fail();
  }
  // Bytes added by this writer.
  std::int64_t Added() const { return added_; }

 private:
  // Bytes gathered before they are written to the message file.
  static constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

  void Flush() {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
  }
  std::ofstream out_;
  std::string pending_;
  std::int64_t added_ = 0;
};

// Writes the ready replies; fills the plan.
// The whole fields of each reply go into outgoing under the offset of every header block
// written for it (fileStart is the message file's length before the writer's first byte);
// with kludges, a field longer than a header block holds also starts the text.
Status WriteReplies(import::ImportContext& ctx, const std::vector<base::MainHdrRecord>& replies,
                    MessageFileWriter& writer, const core::LocalTime& now, Plan& plan,
                    std::int64_t fileStart, bool kludges,
                    std::map<std::int64_t, OutgoingFields>& outgoing);

// ---------------------------------------------------------------------------------------
// What the base records of a build (upload_state.cpp)

// The replies conference as it stands: its record and its replies in number order.
struct RepliesConference {
  base::ConfHdrRecord conference;
  std::vector<base::MainHdrRecord> replies;
};

// Nothing when the base has no replies conference.
Result<std::optional<RepliesConference>> ReadRepliesConference(platform::TablesFile& tables);

// A reply that goes out with the next build: neither held nor marked deleted.
bool IsReady(const base::MainHdrRecord& reply);

// The base's state with where the upload stands.
base::BaseStateRecord WithUploadStep(base::BaseStateRecord state, UploadStep step,
                                     const Fingerprint& of);

// Records where the upload stands, as the last change before the commit it belongs to.
// The state is read before the changes: reading it closes a cursor, and every close
// commits what is pending.
Status SetUploadStep(platform::TablesFile& tables, const base::BaseStateRecord& before,
                     UploadStep step, const Fingerprint& of);

Result<base::BaseStateRecord> StateBefore(platform::TablesFile& tables);

// Whether the fingerprint is the one the state records (a size past 32 bits as the
// largest the state holds).
bool SameFingerprint(const Fingerprint& a, const base::BaseStateRecord& state);

// The replies of the build get STATUS "S", and the base records the build's message file,
// in one commit: from then on the packet decides where they are.
Status MarkSending(import::ImportContext& ctx, const std::vector<base::MainHdrRecord>& sent,
                   const Fingerprint& messageFile);

// The replies of a build that did not reach the packet are ready again.
Status UnmarkSending(import::ImportContext& ctx);

// The base after a verified packet, in one commit: the replies in it (STATUS "S") and
// those marked deleted go, the others are numbered 1 … n (the newly held ones held), the
// replies conference and the reply counter say so, and no build is under way any more.
Status CommitBuild(import::ImportContext& ctx, const std::vector<std::int32_t>& newlyHeld);

// ---------------------------------------------------------------------------------------
// What the user is asked and told (upload_dialogs.cpp)

// Tells the user what went wrong: a box that waits for a key, or a line of the batch log.
void Tell(import::ImportContext& ctx, const std::string& text);

// Whether the build goes on into an existing packet (true) or replaces it (false).
bool AskAppend(import::ImportContext& ctx, const UploadOptions& options);

// What an earlier run left and how it was settled, when there is anything to say.
void ShowNotes(import::ImportContext& ctx, const std::vector<std::string>& notes);

// Tells the user what the build did: the packet, what it holds and what stayed behind;
// one box, or lines of the batch log. A build the user declined, or one that failed and
// said why, adds nothing.
void ShowOutcome(import::ImportContext& ctx, const BuildReport& report);

// "1 reply", "2 replies".
std::string Plural(int count, const std::string& one, const std::string& many);

}  // namespace talvo::packets::upload_parts
