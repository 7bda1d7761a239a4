// Download packet rotation at start-up. The history exists only as file names in the
// packet directory, so every step is a listing, a sort and renames; renames never
// overwrite, and a step whose target is taken is skipped.
#include "packets/rotation.h"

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

constexpr std::string_view kCommandScript = "ZAZIZOD4.BAT";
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

std::vector<std::string> SortedFiles(const std::string& patternPath) {
  std::vector<std::string> names = platform::ListFiles(patternPath);
  core::SortStrings(names, 0, static_cast<int>(names.size()) - 1);
  return names;
}

// Writes the work directory's command script and runs it through the shell service;
// the script is gone afterwards.
void RunCommandScript(import::ImportContext& ctx, const std::vector<std::string>& lines, int mode) {
  const std::string script =
      platform::CreationPath(ctx.settings.WorkDir + std::string(kCommandScript));
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    if (!out) return;
  }
  if (ctx.runShell) {
    ctx.runShell("", platform::QuoteForCommandLine(script), mode);
  }
  RemoveFile(script);
}

// Fresh downloads, named as the board names them, take the names BoardPrefix + ".QW1",
// ".QW2" … in arrival order; the one the board calls ".QWK" comes first.
void NumberFreshDownloads(const config::Settings& settings, const std::string& board) {
  const std::string& dir = settings.PacketDir;
  int number = 0;
  for (const std::string& name : platform::ListFiles(dir + board + ".QW*")) {
    ++number;
    const std::string suffix = platform::SameNameNoCase(Trim(name), board + ".QWK")
                                   ? "000"
                                   : LastChars("000" + std::to_string(number), 3);
    (void)platform::RenameFile(dir + name, dir + std::string(kArrivalStem) + suffix);
  }
  const std::vector<std::string> arrived = SortedFiles(dir + std::string(kArrivalStem) + "*");
  for (std::size_t k = 1; k <= arrived.size(); ++k) {
    const std::string extension = ".Q" + LastChars("W" + std::to_string(k), 2);
    (void)platform::RenameFile(dir + arrived[k - 1], dir + settings.BoardPrefix + extension);
  }
}

// Unpacks each fresh packet into the emptied work directory and imports what it yields.
void ImportFreshPackets(import::ImportContext& ctx, const std::vector<std::string>& fresh,
                        const Unarchiver& unarchiver, const ImportPacketHook& importPacket) {
  const config::Settings& settings = ctx.settings;
  const std::string& work = settings.WorkDir;
  // Every fresh packet empties the work directory, which must be one that may be emptied.
  if (!config::WorkDirectorySafeToEmpty(ctx.settings, ctx.run.HomeDir)) return;
  const auto workWord = ScriptWord(work);
  const auto replyWord = ScriptWord(settings.ReplyDir);
  const bool pointerFiles = core::TestOption(config::kUnpackPointerFiles, settings.Options);
  for (const std::string& packet : fresh) {
    // Emptied for every packet: a packet without MESSAGES.DAT must not find the one the
    // packet before it left.
    if (!platform::ListFiles(work + "*.*").empty()) (void)platform::DeleteFiles(work + "*.*");
    const auto packetWord = ScriptWord(settings.PacketDir + Trim(packet));
    if (packetWord && workWord) {
      std::vector<std::string> lines{
          "@ECHO OFF",
          unarchiver.command + " " + *packetWord + " messages.dat control.dat *.hdr " + *workWord};
      if (pointerFiles && replyWord) {
        lines.push_back(unarchiver.command + " " + *packetWord + " *.ptr " + *replyWord);
      }
      lines.emplace_back("EXIT");
      RunCommandScript(ctx, lines, unarchiver.mode);
    }
    if (!platform::FileExists(work + "MESSAGES.DAT")) {
      import::ReportUnpackFailure(ctx);
      continue;
    }
    if (importPacket) importPacket(ctx);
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
  RunCommandScript(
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
  const std::string firstFresh = dir + prefix + ".QW1";

  if (packetCount == 1) {
    if (platform::FileExists(firstFresh))
      (void)platform::RenameFile(firstFresh, dir + prefix + "01.QWK");
    const std::vector<std::string> now = platform::ListFiles(pattern);
    if (!now.empty()) ctx.run.CurrentPacket = now.front();
    return;
  }

  std::vector<std::string> sorted = SortedFiles(pattern);
  if (!platform::FileExists(firstFresh)) {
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

  sorted = SortedFiles(pattern);
  RunCleanupScript(ctx, sorted, packetCount, board, mode);
  if (!sorted.empty()) ctx.run.CurrentPacket = sorted.front();
}

}  // namespace

void RotateDownloadPackets(import::ImportContext& ctx, const ImportPacketHook& importPacket) {
  const config::Settings& settings = ctx.settings;
  if (!core::TestOption(config::kPacketHistory, settings.Options)) return;
  const std::string& dir = settings.PacketDir;
  const int packetCount =
      static_cast<int>(platform::ListFiles(dir + settings.BoardPrefix + "*.QW*").size());
  if (packetCount == 0) return;
  const Unarchiver unarchiver = PrepareUnarchiver(settings.UnarchiveCommand);
  const std::string board = Trim(settings.BoardName);

  if (!platform::ListFiles(dir + board + ".QW*").empty()) {
    NumberFreshDownloads(settings, board);
    const std::vector<std::string> fresh = platform::ListFiles(dir + settings.BoardPrefix + ".QW*");
    if (core::TestOption(config::kImportAtStartup, settings.Options)) {
      ImportFreshPackets(ctx, fresh, unarchiver, importPacket);
    }
  }
  NumberHistory(ctx, packetCount, board, unarchiver.mode);
}

}  // namespace talvo::packets
