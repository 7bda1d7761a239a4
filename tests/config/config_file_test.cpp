// The binary configuration file: exact layout, write-then-read round trips, the
// directories stored empty, run-only option bits, texts too long for their length word,
// and damaged files that must neither crash nor disturb what they cannot give.
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/ui_fixture.h"

namespace talvo::config {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "home"); }

  // New-file settings whose directories all lie in this test's directory.
  Settings Defaults() const {
    Settings s = NewFileDefaults(dir_ + "base/");
    s.ConfigFileName = "TEST.CFG";
    return s;
  }

  // A record as it is after a read: the parts the file does not hold are set as given.
  Settings FreshFor(const Settings& written) const {
    Settings s;
    s.ConfigFileName = written.ConfigFileName;
    s.DisplaySort = written.DisplaySort;
    return s;
  }

  std::string FileBytes(const std::string& name = "TEST.CFG") const {
    return test::ReadAll(home_ + name);
  }
  void SetFileBytes(const std::string& bytes, const std::string& name = "TEST.CFG") const {
    test::WriteAll(home_ + name, bytes);
  }

  static std::uint16_t WordAt(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
  }
  static std::uint32_t OptionsIn(const std::string& bytes) {
    return WordAt(bytes, 20) | (std::uint32_t{WordAt(bytes, 22)} << 16);
  }

  // A short name: the directory texts of these tests must fit their length words.
  test::TempDir temp_{"cfg"};
  fs::path root_ = temp_.path();
  std::string home_ = (root_ / "home").string() + "/";
  std::string dir_ = temp_.Dir();
};

TEST_F(ConfigFileTest, NewFileHasTheDocumentedLayout) {
  Settings s = NewFileDefaults("/mail/");
  s.ConfigFileName = "TEST.CFG";
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());

  // Hand-built: TextDir, PacketDir and ReplyDir equal BaseDir and are stored empty.
  std::string expected = "        ";               // BoardName, 8 blanks
  expected += std::string("\xF4\x01", 2);          // A = 100*5 + 0   ("/mail")
  expected += std::string("\x14\x05", 2);          // B = 100*13 + 0  ("/mail/Scratch")
  expected += std::string("\x00\x00", 2);          // C = 0
  expected += std::string("\x2A\x03", 2);          // D = 100*8 + 10  (MAILFILE, EDITOR.BAT)
  expected += std::string("\x95\x01", 2);          // E = 100*4 + 5   (LIST, *.TAG)
  expected += std::string("\x2A\x03", 2);          // F = 100*8 + 10  (Pkzip -k, Pkunzip -o)
  expected += std::string("\xEC\x03\x00\x20", 4);  // Options 0x200003EC
  expected += std::string("\x63\x00", 2);          // DefaultSplitLines 99
  expected += "@";
  expected += "/mail/mail/ScratchMAILFILEEDITOR.BATLIST*.TAGPkzip -kPkunzip -o";
  expected += std::string("\x00\x00\x1E\x00\x00\x00\x0E\x00", 8);  // 0, 30, 0, 14
  EXPECT_EQ(FileBytes(), expected);
  EXPECT_EQ(OptionsIn(FileBytes()), 0x200003ECu);
}

TEST_F(ConfigFileTest, RoundTripGivesBackEverySetting) {
  Settings s = Defaults();
  s.BoardName = "KZBOARD";
  s.TextDir = dir_ + "text/";
  s.PacketDir = dir_ + "packets/";
  s.WorkDir = dir_ + "work/";
  s.ReplyDir = dir_ + "replies/";
  s.EditorCommand = "VI \x82\x9A";  // CP437 bytes pass through as they are
  s.TaglinePattern = "*.TG";
  s.ListCommand = "less";
  s.ArchiveCommand = "/NS zip -q";
  s.UnarchiveCommand = "unzip -o";
  s.BaseName = "BOARD";
  s.DefaultSplitLines = 0;
  s.AgeDays = -1;
  s.PacketBackups = 32767;
  s.CleanupCount = 12;
  s.DefaultExpiryDays = -32768;
  s.MacroChar = '\xFE';
  s.Options = 0x40000002;  // bits 1 and 30; bit 29 clear
  s.UsedOnly = false;
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  EXPECT_EQ(s.BoardPrefix, "KZBOA");

  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_).ok());
  EXPECT_EQ(read, s);
  EXPECT_TRUE(fs::is_directory(dir_ + "work"));
  EXPECT_TRUE(fs::is_directory(dir_ + "base"));
  EXPECT_TRUE(fs::is_directory(dir_ + "text"));
}

