// Download packet rotation at start-up. The history exists only as file names in the
// packet directory, so every step is a listing, a sort and renames; renames never
// overwrite, and a step whose target is taken is skipped.
#include "packets/rotation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/settings.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/unpack.h"
#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
using core::Trim;
using core::TwoDigits;
using import::PrepareUnarchiver;
// File names come from directory listings and are outside text: one that cannot be a word
// of a script line (ScriptWord refuses it) is left out of the script.
using import::ScriptWord;
using import::Unarchiver;

// Fresh downloads pass through these names while they are put in arrival order.
constexpr std::string_view kArrivalStem = "L127354X.";

std::string LastChars(const std::string& text, std::size_t n) {
  return text.size() > n ? text.substr(text.size() - n) : text;
}

void RemoveFile(const std::string& path) {
  if (const auto found = platform::FindFileNoCase(path)) {
    std::error_code ignored;
    fs::remove(*found, ignored);
  }
}

// Whether the packet's unpacking or import failed during this run: such a packet stays
// under its name, so that it is neither lost nor numbered into the history unread.
bool Held(const core::RunState& run, const std::string& name) {
  for (const std::string& failed : run.FailedPackets) {
    if (platform::SameNameNoCase(Trim(failed), Trim(name))) return true;
  }
  return false;
}

// The files of the pattern, without the held packets.
std::vector<std::string> Listing(const core::RunState& run, const std::string& patternPath) {
  std::vector<std::string> names = platform::ListFiles(patternPath);
  std::erase_if(names, [&run](const std::string& name) { return Held(run, name); });
  return names;
}

std::vector<std::string> SortedFiles(const core::RunState& run, const std::string& patternPath) {
  std::vector<std::string> names = Listing(run, patternPath);
  core::SortStrings(names, 0, static_cast<int>(names.size()) - 1);
  return names;
}

// Fresh downloads, named as the board names them, take the names BoardPrefix + ".QW1",
// ".QW2" … in arrival order; the one the board calls ".QWK" comes first.
// Held packets keep their names; a fresh number one of them takes is passed over.
void NumberFreshDownloads(const core::RunState& run, const config::Settings& settings,
                          const std::string& board) {
  const std::string& dir = settings.PacketDir;
  int number = 0;
  for (const std::string& name : Listing(run, dir + board + ".QW*")) {
    ++number;
    const std::string suffix = platform::SameNameNoCase(Trim(name), board + ".QWK")
                                   ? "000"
                                   : LastChars("000" + std::to_string(number), 3);
    (void)platform::RenameFile(dir + name, dir + std::string(kArrivalStem) + suffix);
  }
  const std::vector<std::string> arrived = SortedFiles(run, dir + std::string(kArrivalStem) + "*");
  int k = 0;
  for (const std::string& name : arrived) {
    std::string target;
    do {
      ++k;
      target = settings.BoardPrefix + ".Q" + LastChars("W" + std::to_string(k), 2);
    } while (Held(run, target) && platform::FileExists(dir + target));
    (void)platform::RenameFile(dir + name, dir + target);
  }
}

// Unpacks each fresh packet into the emptied work directory and imports what it yields.
void ImportFreshPackets(import::ImportContext& ctx, const std::vector<std::string>& fresh,
                        const Unarchiver& unarchiver, const ImportPacketHook& importPacket) {
  const config::Settings& settings = ctx.settings;
  const std::string& work = settings.WorkDir;
  // Every fresh packet empties the work directory, which must be one that may be emptied;
  // otherwise none is imported, and none may move as if it had been.
  if (!config::WorkDirectorySafeToEmpty(ctx.settings, ctx.run.HomeDir)) {
    ctx.run.FailedPackets.insert(ctx.run.FailedPackets.end(), fresh.begin(), fresh.end());
    import::ReportUnusableWorkDirectory(ctx);
    return;
  }
  const auto workWord = ScriptWord(work);
  const auto replyWord = ScriptWord(settings.ReplyDir);
  const bool pointerFiles = core::TestOption(config::kUnpackPointerFiles, settings.Options);
  for (const std::string& packet : fresh) {
    // Emptied for every packet: a packet without MESSAGES.DAT must not find the one the
    // packet before it left.
    if (!platform::ListFiles(work + "*.*").empty()) (void)platform::DeleteFiles(work + "*.*");
    // A file that stays, above all the message file of the packet before, would pass for
    // this packet's: nothing is unpacked then.
    if (!platform::ListFiles(work + "*.*").empty()) {
      ctx.run.FailedPackets.push_back(packet);
      ctx.run.BatchFailed = true;
      ReportUnpackFailure(ctx);
      continue;
    }
    const auto packetWord = ScriptWord(settings.PacketDir + Trim(packet));
    if (packetWord && workWord) {
      std::vector<std::string> lines{
          "@ECHO OFF",
          unarchiver.command + " " + *packetWord + std::string(import::kPacketMembers) + *workWord};
      if (pointerFiles && replyWord) {
        lines.push_back(unarchiver.command + " " + *packetWord + " *.ptr " + *replyWord);
      }
      lines.emplace_back("EXIT");
      (void)import::RunCommandScript(ctx, lines, unarchiver.mode);
    }
    if (!platform::FileExists(work + "MESSAGES.DAT")) {
      ctx.run.FailedPackets.push_back(packet);
      ctx.run.BatchFailed = true;
      import::ReportUnpackFailure(ctx);
      continue;
    }
    // The packet being imported is the current one: an import that never ends is found
    // by that name at the next start.
    ctx.run.CurrentPacket = packet;
    if (importPacket && !importPacket(ctx)) {
      ctx.run.FailedPackets.push_back(packet);
      ctx.run.BatchFailed = true;
    }
  }
}

