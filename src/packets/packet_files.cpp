// The side files of a packet. Everything external (the unarchiver, the list program,
// XCOPY) goes through the program's shell service. Names from a packet or from its
// services file reach a command only as single words that ScriptWord or CommandWord has
// checked, and every command line keeps its whole length: a long directory must never
// lose its end.
#include "packets/packet_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/settings.h"
#include "core/pickers.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/packet_picker.h"
#include "import/unpack.h"
#include "platform/command_interpreter.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/screen.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
using core::Trim;
using core::TrimRight;
using import::ScriptWord;
using import::Unarchiver;

// The tune that comes with the boxes saying nothing is there to work on.
constexpr std::string_view kNothingTune = "MB L32 N0";
// How long those boxes stay, in tenths of a second, unless a key ends them.
constexpr int kBoxTenths = 19;
constexpr std::string_view kBulletinPattern = "BLT*.*";
constexpr std::string_view kServicesFile = "SERVICES.DAT";
constexpr std::string_view kQuitEntry = "Quit";
// A service entry: the name in this many columns, then "- " and the description.
constexpr std::size_t kServiceNameColumns = 9;
constexpr std::size_t kLongestServiceEntry = 76;
// The widest list the screen holds: its columns less the frame's shadow.
constexpr int kWidestList = platform::Screen::kCols - 2;

std::string LastPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> FirstMatch(const std::string& patternPath) {
  std::vector<std::string> names = platform::ListFiles(patternPath);
  if (names.empty()) return std::nullopt;
  return names.front();
}

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A path as one word of a command line given to the shell service directly, where no
// batch expansion takes place: quoted when it holds a blank. Control characters and
// double quotes cannot be part of one word.
Result<std::string> CommandWord(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return IsControl(c) || c == '"'; })) {
    return Error::Refused("The name~" + platform::NameForScreen(text) +
                          "~holds a control character or a double quote:~it cannot go "
                          "into a command line.");
  }
  return platform::QuoteForCommandLine(text);
}

void ResetScreen(core::Ui& ui) {
  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(7, 0);
}

// A box that goes by itself after a moment or at a key.
void BriefBox(core::Ui& ui, const std::string& text) {
  core::ShowMessage(ui, core::BoxStyle::Error, text);
  core::Pause(ui, kBoxTenths);
  ResetScreen(ui);
}

void NothingThere(core::Ui& ui, const std::string& text) {
  ui.tunes.Play(kNothingTune);
  BriefBox(ui, text);
}

// Why a command was not run, in a box that waits for a key.
void Refuse(core::Ui& ui, const std::string& text) {
  core::ErrorTune(ui);
  core::ShowMessage(ui, core::BoxStyle::Error, "~" + text + "~", core::KeyWait::Yes);
  ResetScreen(ui);
}

// Taking a file out of a packet first deletes the files of its kind in the work
// directory (all bulletins, for one): in a directory that is not the program's own, such
// as the user's home, they could be the user's files.
bool WorkDirectoryOwn(base::BaseContext& ctx) {
  if (config::WorkDirectorySafeToEmpty(ctx.settings, ctx.run.HomeDir)) return true;
  Refuse(ctx.ui, "The work directory~" + platform::NameForScreen(ctx.settings.WorkDir) +
                     "~is not a directory of its own:~nothing is taken out of a packet into it.");
  return false;
}

// Runs the lines as the work directory's command script. False, after a box, when the
// script could not be written.
bool RunCommandScript(base::BaseContext& ctx, const std::vector<std::string>& lines, int mode) {
  if (Status ran = import::RunCommandScript(ctx, lines, mode); !ran) {
    Refuse(ctx.ui, ran.error().message);
    return false;
  }
  return true;
}

// The unarchiver line that takes members out of the current packet: unarchiver, packet,
// members, destination; the words checked.
Result<std::string> UnpackLine(const base::BaseContext& ctx, const Unarchiver& unarchiver,
                               std::string_view members, const std::string& destination) {
  const auto packet = TALVO_TRY(ScriptWord(ctx.settings.PacketDir + Trim(ctx.run.CurrentPacket)));
  const auto what = TALVO_TRY(ScriptWord(members));
  const auto where = TALVO_TRY(ScriptWord(destination));
  return unarchiver.command + " " + packet + " " + what + " " + where;
}

