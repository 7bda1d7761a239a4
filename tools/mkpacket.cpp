// Writes a deterministic download packet for tests and benchmarks: MESSAGES.DAT and
// CONTROL.DAT in a directory, and with --zip the packet BOARDID.QWK beside them. The same
// options and seed always give the same bytes.
//
// Usage: mkpacket [options] DIRECTORY
//   --board ID          board id, 1-8 characters, also the packet's name (TALVOBBS)
//   --user NAME         the user's name on line 7 of CONTROL.DAT ("JOHN DOE")
//   --conferences N     conferences listed in CONTROL.DAT, numbered 0 to N-1 (3)
//   --messages N        messages with text in every conference (10)
//   --size MB           instead of --messages: about this many megabytes of MESSAGES.DAT
//   --blocks MIN[-MAX]  text blocks of a message, header not counted (1-4)
//   --quotes PCT        share of text lines quoting an earlier message (20)
//   --ansi PCT          share of messages with ANSI colour sequences (0)
//   --art PCT           share of messages with CP437 block and frame art (0)
//   --to-user PCT       share of messages addressed to the user (10)
//   --aliases A,B,...   other names of the user (none)
//   --to-alias PCT      share of messages addressed to one of the aliases (0)
//   --duplicates N      extra copies of earlier messages, same conference and number (0)
//   --unknown N         conferences with messages that CONTROL.DAT does not list (0)
//   --exclude A,B,...   conference numbers the caller will exclude; they are listed and get
//                       messages like the others (none)
//   --names A,B,...     names of the listed conferences 0, 1, 2 ... (Main Board, Conference N)
//   --modern            the shape newer boards send: names and subjects longer than 25
//                       characters (some subjects 60), a HEADERS.DAT beside MESSAGES.DAT
//                       giving them whole, "To:"/"Subject:" kludge lines at the top of a
//                       quarter of the texts, the first message in UTF-8, votes (one for
//                       every five messages unless --votes says) with a VOTING.DAT making
//                       two of them polls and the others votes on the polls and up- and
//                       down-votes on messages, and a DOOR.ID naming the control name SBBS
//                       (unless --control-name says)
//   --votes N           vote headers (status V, no text) between the messages (0)
//   --control-name NAME a DOOR.ID naming NAME as the board's control name, taking ADD,
//                       DROP, YOURS and RESET (none)
//   --no-text N         headers with block count 1, spread over the conferences (0)
//   --seed N            seed of the generator (1)
//   --zip               also pack MESSAGES.DAT and CONTROL.DAT into BOARDID.QWK
//   --side-file PATH    a file the board sends beside the messages (news, bulletins, a
//                       list of new files), copied into DIRECTORY and, with --zip, packed
//                       into the packet under its own name; may be given more than once
//   --help              this text
// Options take their value as the next word or after "=". A summary of what was written
// goes to standard output.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet_generator/packet_writer.h"
#include "platform/archive.h"

namespace {

constexpr const char* kHelp =
    "Usage: mkpacket [options] DIRECTORY\n"
    "Writes a deterministic QWK download packet (MESSAGES.DAT, CONTROL.DAT).\n"
    "  --board ID          board id, 1-8 characters, also the packet's name (TALVOBBS)\n"
    "  --user NAME         the user's name on line 7 of CONTROL.DAT (\"JOHN DOE\")\n"
    "  --conferences N     conferences listed in CONTROL.DAT, numbered 0 to N-1 (3)\n"
    "  --messages N        messages with text in every conference (10)\n"
    "  --size MB           instead of --messages: about this many megabytes of MESSAGES.DAT\n"
    "  --blocks MIN[-MAX]  text blocks of a message, header not counted (1-4)\n"
    "  --quotes PCT        share of text lines quoting an earlier message (20)\n"
    "  --ansi PCT          share of messages with ANSI colour sequences (0)\n"
    "  --art PCT           share of messages with CP437 block and frame art (0)\n"
    "  --to-user PCT       share of messages addressed to the user (10)\n"
    "  --aliases A,B,...   other names of the user (none)\n"
    "  --to-alias PCT      share of messages addressed to one of the aliases (0)\n"
    "  --duplicates N      extra copies of earlier messages, same conference and number (0)\n"
    "  --unknown N         conferences with messages that CONTROL.DAT does not list (0)\n"
    "  --exclude A,B,...   conference numbers the caller will exclude; they are listed and\n"
    "                      get messages like the others (none)\n"
    "  --names A,B,...     names of the listed conferences 0, 1, 2 ... (Main Board,\n"
    "                      Conference N)\n"
    "  --modern            the shape newer boards send: names and subjects longer than 25\n"
    "                      characters (some subjects 60), a HEADERS.DAT beside MESSAGES.DAT\n"
    "                      giving them whole, \"To:\"/\"Subject:\" kludge lines at the top\n"
    "                      of a quarter of the texts, the first message in UTF-8, votes (one\n"
    "                      for every five messages unless --votes says) with a VOTING.DAT\n"
    "                      making two of them polls and the others votes on the polls and\n"
    "                      up- and down-votes on messages, and a DOOR.ID naming the\n"
    "                      control name SBBS (unless --control-name says)\n"
    "  --votes N           vote headers (status V, no text) between the messages (0)\n"
    "  --control-name NAME a DOOR.ID naming NAME as the board's control name, taking ADD,\n"
    "                      DROP, YOURS and RESET (none)\n"
    "  --no-text N         headers with block count 1, spread over the conferences (0)\n"
    "  --seed N            seed of the generator (1)\n"
    "  --zip               also pack MESSAGES.DAT and CONTROL.DAT into BOARDID.QWK\n"
    "  --side-file PATH    a file the board sends beside the messages (news, bulletins,\n"
    "                      a list of new files), copied into DIRECTORY and, with --zip,\n"
    "                      packed into the packet under its own name; repeatable\n"
    "  --help              this text\n";

bool ParseInt(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0') return false;
  out = value;
  return true;
}

bool ParseSmallInt(std::string_view text, int& out) {
  std::int64_t value = 0;
  if (!ParseInt(text, value) || value < -1000000000 || value > 1000000000) return false;
  out = static_cast<int>(value);
  return true;
}

std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "mkpacket: %s\n%s", problem.c_str(), kHelp);
  return 2;
}

