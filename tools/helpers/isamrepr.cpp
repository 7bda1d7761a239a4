// isamrepr: rebuilds a damaged tables file from what can still be read.
//
//   isamrepr path
//
// The damaged file is kept as path + ".BAD". Exit codes: 0 the file was rebuilt; 1 it was
// rebuilt, but damage was found and not one record could be saved (the tables are there,
// empty); 2 nothing was done (bad command line, file missing, its table definitions
// unreadable, or the new file could not be written).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "platform/dosfiles.h"
#include "platform/table_store.h"

namespace {

int Run(int argc, char** argv) {
  using namespace talvo::platform;
  if (argc != 2) {
    std::cerr << "Usage: isamrepr path\n";
    return 2;
  }
  std::string path = argv[1];
  // The program passes paths as the user typed them, in any case.
  if (auto found = FindFileNoCase(path)) path = *found;

  std::cout << "Repairing " << path << "\n";
  auto report = RepairTablesFile(path);
  if (!report) {
    std::cerr << "isamrepr: " << path << ": " << report.error().message << "\n";
    return 2;
  }
  std::int64_t saved = 0;
  int stretches = 0;
  for (const RepairTableReport& t : report->tables) {
    std::cout << "  " << t.table << ": " << t.recordsSaved << " records saved";
    if (t.damagedStretches > 0) std::cout << ", " << t.damagedStretches << " damaged parts skipped";
    if (t.recordsDropped > 0) std::cout << ", " << t.recordsDropped << " damaged records dropped";
    std::cout << "\n";
    saved += t.recordsSaved;
    stretches += t.damagedStretches;
  }
  std::cout << "The damaged file was kept as " << report->damagedCopy << "\n";
  if (saved == 0 && stretches > 0) {
    std::cerr << "isamrepr: " << path << ": no record could be saved\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory or a file system that gives out is reported like any other failure.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "isamrepr", e.what());
    return 2;
  }
}