// Without an unarchiver the packet's own name would become the command.
bool UnarchiverConfigured(core::Ui& ui, const Unarchiver& unarchiver) {
  if (!Trim(unarchiver.command).empty()) return true;
  Refuse(ui, "No unarchiver is configured; nothing is taken out of the packet.");
  return false;
}

// Runs one unarchiver line through a command script; false, after a box, when a name
// could not go into it.
bool Unpack(base::BaseContext& ctx, const Unarchiver& unarchiver, std::string_view members,
            const std::string& destination, int mode) {
  if (!UnarchiverConfigured(ctx.ui, unarchiver)) return false;
  const auto line = UnpackLine(ctx, unarchiver, members, destination);
  if (!line) {
    Refuse(ctx.ui, line.error().message);
    return false;
  }
  return RunCommandScript(ctx, {"@ECHO OFF", *line, "EXIT"}, mode);
}

// What the packet list's choice stands for: a packet, or the copy of the file already in
// the work directory.
enum class ChosenEntry { Packet, Copy };

// The copy was chosen when the chosen name matches, in the work directory, the same file
// as the path. Nothing to match means a packet was chosen, never the copy.
ChosenEntry EntryChosen(const base::BaseContext& ctx, const std::string& path) {
  const std::string chosen = Trim(ctx.run.CurrentPacket);
  if (chosen.empty()) return ChosenEntry::Packet;
  const auto copy = FirstMatch(ctx.settings.WorkDir + chosen);
  const auto asked = FirstMatch(path);
  return copy && asked && platform::SameNameNoCase(*copy, *asked) ? ChosenEntry::Copy
                                                                  : ChosenEntry::Packet;
}

// Shows files with the configured list program, one word each.
void ShowWithLister(base::BaseContext& ctx, const std::vector<std::string>& paths) {
  const std::string lister = Trim(ctx.settings.ListCommand);
  if (lister.empty()) {
    // Without a list program the file's own name would become the command.
    Refuse(ctx.ui, "No list program is configured; the file is not shown.");
    return;
  }
  std::string command = lister;
  for (const std::string& path : paths) {
    const auto word = CommandWord(path);
    if (!word) {
      Refuse(ctx.ui, word.error().message);
      return;
    }
    command += " " + *word;
  }
  platform::Screen& screen = ctx.ui.screen();
  screen.SetCursorShape(6, 7);
  screen.ShowCursor(true);
  if (ctx.runShell) ctx.runShell("", command, 0);
  screen.ShowCursor(false);
}

// The bulletin to show: one chosen from those in the work directory, or all of them for
// the "BLT*.*" entry. Nothing when the list was left.
std::vector<std::string> ChooseBulletins(base::BaseContext& ctx) {
  const std::string& work = ctx.settings.WorkDir;
  const std::optional<core::PickedFile> chosen =
      core::FilePicker(ctx.ui, work, std::string(kBulletinPattern), "");
  if (!chosen || chosen->name.empty()) return {};
  const core::PickedFile& picked = *chosen;
  if (picked.name == kBulletinPattern) {
    std::vector<std::string> names = platform::ListFiles(picked.directory + picked.name);
    core::SortStrings(names, 0, static_cast<int>(names.size()) - 1);
    for (std::string& name : names) name = picked.directory + name;
    return names;
  }
  return {picked.directory + picked.name};
}

void EmptyServicesDirectory(const std::string& dir) {
  if (!platform::ListFiles(dir + "*.*").empty()) (void)platform::DeleteFiles(dir + "*.*");
}

// Unpacks the chosen service's package into the services directory: first out of the
// packet into the work directory (unless the services file was the copy already there),
// then, once the package is there to be looked at, a ZIP package is unpacked and any
// other copied.
void RunService(base::BaseContext& ctx, const std::string& service, const Unarchiver& unarchiver,
                ChosenEntry chosen, const std::string& servicesDir) {
  const std::string& work = ctx.settings.WorkDir;
  EmptyServicesDirectory(servicesDir);
  if (chosen == ChosenEntry::Packet &&
      !Unpack(ctx, unarchiver, service + ".*", work, unarchiver.mode))
    return;
  const auto target = ScriptWord(servicesDir);
  if (!target) {
    Refuse(ctx.ui, target.error().message);
    return;
  }
  std::string line;
  const auto zip = platform::FindFileNoCase(work + service + ".ZIP");
  if (zip && !UnarchiverConfigured(ctx.ui, unarchiver)) return;
  if (zip) {
    const auto package = ScriptWord(*zip);
    if (!package) {
      Refuse(ctx.ui, package.error().message);
      return;
    }
    line = unarchiver.command + " " + *package + " *.* " + *target;
  } else {
    const auto package = ScriptWord(work + service + ".*");
    if (!package) {
      Refuse(ctx.ui, package.error().message);
      return;
    }
    line = "XCOPY " + *package + " " + *target;
  }
  (void)RunCommandScript(ctx, {"@ECHO OFF", line, "EXIT"}, unarchiver.mode);
}

