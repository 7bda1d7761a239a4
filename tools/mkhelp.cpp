// mkhelp: builds the help files TALVOHLP.DAT and TALVOHLP.IDX from the help outline.
//
//   mkhelp <outline.txt> <output.DAT> <output.IDX>
//
// The outline is UTF-8 text; its format is described at the top of data/help.txt and
// beside CompileHelpOutline in src/config/help.h. Any malformed line, a character without
// a PC character-set form, a missing or repeated topic number, or a topic too long for
// one screen fails the build with a message naming the line.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "config/help.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

constexpr std::string_view kHelp =
    "Usage: mkhelp OUTLINE.txt OUTPUT.DAT OUTPUT.IDX\n"
    "Builds TALVO's help files (TALVOHLP.DAT and TALVOHLP.IDX) from the help outline\n"
    "(UTF-8; the format is described at the top of data/help.txt). A malformed outline\n"
    "fails with a message naming the line.\n"
    "  --help    this text\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::cout << kHelp;
      return 0;
    }
  }
  if (argc != 4) {
    std::cerr << kHelp;
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "mkhelp: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto files = talvo::config::CompileHelpOutline(source);
  if (!files) {
    std::cerr << argv[1] << ": " << files.error().message << "\n";
    return 1;
  }
  if (!WriteFile(argv[2], files->data) || !WriteFile(argv[3], files->index)) {
    std::cerr << "mkhelp: cannot write " << argv[2] << " or " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
