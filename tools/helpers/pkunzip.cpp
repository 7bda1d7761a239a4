// pkunzip: extracts archive members matching DOS patterns into one directory, standing
// in for the DOS unarchiver the reader calls to unpack mail packets. Started by a batch
// run it names the files it extracted only when it fails.
#include <iostream>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return talvo::platform::RunWithProgress([&args](std::ostream& progress) {
    return talvo::platform::RunPkunzip(args, progress, std::cerr);
  });
}