// The services file's list: the user picks a service, whose package is then unpacked.
// The services directory is gone afterwards, whatever was chosen.
void RunServices(base::BaseContext& ctx, const std::string& servicesPath,
                 const Unarchiver& unarchiver, ChosenEntry chosen) {
  core::Ui& ui = ctx.ui;
  const std::string servicesDir = ctx.settings.WorkDir + std::string(kServicesDirectory) + "/";
  std::error_code ignored;
  fs::create_directories(servicesDir, ignored);

  std::string content;
  {
    std::ifstream in(servicesPath, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<Service> services = ReadServices(platform::FileTextToCp437(content));
  const ServiceList list = ServiceListOf(services);
  std::vector<std::string> entries = list.entries;
  const std::string choice = core::CentredPickList(ui, " " + ctx.GetString(kServicesTitleEntry),
                                                   static_cast<int>(entries.size()), entries,
                                                   list.width, core::PickEdit::Off, "")
                                 .value_or("");
  const auto picked = std::find(list.entries.begin(), list.entries.end(), choice);
  const auto index = static_cast<std::size_t>(picked - list.entries.begin());
  if (!choice.empty() && index < services.size()) {
    const std::string& name = services[index].name;
    if (!UsableServiceName(name)) {
      Refuse(ui, "The service name~" + name +
                     "~is no file name of 1 to 8 characters:~its package cannot be unpacked.");
    } else {
      ui.screen().ClearWindow();
      RunService(ctx, name, unarchiver, chosen, servicesDir);
    }
  }
  EmptyServicesDirectory(servicesDir);
  fs::remove(servicesDir, ignored);
}

bool IsDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<Service> ReadServices(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string line(content.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // A DOS end-of-file mark ends the text.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto eof = lines[i].find('\x1A'); eof != std::string::npos) {
      lines[i].erase(eof);
      lines.resize(lines[i].empty() ? i : i + 1);
      break;
    }
  }
  std::vector<Service> services;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    services.push_back({Trim(lines[i]), i + 1 < lines.size() ? TrimRight(lines[i + 1]) : ""});
  }
  return services;
}

bool UsableServiceName(std::string_view name) {
  return !name.empty() && name.size() <= 8 && name.front() != '-' &&
         std::all_of(name.begin(), name.end(), IsDosNameChar);
}

ServiceList ServiceListOf(const std::vector<Service>& services) {
  std::size_t longest = 0;
  for (const Service& service : services) longest = std::max(longest, service.description.size());
  const std::size_t columns = longest + 11;
  ServiceList list;
  for (const Service& service : services) {
    std::string entry = core::PadOrCut(service.name, kServiceNameColumns) + "- " +
                        core::PadOrCut(service.description, columns);
    entry.resize(std::min(entry.size(), kLongestServiceEntry));
    list.entries.push_back(std::move(entry));
  }
  list.entries.emplace_back(kQuitEntry);
  list.width = std::min(static_cast<int>(columns) + 3, kWidestList);
  return list;
}

