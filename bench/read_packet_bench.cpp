// Cost of reading a packet without importing it, next to MultiMail opening the same packet:
// generated ZIP packets of 10,000 and 100,000 messages (20 conferences, a few text blocks
// each) of today's shape (long names and subjects, a HEADERS.DAT section per message,
// kludge lines, polls and votes), read by both programs in the same run, each in a tmux
// terminal of its own on a private tmux server, rounds taking turns so that both meet the
// same load. TALVO reads the packet twice a round: as it is, and without its HEADERS.DAT,
// which shows what the whole fields cost.
//
//   read_packet_bench [--sizes=10000,100000] [--rounds=times each program opens a packet]
//                     [--dir=scratch directory] [--poll=milliseconds between screen reads]
//                     [--socket=tmux socket name] [--mm=MultiMail program]
//
// Both are timed the same way: from the tmux command that starts the work to the first
// screen read (capture-pane, polled every --poll milliseconds) that shows the result.
// TALVO is started for each round and waits at its main menu; its time runs from the "q"
// key to the conference screen (the packet picked, unpacked with the shipped pkunzip and
// indexed into the staging base), and the session is ended then. MultiMail's time runs
// from its start with the packet on the command line to its area list; Ctrl-X ends it.
// The floor of the method is timed beside them: a program that shows the awaited text at
// once, started the same way (for MultiMail) and answering a key the same way (for TALVO).
// TALVO's start from launch to its main menu (the base created) is shown apart.
//
// Figures per size: the median and worst time of each program, the median processor time
// it used for the work (its threads and the unarchiver it ran included), the peak memory of
// each process (VmHWM, read before it is ended), the ratios of the medians (TALVO with
// HEADERS.DAT over TALVO without it, and over MultiMail), and the floors. When MultiMail is
// not installed (Debian package multimail, program mm) the bench says so and prints
// TALVO's figures alone.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "config/settings.h"
#include "packet_generator/packet_writer.h"
#include "platform/process.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kBoard = "BENCHBBS";
constexpr std::string_view kUser = "JOHN DOE";
// How long any one wait may last before the bench gives up on it.
constexpr std::chrono::seconds kWaitBound{300};

struct Options {
  std::vector<long> sizes = {10000, 100000};
  int rounds = 5;
  std::string dir;
  std::chrono::milliseconds poll{20};
  std::string socket = "read_packet_bench";
  std::string mm;
};

std::string ProgramDir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Output {
  int code = -1;
  std::string text;
};

// Runs a program from an argument vector and gives what it printed (output and errors
// together) and its exit code.
Output Capture(const std::vector<std::string>& args) {
  Output out;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return out;
  platform::ChildSpec spec;
  spec.program = args[0];
  spec.args = args;
  spec.environment = platform::CurrentEnvironment();
  spec.stdoutFd = fds[1];
  spec.stderrFd = fds[1];
  auto pid = platform::StartChild(spec);
  ::close(fds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (pid) out.code = platform::WaitChild(*pid);
  return out;
}

bool Shows(const std::string& screen, const std::vector<std::string>& texts) {
  return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return screen.find(text) != std::string::npos;
  });
}