TEST_F(ConfigFileTest, BoardNameIsTrimmedAndPrefixTaken) {
  Settings s = Defaults();
  s.BoardName = " AB CDEF ";  // nine characters: only the first eight fit
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  EXPECT_EQ(FileBytes().substr(0, 8), " AB CDEF");
  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_).ok());
  EXPECT_EQ(read.BoardName, "AB CDEF");
  EXPECT_EQ(read.BoardPrefix, "AB CD");
}

// Which directory texts are stored empty, and that each reads back as its own value.
struct EmptyDirCase {
  const char* name;
  const char* text;  // relative to the test directory
  const char* packet;
  const char* reply;
  std::size_t textLength;  // expected stored lengths; npos = the full stored form
  std::size_t packetLength;
  std::size_t replyLength;
};
constexpr auto kFull = std::string::npos;

class EmptyDirectories : public ConfigFileTest,
                         public ::testing::WithParamInterface<EmptyDirCase> {};

TEST_P(EmptyDirectories, StoredEmptyWhenEqualAndReadBack) {
  const EmptyDirCase& c = GetParam();
  Settings s = Defaults();
  s.TextDir = dir_ + c.text;
  s.PacketDir = dir_ + c.packet;
  s.ReplyDir = dir_ + c.reply;
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());

  const std::string bytes = FileBytes();
  const auto full = [](const std::string& path) { return path.size() - 1; };
  const auto want = [&](std::size_t given, const std::string& path) {
    return given == kFull ? full(path) : given;
  };
  EXPECT_EQ(WordAt(bytes, 8) % 100, want(c.textLength, s.TextDir)) << "TextDir";
  EXPECT_EQ(WordAt(bytes, 10) % 100, want(c.packetLength, s.PacketDir)) << "PacketDir";
  EXPECT_EQ(WordAt(bytes, 12), want(c.replyLength, s.ReplyDir)) << "ReplyDir";

  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_).ok());
  EXPECT_EQ(read.BaseDir, s.BaseDir);
  EXPECT_EQ(read.TextDir, s.TextDir);
  EXPECT_EQ(read.PacketDir, s.PacketDir);
  EXPECT_EQ(read.ReplyDir, s.ReplyDir);
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFile, EmptyDirectories,
    ::testing::Values(EmptyDirCase{"AllEqual", "base/", "base/", "base/", 0, 0, 0},
                      EmptyDirCase{"ReplyEqualsPacket", "base/", "pk/", "pk/", 0, kFull, 0},
                      // ReplyDir is compared with PacketDir, not BaseDir.
                      EmptyDirCase{"ReplyEqualsBaseOnly", "base/", "pk/", "base/", 0, kFull, kFull},
                      // PacketDir is emptied after ReplyDir was compared with it.
                      EmptyDirCase{"ReplyAndPacketEqualBase", "txt/", "base/", "base/", kFull, 0,
                                   0},
                      // Directory names that differ in case are different directories here.
                      EmptyDirCase{"CaseMatters", "BASE/", "Base/", "BASE/", kFull, kFull, kFull}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, RootDirectoryRoundTrip) {
  Settings s = Defaults();
  s.BaseDir = "/";
  s.TextDir = "/";
  s.PacketDir = dir_ + "pk/";
  s.WorkDir = dir_ + "work/";  // never below the root in a test
  s.ReplyDir = dir_ + "pk/";
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  const std::string bytes = FileBytes();
  EXPECT_EQ(WordAt(bytes, 8), 100);  // "/" and an empty TextDir
  EXPECT_EQ(bytes[27], '/');

  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_).ok());
  EXPECT_EQ(read.BaseDir, "/");
  EXPECT_EQ(read.TextDir, "/");
}

TEST_F(ConfigFileTest, EmptyBaseAndWorkDirFallBack) {
  Settings s = Defaults();
  s.BaseDir = s.TextDir = s.PacketDir = s.ReplyDir = "";
  s.WorkDir = "";
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  EXPECT_EQ(WordAt(FileBytes(), 8), 0);
  EXPECT_EQ(WordAt(FileBytes(), 10), 0);

  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_ + "cur/").ok());
  EXPECT_EQ(read.BaseDir, dir_ + "cur/");
  EXPECT_EQ(read.TextDir, dir_ + "cur/");
  EXPECT_EQ(read.PacketDir, dir_ + "cur/");
  EXPECT_EQ(read.ReplyDir, dir_ + "cur/");
  EXPECT_EQ(read.WorkDir, dir_ + "cur/Scratch/");
  EXPECT_TRUE(fs::is_directory(dir_ + "cur/Scratch"));
}