bool ViewPacketFile(base::BaseContext& ctx, const std::string& path,
                    const std::string& lastPacket) {
  core::Ui& ui = ctx.ui;
  const config::Settings& settings = ctx.settings;
  const std::string asked = LastPart(path);
  const bool history = core::TestOption(config::kPacketHistory, settings.Options);
  const std::string prefix = history ? settings.BoardPrefix : std::string();
  if (platform::ListFiles(settings.PacketDir + prefix + "*.QW*").empty() &&
      platform::ListFiles(path).empty()) {
    NothingThere(ui, " No " + platform::NameForScreen(path) + " or QWK File found");
    return false;
  }

  const bool picked = import::PacketPicker(ui, settings, ctx.run, path, lastPacket);
  const std::string name = FirstMatch(path).value_or(asked);
  const Unarchiver unarchiver = import::PrepareUnarchiver(settings.UnarchiveCommand);
  ResetScreen(ui);
  if (!picked) return false;
  ui.screen().ClearWindow();

  const ChosenEntry chosen = EntryChosen(ctx, path);
  if (chosen == ChosenEntry::Packet) {
    if (!WorkDirectoryOwn(ctx)) return true;
    // Whatever an earlier packet left of this kind goes, so that what is shown is this
    // packet's; for bulletins that is every bulletin.
    if (!platform::ListFiles(path).empty()) (void)platform::DeleteFiles(path);
    if (!Unpack(ctx, unarchiver, asked, settings.WorkDir, 1)) return true;
  }
  const auto found = FirstMatch(path);
  if (!found) {
    BriefBox(ui, "~" + platform::NameForScreen(name) + " File not found~");
    return true;
  }

  if (!platform::SameNameNoCase(asked, kServicesFile)) {
    if (core::Upper(asked).find(kBulletinPattern) != std::string::npos) {
      const std::vector<std::string> bulletins = ChooseBulletins(ctx);
      if (!bulletins.empty()) ShowWithLister(ctx, bulletins);
      return true;
    }
    ShowWithLister(ctx, {settings.WorkDir + *found});
    return true;
  }
  RunServices(ctx, settings.WorkDir + *found, unarchiver, chosen);
  return true;
}

bool CollectNewFiles(base::BaseContext& ctx, const std::string& path,
                     const std::string& lastPacket) {
  core::Ui& ui = ctx.ui;
  const config::Settings& settings = ctx.settings;
  const Unarchiver unarchiver = import::PrepareUnarchiver(settings.UnarchiveCommand);
  if (platform::ListFiles(settings.PacketDir + settings.BoardPrefix + "*.QW*").empty() &&
      platform::ListFiles(path).empty()) {
    NothingThere(
        ui, " No " + platform::NameForScreen(path) + " " + ctx.GetString(kNoPacketWithFileEntry));
    return false;
  }

  // Only packets that hold a list of new files are offered, with the copy in the work
  // directory first when there is one.
  const std::string name = FirstMatch(path).value_or(LastPart(path));
  const bool picked = import::PacketPicker(ui, settings, ctx.run, name, lastPacket);
  ResetScreen(ui);
  if (!picked) return false;
  ui.screen().ClearWindow();

  if (EntryChosen(ctx, path) == ChosenEntry::Packet) {
    if (!WorkDirectoryOwn(ctx)) return true;
    if (const auto old = FirstMatch(path)) {
      // A copy that cannot be removed is unpacked over or shown as it is.
      std::error_code ignored;
      fs::remove(settings.WorkDir + *old, ignored);
    }
    if (!Unpack(ctx, unarchiver, name, settings.WorkDir, 1)) return true;
  }
  const auto found = FirstMatch(path);
  if (!found) {
    BriefBox(ui, "~" + platform::NameForScreen(name) + " " + ctx.GetString(kNotInPacketEntry));
    return true;
  }

  std::string content;
  {
    std::ifstream in(settings.WorkDir + *found, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string text = platform::FileTextToCp437(content);
  if (const auto eof = text.find('\x1A'); eof != std::string::npos) text.erase(eof);
  std::string appended;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    appended += platform::Cp437ToFileText(core::TrimRightView(line)) + "\n";
    start = end + 1;
  }
  const std::string running =
      platform::CreationPath(settings.BaseDir + TrimRight(settings.BoardName) + ".NEW");
  std::ofstream out(running, std::ios::binary | std::ios::app);
  out << appended;
  out.flush();
  if (!out) {
    Refuse(ui, "The list of new files~" + platform::NameForScreen(running) + "~cannot be written.");
  }
  return true;
}

bool ExtractPointerFiles(base::BaseContext& ctx, const std::string& lastPacket) {
  core::Ui& ui = ctx.ui;
  const config::Settings& settings = ctx.settings;
  const bool picked = import::PacketPicker(ui, settings, ctx.run, "", lastPacket);
  const std::string packet = Trim(ctx.run.CurrentPacket);
  ResetScreen(ui);
  if (!picked || packet.empty() || !platform::FileExists(settings.PacketDir + packet)) {
    return false;
  }
  if (Trim(settings.ReplyDir).empty()) return true;
  const Unarchiver unarchiver = import::PrepareUnarchiver(settings.UnarchiveCommand);
  (void)Unpack(ctx, unarchiver, "*.ptr", settings.ReplyDir, unarchiver.mode);
  return true;
}

}  // namespace talvo::packets
