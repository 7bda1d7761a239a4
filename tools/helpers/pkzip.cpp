// pkzip: adds or replaces files in a ZIP archive, standing in for the DOS archiver the
// reader calls to pack reply packets. Started by a batch run it names the files it added
// only when it fails.
#include <iostream>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return talvo::platform::RunWithProgress([&args](std::ostream& progress) {
    return talvo::platform::RunPkzip(args, progress, std::cerr);
  });
}