// A tmux server of the bench's own; every session the bench starts lives on it and ends
// with it.
class Tmux {
 public:
  Tmux(std::string program, std::string socket, const std::string& dir,
       std::chrono::milliseconds poll)
      : program_(std::move(program)), socket_(std::move(socket)), poll_(poll) {
    config_ = dir + "tmux.conf";
    // No status line, and a server that stays between sessions. Should the bench be
    // killed, the server still ends itself after a while, once it has no sessions.
    std::ofstream(config_) << "set -g status off\n"
                              "set -s exit-empty off\n"
                              "run-shell -b -C -d 3600 'set -s exit-empty on'\n";
  }
  // Ends the sessions still there; the server then ends by itself.
  ~Tmux() {
    (void)Run({"set", "-s", "exit-empty", "on"});
    const Output sessions = Run({"list-sessions", "-F", "#{session_name}"});
    std::size_t at = 0;
    while (at < sessions.text.size()) {
      const std::size_t end = sessions.text.find('\n', at);
      const std::string name = sessions.text.substr(at, end - at);
      if (!name.empty()) KillSession(name);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool StartServer() { return Run({"start-server"}).code == 0; }

  // Starts the command (its argument vector) in a new detached session of the given size.
  bool NewSession(const std::string& name, int columns, int rows,
                  const std::vector<std::string>& command) {
    std::vector<std::string> args = {
        "new-session",        "-d", "-s", name, "-x", std::to_string(columns), "-y",
        std::to_string(rows), "--"};
    args.insert(args.end(), command.begin(), command.end());
    const Output out = Run(args);
    if (out.code != 0) std::fprintf(stderr, "tmux new-session: %s", out.text.c_str());
    return out.code == 0;
  }
  bool Press(const std::string& session, const std::string& key) {
    return Run({"send-keys", "-t", session, key}).code == 0;
  }
  std::string Screen(const std::string& session) {
    return Run({"capture-pane", "-p", "-t", session}).text;
  }
  bool HasSession(const std::string& session) {
    return Run({"has-session", "-t", session}).code == 0;
  }
  void KillSession(const std::string& session) { (void)Run({"kill-session", "-t", session}); }
  // The peak resident memory of the program the session runs, in kilobytes (0 when it
  // cannot be read).
  long PeakKilobytes(const std::string& session) {
    const Output pid = Run({"display-message", "-p", "-t", session, "#{pane_pid}"});
    std::ifstream status("/proc/" + std::to_string(std::atol(pid.text.c_str())) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
  }

  // The processor time the program the session runs has used so far, its children's that
  // it waited for included (the unarchivers), in milliseconds; a busy machine stretches
  // the times on the clock but hardly this one.
  double ProcessorMilliseconds(const std::string& session) {
    const Output pid = Run({"display-message", "-p", "-t", session, "#{pane_pid}"});
    std::ifstream stat("/proc/" + std::to_string(std::atol(pid.text.c_str())) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the program's name, which may hold blanks, in brackets.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    // State is field 3; utime, stime, cutime and cstime are fields 14 to 17.
    for (int number = 3; number <= 17 && fields >> field; ++number) {
      if (number >= 14) ticks += std::atof(field.c_str());
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // Polls the screen until it shows every one of the texts: the time from `since` to the
  // read that showed them, or nothing (with the last screen on the error output) when the
  // wait ran past its bound.
  std::optional<double> WaitFor(const std::string& session, const std::vector<std::string>& texts,
                                Clock::time_point since) {
    std::string screen;
    while (Clock::now() - since < kWaitBound) {
      screen = Screen(session);
      if (Shows(screen, texts)) return Milliseconds(Clock::now() - since);
      std::this_thread::sleep_for(poll_);
    }
    std::fprintf(stderr, "waited in vain for \"%s\"; the screen:\n%s\n", texts.front().c_str(),
                 screen.c_str());
    return std::nullopt;
  }
  // Waits until the session is gone; false when it outlived the bound.
  bool WaitGone(const std::string& session) {
    const auto since = Clock::now();
    while (Clock::now() - since < kWaitBound) {
      if (!HasSession(session)) return true;
      std::this_thread::sleep_for(poll_);
    }
    return false;
  }

 private:
  Output Run(const std::vector<std::string>& commandArgs) {
    std::vector<std::string> args = {program_, "-L", socket_, "-f", config_};
    args.insert(args.end(), commandArgs.begin(), commandArgs.end());
    return Capture(args);
  }

  std::string program_;
  std::string socket_;
  std::string config_;
  std::chrono::milliseconds poll_;
};

struct Figures {
  std::vector<double> samples;
  std::vector<double> processor;  // milliseconds of processor time of each sample
  long peakKilobytes = 0;
  double Median() const {
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double MedianProcessor() const {
    std::vector<double> s = processor;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double Worst() const {
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  }
};

// The floors of the method: a shell that shows the awaited text at once when started, and
// one that shows it at once when a key comes.
bool MeasureFloors(Tmux& tmux, int rounds, Figures& launch, Figures& key) {
  for (int round = 0; round < rounds; ++round) {
    const auto started = Clock::now();
    if (!tmux.NewSession("floor", 100, 30,
                         {"/bin/sh", "-c", "printf 'Area#  Description\\n'; exec sleep 600"})) {
      return false;
    }
    const auto seen = tmux.WaitFor("floor", {"Area#", "Description"}, started);
    tmux.KillSession("floor");
    if (!seen) return false;
    launch.samples.push_back(*seen);

    if (!tmux.NewSession("floor", 80, 25,
                         {"/bin/sh", "-c",
                          "stty raw -echo; printf 'ready\\r\\n'; head -c1 >/dev/null;"
                          " printf 'Choose a conference with\\r\\n'; exec sleep 600"}) ||
        !tmux.WaitFor("floor", {"ready"}, Clock::now())) {
      tmux.KillSession("floor");
      return false;
    }
    const auto pressed = Clock::now();
    std::optional<double> answered;
    if (tmux.Press("floor", "q")) {
      answered = tmux.WaitFor("floor", {"Choose a conference with"}, pressed);
    }
    tmux.KillSession("floor");
    if (!answered) return false;
    key.samples.push_back(*answered);
  }
  return true;
}

// The digits of a count grouped by thousands, as both programs show totals.
std::string Grouped(long n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// A TALVO home with the shipped files and a configuration for the board, its directories
// under "Mail/", and the packet in the packet directory. The work directory, or nothing
// when the home cannot be laid out.
std::optional<std::string> LayOutTalvoHome(const std::string& home, const std::string& packet) {
  const std::string mail = home + "Mail/";
  std::error_code ec;
  fs::create_directories(mail, ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(ProgramDir() + "/home", ec)) {
    // The program itself runs from the build.
    if (!entry.is_regular_file() || entry.path().filename() == "talvo") continue;
    fs::copy_file(entry.path(), home + entry.path().filename().string(), ec);
    if (ec) return std::nullopt;
  }
  config::Settings settings = config::NewFileDefaults(mail);
  settings.ConfigFileName = std::string(config::kDefaultConfigFileName);
  config::AdoptBoardName(settings, kBoard);
  fs::create_directories(settings.WorkDir, ec);
  if (!config::WriteConfigFile(settings, home).ok()) return std::nullopt;
  fs::copy_file(packet, settings.PacketDir + fs::path(packet).filename().string(), ec);
  if (ec) return std::nullopt;
  return settings.WorkDir;
}

// Empties the work directory, as it is before a packet is first read: with the message
// file of the last round still there, "q" would offer it beside the packet.
void EmptyWorkDir(const std::string& workDir) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(workDir, ec)) {
    if (entry.is_regular_file()) fs::remove(entry.path(), ec);
  }
}

// A MultiMail home (its .mmailrc) that reads packets from its own packet directory and
// unpacks them with unzip; the packet is copied there.
bool LayOutMultiMailHome(const std::string& home, const std::string& packet) {
  std::error_code ec;
  for (const char* sub : {"packets", "replies", "saved", "temp"}) {
    fs::create_directories(home + sub, ec);
  }
  std::ofstream rc(home + ".mmailrc");
  rc << "Version: 0.52\n"
     << "UserName: " << kUser << "\n"
     << "mmHomeDir: " << home << "\n"
     << "TempDir: " << home << "temp\n"
     << "PacketDir: " << home << "packets\n"
     << "ReplyDir: " << home << "replies\n"
     << "SaveDir: " << home << "saved\n"
     << "AddressBook: " << home << "addressbook\n"
     << "TaglineFile: " << home << "taglines\n"
     << "ColorFile: " << home << "colors\n"
     << "zipUncompressCommand: unzip -joLq\n"
     << "zipCompressCommand: zip -jkq\n"
     << "UseColors: No\nMouse: No\nExpertMode: No\nUseTaglines: No\nBeepOnPers: No\n"
     << "IgnoreNDX: No\n";
  rc.close();
  fs::copy_file(packet, home + "packets/" + fs::path(packet).filename().string(), ec);
  return rc && !ec;
}

// TALVO's command: its home and a compressed text store set, every other TALVO_ variable
// of ours left out so that the caller's own settings never reach it.
std::vector<std::string> TalvoCommand(const std::string& home) {
  std::vector<std::string> command = {"/usr/bin/env"};
  for (const std::string& entry : platform::CurrentEnvironment()) {
    if (entry.starts_with("TALVO_")) {
      command.push_back("-u");
      command.push_back(entry.substr(0, entry.find('=')));
    }
  }
  command.push_back("TALVO_HOME=" + home);
  command.push_back("TALVO_TEXT_STORE=compressed");
  command.push_back(ProgramDir() + "/home/talvo");
  return command;
}

std::vector<std::string> MultiMailCommand(const Options& options, const std::string& home,
                                          const std::string& packet) {
  return {"/usr/bin/env", "MMAIL=" + home, options.mm, packet};
}

// One MultiMail run: started with the packet, timed to its area list, ended with Ctrl-X.
std::optional<double> OpenInMultiMail(Tmux& tmux, const std::vector<std::string>& command,
                                      Figures* figures = nullptr) {
  const auto started = Clock::now();
  if (!tmux.NewSession("mm", 100, 30, command)) return std::nullopt;
  const auto seen = tmux.WaitFor("mm", {"Area#", "Description"}, started);
  if (seen && figures != nullptr) {
    figures->peakKilobytes = std::max(figures->peakKilobytes, tmux.PeakKilobytes("mm"));
    figures->processor.push_back(tmux.ProcessorMilliseconds("mm"));
  }
  (void)tmux.Press("mm", "C-x");
  if (!tmux.WaitGone("mm")) tmux.KillSession("mm");
  return seen;
}

// A TALVO session started in its home and waiting at the main menu: the time it took.
std::optional<double> StartTalvo(Tmux& tmux, const std::string& session, const std::string& home) {
  const auto launched = Clock::now();
  if (!tmux.NewSession(session, 80, 25, TalvoCommand(home))) return std::nullopt;
  return tmux.WaitFor(session, {"QWK Packets", "Other"}, launched);
}

// One "q" of a TALVO session started afresh in its home, from its main menu to the
// conference screen; the session is ended after it, its peak memory kept in figures. A
// session that went on would offer the unpacked message file beside the packet next time.
std::optional<double> ReadWithTalvo(Tmux& tmux, const std::string& session, const std::string& home,
                                    const std::string& workDir,
                                    const std::vector<std::string>& conferenceScreen,
                                    Figures& figures) {
  EmptyWorkDir(workDir);
  if (!StartTalvo(tmux, session, home)) return std::nullopt;
  const double before = tmux.ProcessorMilliseconds(session);
  const auto pressed = Clock::now();
  std::optional<double> opened;
  if (tmux.Press(session, "q")) opened = tmux.WaitFor(session, conferenceScreen, pressed);
  if (opened) {
    figures.samples.push_back(*opened);
    figures.processor.push_back(tmux.ProcessorMilliseconds(session) - before);
    figures.peakKilobytes = std::max(figures.peakKilobytes, tmux.PeakKilobytes(session));
  }
  tmux.KillSession(session);
  return opened;
}

void PrintFigures(const char* what, const Figures& figures) {
  std::printf(
      "          %-38s median %8.1f ms  worst %8.1f ms  processor %7.1f ms  peak %6.1f MB\n", what,
      figures.Median(), figures.Worst(), figures.MedianProcessor(),
      static_cast<double>(figures.peakKilobytes) / 1024.0);
}

int RunSize(long messages, const Options& options, Tmux& tmux, bool withMultiMail) {
  const std::string dir = options.dir + "size" + std::to_string(messages) + "/";
  fs::remove_all(dir);

  import::PacketOptions packet;
  packet.boardId = std::string(kBoard);
  packet.userName = std::string(kUser);
  packet.modernShape = true;
  packet.conferences = 20;
  packet.messagesPerConference = messages / packet.conferences;
  packet.minTextBlocks = 1;
  packet.maxTextBlocks = 5;
  packet.toUserPercent = 5;
  packet.seed = 7;
  // The same packet twice, the second without its HEADERS.DAT.
  const std::string genDir = dir + "gen/";
  const std::string bareDir = dir + "bare/";
  Result<import::PacketSummary> summary = Error{};
  std::optional<std::string> zipped;
  std::optional<std::string> bareZipped;
  for (const std::string& gen : {genDir, bareDir}) {
    summary = import::WritePacket(packet, gen);
    if (!summary.ok()) {
      std::fprintf(stderr, "packet: %s\n", summary.error().message.c_str());
      return 1;
    }
    if (gen == bareDir) fs::remove(gen + "HEADERS.DAT");
    auto zip = import::ZipPacket(gen, packet.boardId);
    if (!zip.ok()) {
      std::fprintf(stderr, "zip: %s\n", zip.error().message.c_str());
      return 1;
    }
    (gen == genDir ? zipped : bareZipped) = *zip;
  }
  const double megabytes = static_cast<double>(fs::file_size(genDir + "MESSAGES.DAT")) / 1e6;
  const double headersMegabytes = static_cast<double>(fs::file_size(genDir + "HEADERS.DAT")) / 1e6;
  const double zipMegabytes = static_cast<double>(fs::file_size(*zipped)) / 1e6;
  // The conference screen counts the messages and the polls; votes are no messages.
  const long total = static_cast<long>(summary->withText + summary->polls);

  const std::string talvoHome = dir + "talvo/";
  const std::string bareHome = dir + "bare-talvo/";
  const std::string mmHome = dir + "mm/";
  const auto workDir = LayOutTalvoHome(talvoHome, *zipped);
  const auto bareWorkDir = LayOutTalvoHome(bareHome, *bareZipped);
  if (!workDir || !bareWorkDir || (withMultiMail && !LayOutMultiMailHome(mmHome, *zipped))) {
    std::fprintf(stderr, "cannot lay out the homes in %s\n", dir.c_str());
    return 1;
  }
  const std::vector<std::string> mmCommand = MultiMailCommand(
      options, mmHome, mmHome + "packets/" + fs::path(*zipped).filename().string());

  // MultiMail writes its colour and tagline files on its first start: one start untimed.
  if (withMultiMail && !OpenInMultiMail(tmux, mmCommand)) return 1;

  // The first start creates the base; it is timed apart.
  const auto started = StartTalvo(tmux, "talvo", talvoHome);
  tmux.KillSession("talvo");
  if (!started) return 1;

  Figures talvo;
  Figures bare;
  Figures mm;
  const std::vector<std::string> conferenceScreen = {"Choose a conference with", Grouped(total)};
  for (int round = 0; round < options.rounds; ++round) {
    if (!ReadWithTalvo(tmux, "talvo", talvoHome, *workDir, conferenceScreen, talvo) ||
        !ReadWithTalvo(tmux, "bare", bareHome, *bareWorkDir, conferenceScreen, bare)) {
      return 1;
    }
    if (withMultiMail) {
      const auto listed = OpenInMultiMail(tmux, mmCommand, &mm);
      if (!listed) return 1;
      mm.samples.push_back(*listed);
    }
  }

  std::printf(
      "%8ld msgs  %6.1f MB, HEADERS.DAT %5.1f MB (zip %5.1f MB)  TALVO start to main menu "
      "%7.1f ms\n",
      messages, megabytes, headersMegabytes, zipMegabytes, *started);
  PrintFigures("TALVO \"q\" to conference screen", talvo);
  PrintFigures("TALVO \"q\", packet without HEADERS.DAT", bare);
  std::printf("          ratio of the medians (with / without HEADERS.DAT) %5.2f\n",
              talvo.Median() / bare.Median());
  if (withMultiMail) {
    PrintFigures("MultiMail start to area list", mm);
    std::printf(
        "          ratio of the medians (TALVO / MultiMail) %5.2f, of processor times %5.2f\n",
        talvo.Median() / mm.Median(), talvo.MedianProcessor() / mm.MedianProcessor());
  }
  std::fflush(stdout);
  fs::remove_all(dir);
  return 0;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--sizes=", 0) == 0) {
      options.sizes.clear();
      std::string list = arg.substr(8);
      std::size_t at = 0;
      while (at < list.size()) {
        const std::size_t comma = list.find(',', at);
        options.sizes.push_back(std::atol(list.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (arg.rfind("--rounds=", 0) == 0) {
      options.rounds = std::max(1, std::atoi(arg.substr(9).c_str()));
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.dir = arg.substr(6);
    } else if (arg.rfind("--poll=", 0) == 0) {
      options.poll = std::chrono::milliseconds(std::max(1, std::atoi(arg.substr(7).c_str())));
    } else if (arg.rfind("--socket=", 0) == 0) {
      options.socket = arg.substr(9);
    } else if (arg.rfind("--mm=", 0) == 0) {
      options.mm = arg.substr(5);
    }
  }
  if (options.dir.empty()) {
    options.dir =
        (fs::temp_directory_path() / ("read_packet_bench_" + std::to_string(::getpid()))).string();
  }
  if (options.dir.back() != '/') options.dir += '/';
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  const char* path = std::getenv("PATH");
  const std::string pathValue = path != nullptr ? path : "";
  const auto tmuxProgram = platform::FindExecutable("tmux", pathValue);
  if (!tmuxProgram) {
    std::fprintf(stderr, "tmux not found: both programs are run in it\n");
    return 1;
  }
  const auto mm = platform::FindExecutable(options.mm.empty() ? "mm" : options.mm, pathValue);
  if (mm) {
    options.mm = *mm;
  } else {
    std::printf("MultiMail not found (Debian package multimail): TALVO's figures alone\n");
  }
  fs::create_directories(options.dir);
  int failures = 0;
  {
    Tmux tmux(*tmuxProgram, options.socket, options.dir, options.poll);
    Figures launchFloor;
    Figures keyFloor;
    if (!tmux.StartServer() || !MeasureFloors(tmux, options.rounds, launchFloor, keyFloor)) {
      std::fprintf(stderr, "cannot run programs in tmux\n");
      ++failures;
    } else {
      std::printf(
          "screen polled every %lld ms; floor of the method: start to text median %.1f ms"
          " (worst %.1f), key to text median %.1f ms (worst %.1f)\n",
          static_cast<long long>(options.poll.count()), launchFloor.Median(), launchFloor.Worst(),
          keyFloor.Median(), keyFloor.Worst());
      std::fflush(stdout);
      for (long size : options.sizes) {
        if (RunSize(size, options, tmux, mm.has_value()) != 0) ++failures;
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(options.dir, ignored);
  return failures == 0 ? 0 : 1;
}
