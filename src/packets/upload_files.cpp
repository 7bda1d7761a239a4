// The upload packet's files: their names, the fingerprint that tells a build's packet from
// any other, and the unarchiver's work on a packet (unpacking it, or pulling one member out
// to compare it with what was written).
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/text.h"
#include "import/import_packet.h"
#include "import/unpack.h"
#include "packets/reply_packet.h"
#include "packets/upload_parts.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"

namespace talvo::packets {

namespace fs = std::filesystem;

// ReplyDir is joined to each name without a separator, so it must already end in one; the board
// name is trimmed so stray blanks do not enter a file name.
UploadFiles UploadFilesOf(const config::Settings& settings) {
  const std::string board = core::Trim(settings.BoardName);
  return {settings.ReplyDir + board + ".MSG", settings.ReplyDir + board + ".REP",
          settings.ReplyDir + core::Trim(settings.BoardPrefix) + "01.MSG",
          settings.ReplyDir + board + ".RPN", settings.ReplyDir + board + ".MS~"};
}

// The 32-bit FNV-1a hash of the bytes, paired with their length, so two files differ if either the
// hash or the size differs.
Fingerprint FingerprintOf(std::string_view bytes) {
  std::uint32_t sum = 2166136261U;
  for (const char c : bytes) {
    // The cast keeps bytes above 127 from sign-extending before the XOR; the multiply wraps modulo
    // 2^32.
    sum ^= static_cast<unsigned char>(c);
    sum *= 16777619U;
  }
  return {sum, static_cast<std::int64_t>(bytes.size())};
}

namespace upload_parts {

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  // The error_code overload keeps a failed delete from throwing.
  if (const auto found = platform::FindFileNoCase(path)) fs::remove(*found, ignored);
}

bool UnpackUploadPacket(import::ImportContext& ctx, const std::string& packet) {
  const import::Unarchiver unarchiver = import::PrepareUnarchiver(ctx.settings.UnarchiveCommand);
  const auto packetWord = import::ScriptWord(packet);
  const auto replyWord = import::ScriptWord(ctx.settings.ReplyDir);
  // Bails out before the screen is cleared when either path cannot become a script word.
  if (!packetWord || !replyWord) return false;
  ctx.ui.screen().ClearWindow();
  (void)import::RunCommandScript(
      ctx, {"@ECHO OFF", unarchiver.command + " " + *packetWord + " *.* " + *replyWord, "EXIT"},
      unarchiver.mode);
  // The script's own result is ignored: true means only that the command was run.
  return true;
}

std::optional<std::string> PacketMember(const std::string& packet, const std::string& memberName,
                                        const std::string& scratchDir) {
  std::error_code error;
  // Named by process id so that runs sharing a scratch directory do not collide; cleared first to
  // drop leftovers.
  const fs::path check =
      fs::path(scratchDir) / ("REPCHECK." + std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(check, error);
  const std::string dest = check.string() + "/";
  auto extracted =
      platform::ExtractArchive(packet, {memberName}, dest, platform::Existing::Replace);
  std::optional<std::string> bytes;
  // Only exactly one extracted member counts as found.
  if (extracted && extracted->extracted.size() == 1) {
    if (auto read = platform::ReadWholeFile(dest + extracted->extracted.front())) {
      bytes = std::move(*read);
    }
  }
  // Removed whatever the outcome; errors here are ignored.
  fs::remove_all(check, error);
  return bytes;
}

std::string ScratchDirOf(const config::Settings& settings) {
  return settings.WorkDir.empty() ? settings.ReplyDir : settings.WorkDir;
}

}  // namespace upload_parts
}  // namespace talvo::packets
