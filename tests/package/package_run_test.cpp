// The Debian package, built by cpack from this build into a directory of the test's own:
// what it holds, what it declares, and that the program unpacked from it runs a batch
// import with nothing but its own shipped files. The package is never installed, so the
// test leaves the machine as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/process.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kCpack = TALVO_CPACK;
const std::string kCpackConfig = TALVO_CPACK_CONFIG;
const std::string kPackageVersion = TALVO_PACKAGE_VERSION;
const std::string kMkdemo = TALVO_E2E_MKDEMO;
const std::string kMkpacket = TALVO_E2E_MKPACKET;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The files (paths after "./") of a "dpkg-deb --contents" listing, without the
// directories, each with its mode and owner ("-rwxr-xr-x root/root").
std::map<std::string, std::string> FilesOfListing(const std::string& listing) {
  std::map<std::string, std::string> files;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" ./");
    if (at == std::string::npos || line.back() == '/') continue;
    files[line.substr(at + 3)] = line.substr(0, line.find(' ', line.find(' ') + 1));
  }
  return files;
}

class PackageRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dpkgDeb = FindOnPath("dpkg-deb");
    const auto dpkg = FindOnPath("dpkg");
    if (!dpkgDeb || !dpkg) GTEST_SKIP() << "dpkg-deb is not installed";
    dpkgDeb_ = *dpkgDeb;
    const ToolRun arch = RunTool(*dpkg, {*dpkg, "--print-architecture"}, {});
    ASSERT_EQ(arch.exitCode, 0) << arch.output;
    architecture_ = Trimmed(arch.output);
  }

  // Builds the package into the scratch directory and returns its path.
  fs::path BuildPackage() {
    const fs::path out = dir_.path() / "out";
    const ToolRun cpack =
        RunTool(kCpack, {kCpack, "-G", "DEB", "--config", kCpackConfig, "-B", out.string()},
                platform::CurrentEnvironment());
    EXPECT_EQ(cpack.exitCode, 0) << cpack.output;
    return out / ("talvo_" + kPackageVersion + "_" + architecture_ + ".deb");
  }

  ToolRun DpkgDeb(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {dpkgDeb_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(dpkgDeb_, argv, {"PATH=/usr/bin:/bin"});
  }

  ScratchDir dir_{"talvo-package-"};
  std::string dpkgDeb_;
  std::string architecture_;
};

// The package holds the program, what ships with it and the manual page, and nothing of
// the build besides; it names its library dependencies; and the program unpacked from it
// says its version and imports a packet in a batch run, finding the unarchiver among the
// package's own files.
TEST_F(PackageRunTest, ThePackageHoldsTheProgramAndRunsABatchImport) {
  const fs::path package = BuildPackage();
  ASSERT_TRUE(fs::is_regular_file(package)) << package << " was not made";

  const ToolRun contents = DpkgDeb({"--contents", package.string()});
  ASSERT_EQ(contents.exitCode, 0) << contents.output;
  const std::string executable = "-rwxr-xr-x root/root";
  const std::string data = "-rw-r--r-- root/root";
  const std::map<std::string, std::string> expected = {
      {"usr/bin/talvo", executable},
      {"usr/share/man/man1/talvo.1.gz", data},
      {"usr/share/talvo/EDITOR.BAT", executable},
      {"usr/share/talvo/HEADER", data},
      {"usr/share/talvo/KZVSTRNG.DAT", data},
      {"usr/share/talvo/TALVOHLP.DAT", data},
      {"usr/share/talvo/TALVOHLP.IDX", data},
      {"usr/share/talvo/isamrepr", executable},
      {"usr/share/talvo/list", executable},
      {"usr/share/talvo/pkunzip", executable},
      {"usr/share/talvo/pkzip", executable},
  };
  EXPECT_EQ(FilesOfListing(contents.output), expected) << contents.output;

  const ToolRun fields =
      DpkgDeb({"--field", package.string(), "Package", "Version", "Architecture", "Depends"});
  ASSERT_EQ(fields.exitCode, 0) << fields.output;
  EXPECT_NE(fields.output.find("Package: talvo\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Version: " + kPackageVersion + "\n"), std::string::npos)
      << fields.output;
  EXPECT_NE(fields.output.find("Architecture: " + architecture_ + "\n"), std::string::npos)
      << fields.output;
  for (const char* library : {"libc6", "libstdc++6", "libsqlite3-0", "libarchive13"}) {
    EXPECT_NE(fields.output.find(library), std::string::npos) << library << " is not declared\n"
                                                              << fields.output;
  }

  const fs::path root = dir_.path() / "root";
  const ToolRun extracted = DpkgDeb({"-x", package.string(), root.string()});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  const std::string talvo = (root / "usr/bin/talvo").string();

  // The program's version is the package's, the beta sign spelled out for Debian.
  std::string version = kPackageVersion;
  version.replace(version.find("~beta"), 5, "\xCE\xB2");
  const ToolRun shown = RunTool(talvo, {talvo, "--version"}, {});
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_EQ(shown.output, "talvo " + version + "\n");

  // A home made by mkdemo holds nothing that ships with the program, and PATH holds no
  // unarchiver: the import can only use the package's own.
  const fs::path home = dir_.path() / "home";
  const fs::path made = dir_.path() / "packet";
  const ToolRun demo = RunTool(kMkdemo, {kMkdemo, home.string(), "DEMOBBS"}, {});
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  const ToolRun packet = RunTool(
      kMkpacket, {kMkpacket, "--zip", "--board", "DEMOBBS", "--messages", "4", made.string()}, {});
  ASSERT_EQ(packet.exitCode, 0) << packet.output;
  fs::copy_file(made / "DEMOBBS.QWK", home / "Mail" / "DEMOBBS.QWK");
  const ToolRun batch =
      RunTool(talvo, {talvo, "/X", "/I:DEMOBBS"},
              {"TALVO_HOME=" + home.string(), "HOME=" + (dir_.path() / "user").string(),
               "TALVO_TEXT_STORE=plain", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(batch.exitCode, 0) << batch.output;
  const std::string log = ReadAll(home / "KZVBAT.LOG");
  EXPECT_NE(log.find("Records Written:      12"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(home / "pkunzip"));
}

}  // namespace
}  // namespace talvo::e2e
