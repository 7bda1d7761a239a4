// Unpacking packets through the command script. The script is the only thing handed to
// the command interpreter, and every name in it has been checked to be one plain word,
// so a packet called "a;$(rm -rf ~).QWK" is just a file the unarchiver fails or succeeds
// to open.
#include "import/unpack.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "config/settings.h"
#include "config/shell.h"
#include "core/error_report.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/import_flow.h"
#include "import/packet_picker.h"
#include "import/staging.h"
#include "platform/archive.h"
#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"

namespace talvo::import {

namespace fs = std::filesystem;

namespace {

using core::Trim;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A name as it can be shown in a box or written to the log: control characters as "?".
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsControl(c)) c = '?';
  }
  return out;
}

// Tells the user why nothing was unpacked: the error tune and a box that waits for a key,
// or in batch mode a line of the batch log.
void Refuse(ImportContext& ctx, const std::string& text) {
  core::Ui& ui = ctx.ui;
  ctx.run.ImportFailed = true;
  core::ErrorTune(ui);
  core::ShowReport(ui, ctx.files, core::BoxStyle::Error, "~" + text + "~");
  ui.screen().SetWindow(1, platform::Screen::kRows);
}

// The message names the directory by the label the configuration form shows for it.
std::string UnusableWorkDirText(const ImportContext& ctx) {
  const std::string& dir = ctx.settings.WorkDir;
  const std::string label = "\"" + std::string(config::kWorkDirLabel.text) + "\"";
  return label + " names " + (dir.empty() ? std::string("no directory") : Printable(dir)) +
         ",~which is not a directory of its own: nothing is unpacked into it.~"
         "Choose another directory for " +
         label + " in the configuration.";
}

// "~ Hey " + the user's first name + entry 1: no packet to work on.
void ReportNoPackets(ImportContext& ctx) {
  core::Ui& ui = ctx.ui;
  core::ShowMessage(ui, core::BoxStyle::Error,
                    "~ Hey " + ctx.base.names.first + ctx.GetString(kNoPacketEntry),
                    core::KeyWait::Yes);
  ui.screen().SetWindow(1, platform::Screen::kRows);
}

bool WorkHoldsMessages(const ImportContext& ctx) {
  return platform::FileExists(ctx.settings.WorkDir + "MESSAGES.DAT");
}

}  // namespace

Unarchiver PrepareUnarchiver(std::string_view configured) {
  config::SwitchedCommand switched = config::CutNoSwapSwitch(configured);
  return {std::move(switched.command), switched.noSwap ? 1 : 0};
}

Result<std::string> ScriptWord(std::string_view text) {
  std::string word;
  for (const char c : text) {
    // A line end would start a command of its own, and a double quote cannot be quoted.
    if (IsControl(c) || c == '"') {
      return Error::Refused("The name " + Printable(text) +
                            " holds a control character or a double quote;~it cannot go "
                            "into a command line and is not unpacked.");
    }
    word += c;
    if (c == '%') word += '%';
  }
  return platform::QuoteForCommandLine(word);
}

Result<std::vector<std::string>> UnpackScriptLines(const UnpackRequest& request) {
  auto packet = TALVO_TRY(ScriptWord(request.packetPath));
  auto work = TALVO_TRY(ScriptWord(request.workDir));
  std::vector<std::string> lines{
      "@ECHO OFF", request.unarchiver + " " + packet + std::string(kPacketMembers) + work};
  if (!request.replyDir.empty()) {
    auto reply = TALVO_TRY(ScriptWord(request.replyDir));
    lines.push_back(request.unarchiver + " " + packet + std::string(kPointerMembers) + reply);
  }
  lines.emplace_back("EXIT");
  return lines;
}

bool WorkDirectoryUsable(const ImportContext& ctx) {
  return config::WorkDirectorySafeToEmpty(ctx.settings, ctx.run.HomeDir);
}

