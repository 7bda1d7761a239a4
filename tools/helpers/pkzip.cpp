// pkzip: adds or replaces files in a ZIP archive, standing in for the DOS archiver the
// reader calls to pack reply packets. Started by a batch run it names the files it added
// only when it fails.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"
#include "platform/process.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: pkzip [-k] ARCHIVE FILE ...\n"
    "Adds the files (DOS patterns such as \"*.MSG\" allowed in the name part) to the ZIP\n"
    "archive, replacing members of the same name without regard to case; the archive is\n"
    "made when missing. The archive is written beside itself and renamed, so a failure\n"
    "never leaves half an archive.\n"
    "  -k        keep the archive's old date instead of today's\n"
    "  --help    this text\n"
    "Exit codes: 0 done; 1 done with warnings (files not found); 2 nothing done.\n"
    "With TALVO_BATCH=1 in the environment it prints nothing unless it fails.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help") {
      std::cout << kHelp;
      return 0;
    }
  }
  return talvo::platform::RunWithProgress([&args](std::ostream& progress) {
    return talvo::platform::RunPkzip(args, progress, std::cerr);
  });
}
