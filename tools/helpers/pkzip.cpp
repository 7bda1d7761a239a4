// pkzip: adds or replaces files in a ZIP archive, standing in for the DOS archiver the
// reader calls to pack reply packets.
#include <iostream>
#include <string>
#include <vector>

#include "platform/archive.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return talvo::platform::RunPkzip(args, std::cout, std::cerr);
}