Status EmptyWorkDirectory(ImportContext& ctx) {
  if (!WorkDirectoryUsable(ctx)) return Error::Refused(UnusableWorkDirText(ctx));
  const std::string pattern = ctx.settings.WorkDir + "*.*";
  // Only regular files go. One that stays would pass for a part of the next packet: the
  // message file of the packet before would be imported again in its place.
  if (platform::ListFiles(pattern).empty()) return Ok{};
  auto deleted = platform::DeleteFiles(pattern);
  const std::vector<std::string> left = platform::ListFiles(pattern);
  if (deleted && left.empty()) return Ok{};
  const int err = deleted ? 0 : deleted.error().code;
  return Error::File(err, "The work directory " + Printable(ctx.settings.WorkDir) +
                              " cannot be emptied~(" +
                              Printable(left.empty() ? std::string("?") : left.front()) +
                              " stays in it): no packet is unpacked into it.");
}

void ReportWorkDirectoryFailure(ImportContext& ctx, const Error& error) {
  ctx.run.BatchFailed = true;
  Refuse(ctx, error.message);
}

void ReportUnusableWorkDirectory(ImportContext& ctx) {
  ctx.run.BatchFailed = true;
  Refuse(ctx, UnusableWorkDirText(ctx));
}

void ReportUnpackFailure(ImportContext& ctx) {
  core::Ui& ui = ctx.ui;
  ctx.run.ImportFailed = true;
  core::ErrorTune(ui);
  core::ShowReport(ui, ctx.files, core::BoxStyle::Error, ctx.GetString(kUnpackFailedEntry));
  ui.screen().SetWindow(1, platform::Screen::kRows);
}

namespace {

// The unarchiver's patterns as a list of words.
std::vector<std::string> PatternWords(std::string_view patterns) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < patterns.size()) {
    const std::size_t end = std::min(patterns.find(' ', at), patterns.size());
    if (end > at) words.emplace_back(patterns.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The shipped unarchiver in-process: the pointer files and the small members at once, the
// message file on a thread of its own. Nothing when that cannot start.
std::unique_ptr<InflatingMessages> StartInflating(ImportContext& ctx,
                                                  const UnpackRequest& request) {
  const auto existing =
      ShippedUnarchiver(PrepareUnarchiver(ctx.settings.UnarchiveCommand).command, ctx.run.HomeDir);
  if (!existing) return nullptr;
  if (!request.replyDir.empty()) {
    auto pointers = platform::ExtractArchive(request.packetPath, PatternWords(kPointerMembers),
                                             request.replyDir, *existing, platform::HelperBudget());
    if (!pointers || !pointers->problems.empty()) return nullptr;
  }
  std::vector<std::string> others;
  for (std::string& word : PatternWords(kPacketMembers)) {
    if (!platform::SameNameNoCase(word, "messages.dat")) others.push_back(std::move(word));
  }
  return InflatingMessages::Start(request.packetPath, request.workDir, *existing, others);
}

}  // namespace

bool UnpackPacket(ImportContext& ctx, const std::string& packetName, PointerFiles pointers,
                  std::unique_ptr<InflatingMessages>* alongside) {
  const config::Settings& settings = ctx.settings;
  if (!WorkDirectoryUsable(ctx)) {
    ReportUnusableWorkDirectory(ctx);
    return false;
  }
  const Unarchiver unarchiver = PrepareUnarchiver(settings.UnarchiveCommand);
  UnpackRequest request{
      unarchiver.command, settings.PacketDir + Trim(packetName), settings.WorkDir, {}};
  if (pointers == PointerFiles::Yes && !Trim(settings.ReplyDir).empty()) {
    request.replyDir = settings.ReplyDir;
  }
  auto lines = UnpackScriptLines(request);
  if (!lines) {
    Refuse(ctx, lines.error().message);
    return false;
  }

  std::error_code ignored;
  fs::create_directories(settings.WorkDir, ignored);
  // The message file found after the unarchiver ran must be the one it wrote: one left by
  // an earlier packet would otherwise be imported again when this packet fails to unpack.
  if (const auto left = platform::FindFileNoCase(settings.WorkDir + "MESSAGES.DAT")) {
    std::error_code error;
    fs::remove(*left, error);
    if (error) {
      ctx.run.BatchFailed = true;
      Refuse(ctx, "The message file " + Printable(*left) +
                      " of an earlier packet cannot be removed;~" + Printable(packetName) +
                      " is not unpacked.");
      return false;
    }
  }
  if (alongside != nullptr) {
    *alongside = StartInflating(ctx, request);
    if (*alongside) return true;
  }
  if (Status ran = RunCommandScript(ctx, *lines, unarchiver.mode); !ran) {
    Refuse(ctx, ran.error().message);
    return false;
  }
  return true;
}

Status RunCommandScript(base::BaseContext& ctx, const std::vector<std::string>& lines, int mode) {
  const std::string& work = ctx.settings.WorkDir;
  std::error_code ignored;
  fs::create_directories(work, ignored);
  const std::string script = platform::CreationPath(work + std::string(kCommandScriptName));
  auto command = TALVO_TRY(ScriptWord(script));
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    if (!out) {
      return Error::File(EIO, "The command script " + Printable(script) + " cannot be written.");
    }
  }
  if (ctx.runShell) ctx.runShell("", command, mode);
  fs::remove(script, ignored);
  return Ok{};
}

