// Cost of extracting a packet of many small members: generated ZIP archives of 2,000 and
// 20,000 members (a few dozen bytes each) are extracted into an empty directory, then
// again over the files the first run left (each member replacing its file). Every run goes
// through ExtractArchive, the work behind the shipped pkunzip.
//
//   archive_bench [--members=20000] [--small=2000] [--dir=scratch directory]
//
// Figures per size and run: the seconds the extraction took, the microseconds per member
// and members per second; then, per run, the cost of one member in the large archive over
// its cost in the small one. A figure near 1 says the work grows with the number of
// members; one near the ratio of the sizes (10 with the defaults) would say it grows with
// its square, as a lookup that lists the whole directory for every member would.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/archive.h"

namespace {

namespace fs = std::filesystem;
using talvo::platform::Existing;

bool MakeZip(const fs::path& path, int members) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), archive_error_string(writer));
    archive_write_free(writer);
    return false;
  }
  bool ok = true;
  for (int i = 0; i < members && ok; ++i) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal + a string.
    const std::string number = std::to_string(i);
    std::string name = "M";
    name.append(number).append(".TXT");
    std::string data = "Member ";
    data.append(number).append(" of a generated archive.\r\n");
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
         archive_write_data(writer, data.data(), data.size()) ==
             static_cast<la_ssize_t>(data.size());
    archive_entry_free(entry);
  }
  if (!ok)
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), archive_error_string(writer));
  const bool closed = archive_write_close(writer) == ARCHIVE_OK;
  archive_write_free(writer);
  return ok && closed;
}

// Extracts the archive and prints how long it took; the seconds per member, or nothing
// when the extraction failed or left members out.
std::optional<double> TimeExtraction(const char* label, const fs::path& zip, const fs::path& dest,
                                     int members) {
  const auto start = std::chrono::steady_clock::now();
  auto result =
      talvo::platform::ExtractArchive(zip.string(), {}, dest.string() + "/", Existing::Replace);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", label, result.error().message.c_str());
    return std::nullopt;
  }
  const double perMember = took.count() / members;
  std::printf("  %-30s %8.3f s  %8.1f us/member  %10.0f members/s  (%zu written, %zu problems)\n",
              label, took.count(), perMember * 1e6, members / took.count(),
              result->extracted.size(), result->problems.size());
  if (!result->problems.empty() || result->extracted.size() != static_cast<std::size_t>(members)) {
    return std::nullopt;
  }
  return perMember;
}

struct SizeFigures {
  double empty = 0;    // seconds per member, extracting into an empty directory
  double replace = 0;  // seconds per member, each member replacing its file
};

std::optional<SizeFigures> RunSize(const fs::path& dir, int members) {
  const fs::path zip = dir / ("MANY" + std::to_string(members) + ".ZIP");
  if (!MakeZip(zip, members)) return std::nullopt;
  std::printf("%d members, archive of %ju bytes\n", members,
              static_cast<std::uintmax_t>(fs::file_size(zip)));
  const fs::path work = dir / ("work" + std::to_string(members));
  const auto empty = TimeExtraction("into an empty directory", zip, work, members);
  if (!empty) return std::nullopt;
  const auto replace = TimeExtraction("over the files already there", zip, work, members);
  if (!replace) return std::nullopt;
  std::error_code ignored;
  fs::remove_all(work, ignored);
  fs::remove(zip, ignored);
  return SizeFigures{*empty, *replace};
}

}  // namespace

int main(int argc, char** argv) {
  int members = 20000;
  int small = 2000;
  fs::path scratch = fs::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--members=")) {
      members = std::atoi(argv[i] + 10);
    } else if (arg.starts_with("--small=")) {
      small = std::atoi(argv[i] + 8);
    } else if (arg.starts_with("--dir=")) {
      scratch = argv[i] + 6;
    } else {
      std::fprintf(stderr,
                   "usage: archive_bench [--members=N] [--small=N] [--dir=scratch directory]\n");
      return 2;
    }
  }
  if (members <= 0 || small <= 0) {
    std::fprintf(stderr, "archive_bench: the member counts must be positive\n");
    return 2;
  }
  const fs::path dir = scratch / ("archive_bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto smallFigures = RunSize(dir, small);
  const auto largeFigures = smallFigures ? RunSize(dir, members) : std::nullopt;
  if (smallFigures && largeFigures) {
    std::printf("cost of one member, %d members over %d (1 = linear, %.0f = quadratic)\n", members,
                small, static_cast<double>(members) / small);
    std::printf("  %-30s %8.2f\n", "into an empty directory",
                largeFigures->empty / smallFigures->empty);
    std::printf("  %-30s %8.2f\n", "over the files already there",
                largeFigures->replace / smallFigures->replace);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return smallFigures && largeFigures ? 0 : 1;
}
