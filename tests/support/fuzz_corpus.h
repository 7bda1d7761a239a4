// The inputs a fuzz target kept, which the unit tests replay: its seeds under
// fuzz/corpus/<target> and the crashers under fuzz/corpus/regress/<target>.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvo::test {

// The kept inputs of the target, sorted; empty when the corpus is not found.
inline std::vector<std::filesystem::path> FuzzCorpusFiles(std::string_view target) {
  namespace fs = std::filesystem;
  const fs::path corpus =
      fs::path(TALVO_TEST_DATA_DIR).parent_path().parent_path() / "fuzz" / "corpus";
  std::vector<fs::path> files;
  for (const fs::path& dir : {corpus / target, corpus / "regress" / target}) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file()) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace talvo::test