TEST_F(ConfigFileTest, RunOnlyBitsAreSetForTheRunButNeverSaved) {
  Settings s = Defaults();
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());

  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " /F:TEST /LLL", dir_).ok());
  EXPECT_EQ(read.Options, kDefaultOptions | OptionValue(kShowFreeStack));
  EXPECT_TRUE(read.UsedOnly);

  ASSERT_TRUE(ReadConfigFile(read, home_, " /NA /NM", dir_).ok());
  EXPECT_EQ(read.Options & kRunOnlyOptions, OptionValue(kStripAnsi) | OptionValue(kNoAnsiMusic));

  // All three at once, then saved: none of them reaches the file.
  ASSERT_TRUE(ReadConfigFile(read, home_, " /NA /NM /LLL", dir_).ok());
  EXPECT_EQ(read.Options & kRunOnlyOptions, kRunOnlyOptions);

  ASSERT_TRUE(WriteConfigFile(read, home_).ok());
  EXPECT_EQ(OptionsIn(FileBytes()), kDefaultOptions);
  Settings again = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(again, home_, " ", dir_).ok());
  EXPECT_EQ(again.Options, kDefaultOptions);
}

TEST_F(ConfigFileTest, FileNameMatchesWithoutRegardToCase) {
  Settings s = Defaults();
  s.ConfigFileName = "board.cfg";
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  Settings read = FreshFor(s);
  read.ConfigFileName = "BOARD.CFG";
  EXPECT_TRUE(ConfigFileUsable(read, home_));
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_).ok());
  EXPECT_EQ(read.BaseName, "MAILFILE");

  // Writing under the upper-case name keeps the existing file.
  read.AgeDays = 7;
  ASSERT_TRUE(WriteConfigFile(read, home_).ok());
  EXPECT_FALSE(FileBytes("board.cfg").empty());
  EXPECT_FALSE(fs::exists(home_ + "BOARD.CFG"));
}

// A path in a directory under the test directory whose stored form has exactly n
// characters (n at least the test directory's length + 2).
std::string PathOfStoredLength(const std::string& dir, std::size_t n) {
  std::string path = dir;
  while (path.size() + 51 < n) path += std::string(50, 'd') + "/";
  path += std::string(n - path.size(), 'e');
  return path + "/";
}

struct TooLongCase {
  const char* field;
  std::size_t length;
  const char* label;  // how the refusal names it: as the form labels it
};

class TooLong : public ConfigFileTest, public ::testing::WithParamInterface<TooLongCase> {};

TEST_P(TooLong, IsRefusedAndTheFileLeftAlone) {
  const TooLongCase& c = GetParam();
  Settings s = Defaults();
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  const std::string before = FileBytes();

  const std::string field = c.field;
  const std::string path = PathOfStoredLength(dir_, c.length);
  if (field == "BaseDir") s.BaseDir = path;
  if (field == "TextDir") s.TextDir = path;
  if (field == "WorkDir") s.WorkDir = path;
  if (field == "ReplyDir") s.ReplyDir = path;
  if (field == "EditorCommand") s.EditorCommand = std::string(c.length, 'x');
  if (field == "ListCommand") s.ListCommand = std::string(c.length, 'x');

  const Status status = WriteConfigFile(s, home_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message.rfind("\"" + std::string(c.label) + "\" is too long", 0), 0u)
      << status.error().message;
  EXPECT_NE(status.error().message.find(std::to_string(c.length)), std::string::npos);
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, TooLong,
                         ::testing::Values(TooLongCase{"TextDir", 100, "Message texts in:"},
                                           TooLongCase{"ReplyDir", 100, "Replies in:"},
                                           TooLongCase{"EditorCommand", 100, "Editor:"},
                                           TooLongCase{"BaseDir", 328, "Base files in:"},
                                           TooLongCase{"WorkDir", 400, "Work files in:"},
                                           TooLongCase{"ListCommand", 328, "File viewer:"}),
                         [](const auto& info) { return std::string(info.param.field); });

