// The folders of src/ are layers: a file includes headers of its own folder and of the
// folders below it, never of a folder above it or beside it. The build links the folders
// in the same order (CMakeLists.txt); this test reads every source file and holds its
// includes to that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The test-packet generator is a tool of the tests, mkpacket and the benchmarks: no file of
// the program includes it, and no library of the program links it.
TEST(Layers, TheProgramLeavesThePacketGeneratorToTheTools) {
  const fs::path root(TALVO_SOURCE_DIR);
  for (const Edge& edge : ProjectIncludes(root / "src")) {
    EXPECT_NE(edge.included, "packet_generator") << edge.file << " includes the packet generator";
  }
  std::ifstream in(root / "CMakeLists.txt");
  static const std::regex links(
      R"re(target_link_libraries\s*\(\s*(talvo_[a-z]+)[^)]*talvo_packet_generator)re");
  const std::string cmake{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), links);
       it != std::sregex_iterator(); ++it) {
    ADD_FAILURE() << (*it)[1].str() << " links the packet generator";
  }
}

// A file operation that fails says so through its error code: none of the file-system
// calls of the program may throw, which would end it with an error nothing catches. Every
// call that has a throwing form ends in an error_code variable of the file (a single
// file_status argument of exists() and its kind is no call on the disk at all).
TEST(FileOperations, NoFileSystemCallCanThrow) {
  const fs::path src = fs::path(TALVO_SOURCE_DIR) / "src";
  static const std::regex call(
      R"re(fs::(exists|remove|remove_all|file_size|create_directories|create_directory|rename|)re"
      R"re(current_path|absolute|canonical|weakly_canonical|copy_file|copy|is_directory|)re"
      R"re(is_regular_file|is_symlink|last_write_time|resize_file|temp_directory_path|status|)re"
      R"re(symlink_status|space|permissions|equivalent|directory_iterator|)re"
      R"re(recursive_directory_iterator|read_symlink|is_empty|relative|proximate)\s*\()re");
  static const std::regex errorCode(R"re(std::error_code\s+([A-Za-z_][A-Za-z_0-9]*))re");
  std::vector<std::string> throwing;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> codes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), errorCode);
         it != std::sregex_iterator(); ++it) {
      codes.insert((*it)[1].str());
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
         it != std::sregex_iterator(); ++it) {
      // The arguments up to the matching bracket; the last one at the top level.
      std::size_t at = static_cast<std::size_t>(it->position() + it->length());
      int depth = 1;
      std::string last;
      std::size_t arguments = 1;
      for (; at < text.size() && depth > 0; ++at) {
        const char c = text[at];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (depth == 0) break;
        if (c == ',' && depth == 1) {
          last.clear();
          ++arguments;
        } else {
          last += c;
        }
      }
      const std::string name = (*it)[1].str();
      last.erase(0, last.find_first_not_of(" \n"));
      last.erase(last.find_last_not_of(" \n") + 1);
      const bool statusForm =
          arguments == 1 && last == "status" &&
          (name == "exists" || name == "is_regular_file" || name == "is_directory");
      if (codes.contains(last) || statusForm) continue;
      const auto line = 1 + std::count(text.begin(), text.begin() + it->position(), '\n');
      throwing.push_back(fs::relative(entry.path(), src).string() + ":" + std::to_string(line) +
                         " fs::" + name);
    }
  }
  EXPECT_TRUE(throwing.empty()) << ::testing::PrintToString(throwing);
}

}  // namespace
}  // namespace talvo