// What the command line asks for.
struct CommandLine {
  talvo::import::PacketOptions options;
  std::string dir;
  bool zip = false;
  std::int64_t sizeMb = -1;
  std::vector<std::string> sideFiles;
  bool votesGiven = false;
  bool controlNameGiven = false;
};

// Each option that takes a value, with what it does to the command line; false when the
// value is bad.
using OptionSetter = bool (*)(CommandLine&, const std::string&);
const std::map<std::string, OptionSetter>& ValueOptions() {
  static const std::map<std::string, OptionSetter> options = {
      {"--board",
       [](CommandLine& c, const std::string& v) {
         c.options.boardId = v;
         return true;
       }},
      {"--user",
       [](CommandLine& c, const std::string& v) {
         c.options.userName = v;
         return true;
       }},
      {"--conferences",
       [](CommandLine& c, const std::string& v) {
         return ParseSmallInt(v, c.options.conferences);
       }},
      {"--messages",
       [](CommandLine& c, const std::string& v) {
         return ParseInt(v, c.options.messagesPerConference);
       }},
      {"--size",
       [](CommandLine& c, const std::string& v) { return ParseInt(v, c.sizeMb) && c.sizeMb >= 0; }},
      {"--blocks",
       [](CommandLine& c, const std::string& v) {
         const std::size_t dash = v.find('-');
         bool ok = ParseSmallInt(v.substr(0, dash), c.options.minTextBlocks);
         c.options.maxTextBlocks = c.options.minTextBlocks;
         if (ok && dash != std::string::npos) {
           ok = ParseSmallInt(v.substr(dash + 1), c.options.maxTextBlocks);
         }
         return ok;
       }},
      {"--quotes", [](CommandLine& c,
                      const std::string& v) { return ParseSmallInt(v, c.options.quotePercent); }},
      {"--ansi", [](CommandLine& c,
                    const std::string& v) { return ParseSmallInt(v, c.options.ansiPercent); }},
      {"--art",
       [](CommandLine& c, const std::string& v) { return ParseSmallInt(v, c.options.artPercent); }},
      {"--to-user", [](CommandLine& c,
                       const std::string& v) { return ParseSmallInt(v, c.options.toUserPercent); }},
      {"--aliases",
       [](CommandLine& c, const std::string& v) {
         c.options.aliases = SplitCommas(v);
         return true;
       }},
      {"--to-alias",
       [](CommandLine& c, const std::string& v) {
         return ParseSmallInt(v, c.options.toAliasPercent);
       }},
      {"--duplicates",
       [](CommandLine& c, const std::string& v) { return ParseInt(v, c.options.duplicates); }},
      {"--unknown",
       [](CommandLine& c, const std::string& v) {
         return ParseSmallInt(v, c.options.unknownConferences);
       }},
      {"--exclude",
       [](CommandLine& c, const std::string& v) {
         bool ok = true;
         for (const std::string& part : SplitCommas(v)) {
           int n = 0;
           ok = ok && ParseSmallInt(part, n);
           c.options.excludedConferences.push_back(n);
         }
         return ok;
       }},
      {"--names",
       [](CommandLine& c, const std::string& v) {
         c.options.conferenceNames = SplitCommas(v);
         return true;
       }},
      {"--votes",
       [](CommandLine& c, const std::string& v) {
         c.votesGiven = true;
         return ParseInt(v, c.options.votes);
       }},
      {"--control-name",
       [](CommandLine& c, const std::string& v) {
         c.options.controlName = v;
         c.controlNameGiven = true;
         return true;
       }},
      {"--no-text",
       [](CommandLine& c, const std::string& v) { return ParseInt(v, c.options.noTextHeaders); }},
      {"--side-file",
       [](CommandLine& c, const std::string& v) {
         c.sideFiles.push_back(v);
         return !v.empty();
       }},
      {"--seed",
       [](CommandLine& c, const std::string& v) {
         std::int64_t seed = 0;
         const bool ok = ParseInt(v, seed);
         c.options.seed = static_cast<std::uint64_t>(seed);
         return ok;
       }},
  };
  return options;
}

