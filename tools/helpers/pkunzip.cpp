// pkunzip: extracts archive members matching DOS patterns into one directory, standing
// in for the DOS unarchiver the reader calls to unpack mail packets. Started by a batch
// run it names the files it extracted only when it fails.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"
#include "platform/process.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: pkunzip [-o] ARCHIVE [PATTERN ...] [DESTINATION/]\n"
    "Extracts the members of a mail packet (ZIP, LHA, RAR or tar) whose names match the\n"
    "DOS patterns (\"*.DAT\", \"BLT*.*\"; all members without one) into DESTINATION, or\n"
    "the current directory, without their folders. Names are matched without regard to\n"
    "case. Members with an absolute name or \"..\", links, devices and members too big\n"
    "for mail are refused.\n"
    "  -o        replace files that are already there (they are kept otherwise)\n"
    "  --help    this text\n"
    "Exit codes: 0 done; 1 done with warnings (members refused, nothing matched);\n"
    "2 nothing done (bad command line, archive missing or unreadable, too big).\n"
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
    return talvo::platform::RunPkunzip(args, progress, std::cerr);
  });
}
