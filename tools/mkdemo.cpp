// Lays out a ready demo home: a configuration whose directories live under the demo
// home's "Mail/" folder, so a first look at TALVO starts at the main menu rather than the
// configuration form. Usage: mkdemo <home directory> [board id]. With a board id the
// configuration already names the board, as after its first packet, so that a batch
// import ("/X /I:") can run at once.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/config_file.h"
#include "config/settings.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: mkdemo <home directory> [board id]\n");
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