// Reads the arguments into `line`; an exit code when the run ends here (help, or a usage
// error already printed).
std::optional<int> ParseArguments(int argc, char** argv, CommandLine& line) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--zip") {
      line.zip = true;
      continue;
    }
    if (arg == "--modern") {
      line.options.modernShape = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      if (!line.dir.empty()) return Usage("more than one directory given");
      line.dir = arg;
      continue;
    }
    std::string value;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return Usage(arg + " needs a value");
    }
    const auto setter = ValueOptions().find(arg);
    if (setter == ValueOptions().end()) return Usage("unknown option " + arg);
    if (!setter->second(line, value)) return Usage("bad value for " + arg + ": " + value);
  }
  if (line.dir.empty()) return Usage("no directory given");
  if (line.dir.back() != '/') line.dir += '/';
  return std::nullopt;
}

// What follows from the options given: the messages for a size, the modern shape's votes
// and control name.
void DeriveOptions(CommandLine& line) {
  talvo::import::PacketOptions& options = line.options;
  if (line.sizeMb >= 0) {
    // Messages per conference for about the size asked, from the average message.
    const std::int64_t conferences = std::max<std::int64_t>(
        1, options.conferences + options.unknownConferences +
               static_cast<std::int64_t>(options.excludedConferences.size()));
    const std::int64_t averageMessage =
        (2 + options.minTextBlocks + options.maxTextBlocks) * 128 / 2;
    options.messagesPerConference =
        std::max<std::int64_t>(1, line.sizeMb * 1024 * 1024 / averageMessage / conferences);
  }
  if (options.modernShape && !line.votesGiven) {
    options.votes = std::max<std::int64_t>(1, options.messagesPerConference / 5) *
                    std::max(1, options.conferences);
  }
  if (options.modernShape && !line.controlNameGiven) options.controlName = "SBBS";
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mkpacket: %s\n", message.c_str());
  return 1;
}

// Copies the side files beside the packet's files and packs them all when asked.
std::optional<int> CopyAndPack(const CommandLine& line) {
  std::vector<std::string> copies;
  for (const std::string& side : line.sideFiles) {
    const std::string copy = line.dir + std::filesystem::path(side).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(side, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return Fail("cannot copy " + side + ": " + ec.message());
    copies.push_back(copy);
  }
  if (!line.zip) return std::nullopt;
  auto packet = talvo::import::ZipPacket(line.dir, line.options.boardId);
  if (!packet) return Fail(packet.error().message);
  if (!copies.empty()) {
    auto added = talvo::platform::AddToZip(*packet, copies, talvo::platform::ArchiveDate::Update);
    if (!added) return Fail(added.error().message);
  }
  std::printf("packet %s\n", packet->c_str());
  return std::nullopt;
}

void PrintSummary(const talvo::import::PacketSummary& summary, const std::string& controlName) {
  std::printf("headers %" PRId64 "\nwith text %" PRId64 "\nwithout text %" PRId64 "\nvotes %" PRId64
              "\nduplicates %" PRId64 "\nto user %" PRId64 "\nto alias %" PRId64
              "\ntext bytes %" PRId64 "\nMESSAGES.DAT %" PRId64 " bytes\n",
              summary.headers, summary.withText, summary.noText, summary.votes, summary.duplicates,
              summary.toUser, summary.toAlias, summary.textBytes, summary.messagesSize);
  for (const auto& c : summary.conferences) {
    std::printf("conference %d%s%s: %" PRId64 " with text, %" PRId64 " without, %" PRId64
                " votes, %" PRId64 " duplicates\n",
                c.number, c.listed ? "" : " (unknown)", c.excluded ? " (excluded)" : "", c.withText,
                c.noText, c.votes, c.duplicates);
  }
  if (!controlName.empty()) std::printf("control name %s\n", controlName.c_str());
}

int Run(int argc, char** argv) {
  CommandLine line;
  if (const auto code = ParseArguments(argc, argv, line)) return *code;
  DeriveOptions(line);
  auto summary = talvo::import::WritePacket(line.options, line.dir);
  if (!summary) return Fail(summary.error().message);
  if (const auto code = CopyAndPack(line)) return *code;
  PrintSummary(*summary, line.options.controlName);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory or a file system that gives out is reported like any other failure.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "mkpacket", e.what());
    return 2;
  }
}