std::vector<std::string> StartupPackets(const ImportContext& ctx, int mode) {
  const core::RunState& run = ctx.run;
  const config::Settings& settings = ctx.settings;
  if (run.HasOption("/I:*")) {
    return platform::ListFiles(settings.PacketDir + Trim(settings.BoardName) + ".QW*");
  }
  const std::string option = mode == 1 ? "/I:" : "/Q:";
  const std::string& line = run.CommandLine;
  const auto at = line.find(option);
  if (at == std::string::npos) return {};
  const auto start = at + option.size();
  const auto end = line.find_first_of(" /", start);
  std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (name.find('.') == std::string::npos) name += ".QWK";
  return {name};
}

StartupHooks DefaultStartupHooks() {
  StartupHooks hooks;
  hooks.importPacket = [](ImportContext& ctx) { return ImportUnpackedPacket(ctx).ok(); };
  hooks.buildStagingBase = [](ImportContext& ctx) { return BuildStagingBaseFor(ctx).ok(); };
  return hooks;
}

namespace {

// Unpacks one packet and imports (mode 1) or stages it. False when the whole start-up
// import must stop (the work directory cannot be emptied, or the program must end).
bool UnpackAndTake(ImportContext& ctx, const std::string& packet, int mode,
                   const StartupHooks& hooks) {
  ctx.run.CurrentPacket = packet;
  // Emptied for every packet: a packet that yields no MESSAGES.DAT must not find the
  // one the packet before it left.
  if (const Status emptied = EmptyWorkDirectory(ctx); !emptied) {
    ctx.run.FailedPackets.push_back(packet);
    ReportWorkDirectoryFailure(ctx, emptied.error());
    return false;
  }
  if (!UnpackPacket(ctx, packet, PointerFiles::No)) {
    ctx.run.FailedPackets.push_back(packet);
    ctx.run.BatchFailed = true;
    return true;
  }
  if (!WorkHoldsMessages(ctx)) {
    ctx.run.FailedPackets.push_back(packet);
    ctx.run.BatchFailed = true;
    ReportUnpackFailure(ctx);
    return true;
  }
  const auto& step = mode == 1 ? hooks.importPacket : hooks.buildStagingBase;
  if (step && !step(ctx)) {
    ctx.run.FailedPackets.push_back(packet);
    ctx.run.BatchFailed = true;
  }
  return !ctx.run.EndRequested;
}

}  // namespace

