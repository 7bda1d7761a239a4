// Cost of building an upload packet: a base whose replies conference holds 10,000 replies
// (loaded from a generated upload message file, a few lines each, every tenth long enough
// to go out in four parts and every twentieth a carbon copy to three recipients) is packed with the
// shipped pkzip. The figures: the build's time and replies per second, the time pkzip alone takes
// to pack the same message file, and the peak resident memory.
//
//   reply_packet_bench [--replies=10000] [--dir=scratch directory]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "bench_support.h"
#include "config/settings.h"
#include "config/shell.h"
#include "core/run_state.h"
#include "core/strings_file.h"
#include "core/ui.h"
#include "core/wall_clock.h"
#include "import/conferences.h"
#include "import/import_context.h"
#include "packet_generator/packet_writer.h"
#include "packets/reply_packet.h"
#include "platform/headless.h"
#include "platform/music.h"
#include "platform/table_store.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;
using bench::Clock;
using bench::PeakKilobytes;
using bench::ProgramDir;
using bench::RunProgram;
using bench::Seconds;

// The parts of the program a build reaches, over a base in dir.
struct Program : bench::ProgramParts<platform::HeadlessConsole> {
  Program(const std::string& dir, const std::string& homeDir) {
    Place(dir, homeDir, " /EXPORT");
    settings.ReplyDir = dir + "reply/";
    settings.BoardPrefix = "TALVO";
    // Replies loaded back take this split size: the long ones go out in parts.
    settings.DefaultSplitLines = 16;
    settings.ArchiveCommand = "/NS " + homeDir + "pkzip";
    settings.UnarchiveCommand = "/NS " + homeDir + "pkunzip -o";
    for (const std::string* d : {&settings.BaseDir, &settings.WorkDir, &settings.ReplyDir}) {
      fs::create_directories(*d);
    }
    ctx.runShell = [this](std::string_view label, std::string_view command, int mode) {
      const config::ShellContext shell{run.HomeDir, settings.Options, settings.WorkDir,
                                       settings.TextDir, settings.BaseDir};
      std::string text(command);
      (void)config::RunShell(ui, shell, label, text, mode);
    };
  }

  bool CreateBase() {
    if (!CreateBaseTables(core::TextForm::Plain) || !NameTheUser()) return false;
    auto conf = messageBase.tables->OpenTable(base::kConfHdr);
    if (!conf.ok()) return false;
    base::ConfHdrRecord replies;
    replies.RECTYPE = base::kKeptConference + base::kUsedOffset;
    replies.CONFNO = static_cast<std::int16_t>(base::kRepliesConference);
    replies.CONFNAME = "Replies";
    if (!conf->Insert(replies.ToRecord()).ok()) return false;
    messageBase.confHdr = std::move(*conf);
    return messageBase.tables->Checkpoint().ok();
  }

  import::ConferenceList conferences;
  import::ImportContext ctx{BaseOf(), conferences};
};

// The upload message file the replies come from.
void WriteReplies(const std::string& path, long replies) {
  std::ofstream out(path, std::ios::binary);
  out << import::PacketHeaderBlock("TALVOBBS");
  const std::string end(1, '\xE3');
  for (long i = 0; i < replies; ++i) {
    const bool split = i % 10 == 0;
    const bool copy = i % 20 == 5;
    std::string text;
    const int lines = split ? 40 : 6 + static_cast<int>(i % 9);
    for (int line = 0; line < lines; ++line) {
      text += "Line " + std::to_string(line) + " of a reply that says something or other." + end;
    }
    text += "---" + end + " * Talvo * Bench Board" + end;
    text.resize((text.size() + 127) / 128 * 128, ' ');
    import::HeaderFields fields;
    fields.status = '*';
    fields.to = copy ? "@FRIENDS.CCL" : "JANE ROE";
    fields.from = "JOHN DOE";
    fields.subject = "Reply " + std::to_string(i);
    fields.blockCount = static_cast<std::int32_t>(1 + text.size() / 128);
    fields.conference = static_cast<std::uint16_t>(1 + i % 30);
    out << import::MakeHeaderBlock(fields) << text;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long replies = 10000;
  std::string dir = (fs::temp_directory_path() / "talvo_reply_packet_bench").string() + "/";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--replies=")) replies = std::atol(arg.c_str() + 10);
    if (arg.starts_with("--dir=")) dir = arg.substr(6) + "/";
  }
  fs::remove_all(dir);
  const std::string home = ProgramDir() + "/home/";
  Program program(dir, home);
  if (!program.CreateBase()) {
    std::fprintf(stderr, "cannot create the base\n");
    return 1;
  }
  std::ofstream(program.settings.BaseDir + "FRIENDS.CCL")
      << "ALL\r\nJANE ROE                  3\r\nSYSOP                     4\r\n";
  WriteReplies(program.settings.ReplyDir + "TALVOBBS.MSG", replies);
  // A message file no packet holds is loaded into the replies conference, as at a start.
  if (!packets::FinishLeftUpload(program.ctx).ok()) {
    std::fprintf(stderr, "cannot load the replies\n");
    return 1;
  }

  const auto start = Clock::now();
  const packets::BuildReport report = packets::BuildReplyPacket(program.ctx);
  const double seconds = Seconds(start);
  if (report.result != packets::BuildResult::Built) {
    std::fprintf(stderr, "the build failed\n");
    return 1;
  }
  const std::string sent = program.settings.ReplyDir + "TALVO01.MSG";
  const auto messageBytes = fs::file_size(sent);
  const std::string packOnly = dir + "packonly.zip";
  const auto zipStart = Clock::now();
  if (!RunProgram({home + "pkzip", packOnly, sent})) {
    std::fprintf(stderr, "pkzip failed\n");
    return 1;
  }
  const double zipSeconds = Seconds(zipStart);
  std::printf("replies %d, messages %d, message file %.1f MB\n", report.replies, report.messages,
              static_cast<double>(messageBytes) / 1e6);
  std::printf("build %.3f s (%.0f replies/s), pkzip alone %.3f s, build / pkzip %.1f\n", seconds,
              report.replies / seconds, zipSeconds, seconds / zipSeconds);
  std::printf("peak memory %ld KB\n", PeakKilobytes());
  fs::remove_all(dir);
  return 0;
}
