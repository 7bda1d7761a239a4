// Lays out a ready demo home: a configuration whose directories live under the demo
// home's "Mail/" folder, so a first look at TALVO starts at the main menu rather than the
// configuration form. With a board id the configuration already names the board, as
// after its first packet, so that a batch import ("/X /I:") can run at once.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/settings.h"

namespace {

constexpr const char* kHelp =
    "Usage: mkdemo HOME [BOARDID]\n"
    "Lays out a ready TALVO home in the directory HOME (made when missing): a\n"
    "configuration file MAILFILE.CFG whose directories live under HOME/Mail/, and those\n"
    "directories. With BOARDID the configuration names that board already, so that\n"
    "\"TALVO_HOME=HOME talvo /X /I:BOARDID\" imports its packet at once.\n"
    "  --help    this text\n";

}  // namespace

int main(int argc, char** argv) {
  // Options are checked before anything is made: an option is never taken for a
  // directory name.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg.size() > 1 && arg.front() == '-') {
      std::fprintf(stderr, "mkdemo: unknown option %s\n%s", argv[i], kHelp);
      return 2;
    }
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "%s", kHelp);
    return 2;
  }
  std::error_code ec;
  std::string home = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
  if (ec) {
    std::fprintf(stderr, "mkdemo: %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  if (home.empty() || home.back() != '/') home += '/';
  const std::string mail = home + "Mail/";
  talvo::config::Settings settings = talvo::config::NewFileDefaults(mail);
  settings.ConfigFileName = std::string(talvo::config::kDefaultConfigFileName);
  if (argc == 3) talvo::config::AdoptBoardName(settings, argv[2]);
  for (const std::string& dir : {mail, settings.WorkDir}) {
    std::filesystem::create_directories(dir, ec);
  }
  if (auto written = talvo::config::WriteConfigFile(settings, home); !written) {
    std::fprintf(stderr, "mkdemo: %s\n", written.error().message.c_str());
    return 1;
  }
  std::printf("Demo home ready: %s (mail in %s)\n", home.c_str(), mail.c_str());
  return 0;
}