void ResumeUnfinishedImport(ImportContext& ctx, const StartupHooks& hooks) {
  const auto packet = UnfinishedImport(ctx);
  if (!packet) return;
  const std::string text = "The import of " + Printable(*packet) +
                           " did not finish last time: it is imported again, and the messages "
                           "already in the base are passed over.";
  if (ctx.run.BatchMode) {
    ctx.files.batchLog().WriteLine(text);
  } else {
    core::ShowMessage(ctx.ui, core::BoxStyle::Notice,
                      "~The import of " + Printable(*packet) +
                          " did not finish last time.~It is "
                          "imported again; messages already in the base are passed over.~",
                      core::KeyWait::Yes);
  }
  (void)UnpackAndTake(ctx, *packet, 1, hooks);
}

void UnpackPackets(ImportContext& ctx, int mode, const StartupHooks& hooks) {
  core::Ui& ui = ctx.ui;
  ui.dialog.AbortFlag = 0;
  if (platform::ListFiles(ctx.settings.PacketDir + "*.QWK").empty()) {
    core::ErrorTune(ui);
    if (ctx.run.HasOption("/X")) {
      ctx.files.batchLog().WriteLine(kNoPacketsLogLine);
    } else {
      ReportNoPackets(ctx);
    }
    return;
  }

  for (const std::string& packet : StartupPackets(ctx, mode)) {
    if (!UnpackAndTake(ctx, packet, mode, hooks)) return;
  }
}

void UnpackPackets(ImportContext& ctx, int mode) {
  UnpackPackets(ctx, mode, DefaultStartupHooks());
}

ReadingUnpack UnpackForReading(ImportContext& ctx, const std::string& defaultPacket,
                               Inflation inflation) {
  core::Ui& ui = ctx.ui;
  platform::Screen& screen = ui.screen();
  const config::Settings& settings = ctx.settings;
  ReadingUnpack result;
  const bool history = core::TestOption(config::kPacketHistory, settings.Options);
  const std::string filter = history ? Trim(settings.BoardPrefix) : std::string();

  if (platform::ListFiles(settings.PacketDir + filter + "*.QW*").empty()) {
    const int top = screen.WindowTop();
    const int bottom = screen.WindowBottom();
    screen.SetColor(15, 12);
    screen.Print(5, 24, "         No QWK File        ");
    core::Pause(ui, 10);
    screen.SetWindow(top, bottom);
    ui.tunes.Play("MB L32 N0");
    return result;
  }

  const bool chosen = PacketPicker(ctx.ui, ctx.settings, ctx.run, "MESSAGES.DAT", defaultPacket);
  const std::string packet = Trim(ctx.run.CurrentPacket);
  if (!chosen || packet.empty()) return result;
  result.ready = true;
  if (platform::SameNameNoCase(packet, "MESSAGES.DAT")) return result;

  // The staging base belongs to the packet unpacked before; a new packet is indexed anew.
  if (const auto staging = platform::FindFileNoCase(settings.WorkDir + "Messages.hdr")) {
    RemoveStagingBase(*staging);
  }
  screen.ClearWindow();

  const bool main =
      platform::SameNameNoCase(packet, Trim(settings.BoardName) + ".QWK") ||
      (history && platform::SameNameNoCase(packet, Trim(settings.BoardPrefix) + "01.QWK"));
  result.mainPacketUnpacked = main;
  const bool pointers = main && core::TestOption(config::kUnpackPointerFiles, settings.Options);
  result.pointers = pointers ? PointerFiles::Yes : PointerFiles::No;
  if (!UnpackPacket(ctx, packet, result.pointers,
                    inflation == Inflation::Alongside ? &result.inflating : nullptr)) {
    result.mainPacketUnpacked = false;
    result.ready = false;
    ui.dialog.AbortFlag = -1;
  }
  return result;
}

}  // namespace talvo::import
