// pkunzip: extracts archive members matching DOS patterns into one directory, standing
// in for the DOS unarchiver the reader calls to unpack mail packets.
#include <iostream>
#include <string>
#include <vector>

#include "platform/archive.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return talvo::platform::RunPkunzip(args, std::cout, std::cerr);
}