// The user's BoardName.CLN, copied into the work directory as a batch file and run with
// the packet at position CleanupCount of the history.
void RunCleanupScript(import::ImportContext& ctx, const std::vector<std::string>& history,
                      int packetCount, const std::string& board, int mode) {
  const config::Settings& settings = ctx.settings;
  const int position = settings.CleanupCount;
  if (position <= 0 || packetCount < position) return;
  const auto script = platform::FindFileNoCase(settings.BaseDir + board + ".CLN");
  if (!script) return;
  // With a keep count below the clean-up count the packet may have gone already.
  if (static_cast<std::size_t>(position) > history.size()) return;
  const std::string copy = settings.WorkDir + board + ".bat";
  const auto source = ScriptWord(*script);
  const auto target = ScriptWord(settings.WorkDir + "*.bat");
  const auto command = ScriptWord(copy);
  const auto packet =
      ScriptWord(settings.PacketDir + history[static_cast<std::size_t>(position - 1)]);
  if (!source || !target || !command || !packet) return;
  (void)import::RunCommandScript(
      ctx, {"@ECHO OFF", "XCOPY " + *source + " " + *target, *command + " " + *packet, "EXIT"},
      mode);
  RemoveFile(copy);
}

// Fresh packets (".QW1" …) sort before the history ("01.QWK" …) because "." sorts before
// the digits; every packet moves to its place in that order, 01 the newest, and those
// beyond the keep count go, with the upload packet of the same number.
void NumberHistory(import::ImportContext& ctx, int packetCount, const std::string& board,
                   int mode) {
  const config::Settings& settings = ctx.settings;
  const std::string& dir = settings.PacketDir;
  const std::string& prefix = settings.BoardPrefix;
  const std::string pattern = dir + prefix + "*.QW*";
  const core::RunState& run = ctx.run;
  const std::vector<std::string> fresh = SortedFiles(run, dir + prefix + ".QW*");

  if (packetCount == 1) {
    if (!fresh.empty()) (void)platform::RenameFile(dir + fresh.front(), dir + prefix + "01.QWK");
    const std::vector<std::string> now = Listing(run, pattern);
    if (!now.empty()) ctx.run.CurrentPacket = now.front();
    return;
  }

  std::vector<std::string> sorted = SortedFiles(run, pattern);
  if (fresh.empty()) {
    if (!sorted.empty()) ctx.run.CurrentPacket = sorted.front();
    return;
  }
  auto spare = [&](int m) { return dir + prefix + TwoDigits(m) + ".QWX"; };
  for (int m = packetCount; m >= 1; --m) {
    if (static_cast<std::size_t>(m) > sorted.size() || platform::FileExists(spare(m))) continue;
    (void)platform::RenameFile(dir + sorted[static_cast<std::size_t>(m - 1)], spare(m));
  }
  const int keep = settings.PacketBackups;
  for (int m = packetCount; m >= 1; --m) {
    if (!platform::FileExists(spare(m))) continue;
    if (keep > 0 && keep < m) {
      RemoveFile(spare(m));
      RemoveFile(dir + prefix + TwoDigits(m) + ".REP");
    } else {
      (void)platform::RenameFile(spare(m), dir + prefix + TwoDigits(m) + ".QWK");
    }
  }

  sorted = SortedFiles(run, pattern);
  RunCleanupScript(ctx, sorted, packetCount, board, mode);
  if (!sorted.empty()) ctx.run.CurrentPacket = sorted.front();
}

}  // namespace

void RotateDownloadPackets(import::ImportContext& ctx, const ImportPacketHook& importPacket) {
  const config::Settings& settings = ctx.settings;
  if (!core::TestOption(config::kPacketHistory, settings.Options)) return;
  const std::string& dir = settings.PacketDir;
  const std::string history = dir + settings.BoardPrefix + "*.QW*";
  if (Listing(ctx.run, history).empty()) return;
  const Unarchiver unarchiver = PrepareUnarchiver(settings.UnarchiveCommand);
  const std::string board = Trim(settings.BoardName);

  // Fresh packets are imported under the names the board gave them, before any of them
  // moves: one that fails stays where it is, and only the others join the history.
  std::vector<std::string> fresh = Listing(ctx.run, dir + board + ".QW*");
  const bool downloads = !fresh.empty();
  if (core::TestOption(config::kImportAtStartup, settings.Options)) {
    // Fresh packets numbered by an earlier run that stopped before the history took them
    // are imported too.
    for (const std::string& name : Listing(ctx.run, dir + settings.BoardPrefix + ".QW*")) {
      if (std::find(fresh.begin(), fresh.end(), name) == fresh.end()) fresh.push_back(name);
    }
    // The one the board calls ".QWK" arrived first.
    std::stable_partition(fresh.begin(), fresh.end(), [&board](const std::string& name) {
      return platform::SameNameNoCase(Trim(name), board + ".QWK");
    });
    if (downloads) ImportFreshPackets(ctx, fresh, unarchiver, importPacket);
  }
  if (downloads) NumberFreshDownloads(ctx.run, settings, board);
  const int packetCount = static_cast<int>(Listing(ctx.run, history).size());
  if (packetCount == 0) return;
  NumberHistory(ctx, packetCount, board, unarchiver.mode);
}

}  // namespace talvo::packets
