// isamrepr: rebuilds a damaged tables file from what can still be read.
//
//   isamrepr path
//
// The damaged file is kept as path + ".BAD". Exit codes: 0 the file was rebuilt; 1 it was
// rebuilt, but damage was found and not one record could be saved (the tables are there,
// empty); 2 nothing was done (bad command line, file missing, its table definitions
// unreadable, or the new file could not be written). Started by a batch run it reports
// what it saved only when it fails. What a repair saved is also left in path + ".RPT", one
// line, for the program that started it to put into its own log.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/dosfiles.h"
#include "platform/process.h"
#include "platform/table_store.h"

namespace {

using namespace talvo::platform;

// The repair itself; what it saved goes to out, what went wrong to standard error.
int Repair(std::string path, std::ostream& out) {
  // The program passes paths as the user typed them, in any case.
  if (auto found = FindFileNoCase(path)) path = *found;

  out << "Repairing " << path << "\n";
  auto report = RepairTablesFile(path);
  if (!report) {
    std::cerr << "isamrepr: " << path << ": " << report.error().message << "\n";
    return 2;
  }
  std::int64_t saved = 0;
  int stretches = 0;
  std::string summary;
  for (const RepairTableReport& t : report->tables) {
    std::string line = t.table + ": " + std::to_string(t.recordsSaved) + " records saved";
    if (t.damagedStretches > 0) {
      line += ", " + std::to_string(t.damagedStretches) + " damaged parts skipped";
    }
    if (t.recordsDropped > 0) {
      line += ", " + std::to_string(t.recordsDropped) + " damaged records dropped";
    }
    out << "  " << line << "\n";
    summary += (summary.empty() ? "" : "; ") + line;
    saved += t.recordsSaved;
    stretches += t.damagedStretches;
  }
  out << "The damaged file was kept as " << report->damagedCopy << "\n";
  {
    std::ofstream kept(path + ".RPT", std::ios::binary | std::ios::trunc);
    kept << summary << "; the damaged file was kept as " << report->damagedCopy << "\n";
  }
  if (saved == 0 && stretches > 0) {
    std::cerr << "isamrepr: " << path << ": no record could be saved\n";
    return 1;
  }
  return 0;
}

constexpr std::string_view kHelp =
    "Usage: isamrepr PATH\n"
    "Rebuilds the damaged tables file PATH of a TALVO message base (base name + \".HDR\")\n"
    "from what can still be read, and keeps the damaged file as PATH.BAD. TALVO runs it\n"
    "when a base needs repair.\n"
    "  --help    this text\n"
    "Exit codes: 0 rebuilt; 1 rebuilt, but not one record could be saved (the tables are\n"
    "there, empty); 2 nothing done (bad command line, file missing or unreadable, the new\n"
    "file could not be written).\n"
    "With TALVO_BATCH=1 in the environment it prints nothing unless it fails.\n";

}  // namespace

int main(int argc, char** argv) {
  // Memory or a file system that gives out is reported like any other failure.
  try {
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--help") {
        std::cout << kHelp;
        return 0;
      }
    }
    if (argc != 2) {
      std::cerr << kHelp;
      return 2;
    }
    const std::string path = argv[1];
    return RunWithProgress([&path](std::ostream& out) { return Repair(path, out); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "isamrepr", e.what());
    return 2;
  }
}