TEST_F(ConfigFileTest, LongestTextsThatFitRoundTrip) {
  // 327 and 99 make a length word of 32799, beyond a signed 16-bit number.
  Settings s = Defaults();
  s.BaseDir = PathOfStoredLength(dir_, 327);
  s.TextDir = PathOfStoredLength(dir_ + "t/", 99);
  s.WorkDir = PathOfStoredLength(dir_ + "w/", 327);
  s.PacketDir = s.ReplyDir = s.BaseDir;
  s.ArchiveCommand = std::string(327, 'a');
  s.UnarchiveCommand = std::string(99, 'u');
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  EXPECT_EQ(WordAt(FileBytes(), 8), 32799);

  Settings read = FreshFor(s);
  ASSERT_TRUE(ReadConfigFile(read, home_, " ", dir_).ok());
  EXPECT_EQ(read, s);
}

// A record full of values no file in these tests holds, to see what a read leaves alone.
Settings Previous(const std::string& dir) {
  Settings p;
  p.ConfigFileName = "TEST.CFG";
  p.BoardName = "OLDBOARD";
  p.BoardPrefix = "OLDBO";
  p.BaseDir = p.TextDir = p.PacketDir = p.WorkDir = p.ReplyDir = dir + "old/";
  p.EditorCommand = p.TaglinePattern = p.ListCommand = "old";
  p.ArchiveCommand = p.UnarchiveCommand = p.BaseName = "old";
  p.DefaultSplitLines = p.AgeDays = p.PacketBackups = p.CleanupCount = -7;
  p.DefaultExpiryDays = -7;
  p.MacroChar = '#';
  p.Options = 0x1;
  p.DisplaySort = "From";
  return p;
}

TEST_F(ConfigFileTest, TruncatedFileKeepsWhatItCannotGive) {
  Settings s = Defaults();
  s.BoardName = "NEWBOARD";
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  const std::string full = FileBytes();
  ASSERT_EQ(full.size(), 27 + (dir_.size() + 4) + (dir_.size() + 12) + 45 + 8);

  const std::size_t textsStart = 27;
  const std::size_t numbersStart = full.size() - 8;
  for (std::size_t cut = 1; cut < full.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    SetFileBytes(full.substr(0, cut));
    Settings read = Previous(dir_);
    EXPECT_FALSE(ReadConfigFile(read, home_, " ", dir_).ok());

    const Settings old = Previous(dir_);
    EXPECT_EQ(read.BoardName, cut >= 8 ? "NEWBOARD" : "OLDBOARD");
    EXPECT_EQ(read.Options, cut >= 24 ? kDefaultOptions : old.Options);
    EXPECT_EQ(read.MacroChar, cut >= textsStart ? '@' : '#');
    EXPECT_EQ(read.BaseDir, cut >= textsStart + s.BaseDir.size() - 1 ? s.BaseDir : old.BaseDir);
    EXPECT_EQ(read.UnarchiveCommand, cut >= numbersStart ? "Pkunzip -o" : "old");
    EXPECT_EQ(read.PacketBackups, cut >= numbersStart + 2 ? 0 : -7);
    EXPECT_EQ(read.DefaultExpiryDays, -7);  // the last value is always cut off
    EXPECT_EQ(read.DisplaySort, "From");
  }
}

TEST_F(ConfigFileTest, LengthWordsPastTheEndKeepPreviousTexts) {
  Settings s = Defaults();
  ASSERT_TRUE(WriteConfigFile(s, home_).ok());
  std::string bytes = FileBytes();
  // Word D now claims 655 + 35 bytes for BaseName and EditorCommand.
  bytes[14] = '\xFF';
  bytes[15] = '\xFF';
  SetFileBytes(bytes);

  Settings read = Previous(dir_);
  const Status status = ReadConfigFile(read, home_, " ", dir_);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("\"Base file name:\""), std::string::npos)
      << status.error().message;
  EXPECT_EQ(read.BaseDir, s.BaseDir);  // read before the damage
  EXPECT_EQ(read.ReplyDir, s.ReplyDir);
  EXPECT_EQ(read.BaseName, "old");
  EXPECT_EQ(read.UnarchiveCommand, "old");
  EXPECT_EQ(read.AgeDays, -7);
}

TEST_F(ConfigFileTest, EmptyOrMissingFileChangesNothing) {
  Settings read = Previous(dir_);
  EXPECT_FALSE(ReadConfigFile(read, home_, " /LLL", dir_).ok());
  EXPECT_EQ(read, Previous(dir_));
  EXPECT_FALSE(ConfigFileUsable(read, home_));

  SetFileBytes("");
  EXPECT_FALSE(ConfigFileUsable(read, home_));
  EXPECT_FALSE(ReadConfigFile(read, home_, " /LLL", dir_).ok());
  EXPECT_EQ(read, Previous(dir_));
}

}  // namespace
}  // namespace talvo::config
