// The folders of src/ are layers: a file includes headers of its own folder and of the
// folders below it, never of a folder above it or beside it. The build links the folders
// in the same order (CMakeLists.txt); this test reads every source file and holds its
// includes to that order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace talvo {
namespace {

namespace fs = std::filesystem;

// The level of each folder; a folder may use only folders of a lower level.
const std::map<std::string, int>& Levels() {
  static const std::map<std::string, int> levels = {
      {"platform", 0}, {"core", 1},    {"config", 2},  {"base", 3},     {"import", 4},
      {"reading", 5},  {"replies", 5}, {"packets", 5}, {"printing", 5}, {"app", 6},
  };
  return levels;
}

struct Edge {
  std::string file;
  std::string included;
};

// Every include of a project header ("folder/name.h") in the files of src/.
std::vector<Edge> ProjectIncludes(const fs::path& src) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/[^"]+")re");
  std::vector<Edge> edges;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (std::regex_search(line, match, include)) {
        edges.push_back({fs::relative(entry.path(), src).string(), match[1].str()});
      }
    }
  }
  return edges;
}

TEST(Layers, EveryIncludePointsToItsOwnFolderOrDown) {
  const fs::path src = fs::path(TALVO_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const std::vector<Edge> edges = ProjectIncludes(src);
  ASSERT_FALSE(edges.empty());
  for (const Edge& edge : edges) {
    const std::string folder = fs::path(edge.file).begin()->string();
    const auto from = Levels().find(folder);
    const auto to = Levels().find(edge.included);
    ASSERT_NE(from, Levels().end()) << "folder without a level: " << folder;
    ASSERT_NE(to, Levels().end()) << edge.file << " includes the unknown folder " << edge.included;
    if (folder == edge.included) continue;
    EXPECT_LT(to->second, from->second)
        << edge.file << " includes " << edge.included << "/: against the order of the layers";
  }
}

TEST(Layers, EveryFolderOfTheSourcesHasALevel) {
  const fs::path src = fs::path(TALVO_SOURCE_DIR) / "src";
  for (const auto& entry : fs::directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(Levels().count(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
}  // namespace talvo
