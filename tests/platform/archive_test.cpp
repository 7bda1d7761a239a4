// The pkunzip and pkzip helpers: round trips through the library and the built
// programs, DOS patterns without regard to case, kept and replaced files, and archives
// crafted to write outside the destination. Archives are built here with libarchive.
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text_basics.h"
#include "support/ui_fixture.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  ASSERT_TRUE(file.good()) << path;
}

using test::ReadAll;

// The names in a directory (not below it), sorted.
std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

enum class Format { Zip, TarGzip, TarXz, SevenZip, ZipStreamed };

struct Member {
  std::string name;
  std::string data;
  int type = AE_IFREG;
  std::string linkTarget;  // for AE_IFLNK
};

Member File(std::string name, std::string data) {
  return {std::move(name), std::move(data), AE_IFREG, ""};
}
Member Folder(std::string name) {
  return {std::move(name), "", AE_IFDIR, ""};
}
Member Link(std::string name, std::string target) {
  return {std::move(name), "", AE_IFLNK, std::move(target)};
}

void MakeArchive(const fs::path& path, const std::vector<Member>& members, Format format) {
  archive* writer = archive_write_new();
  switch (format) {
    case Format::Zip:
      archive_write_set_format_zip(writer);
      break;
    case Format::TarGzip:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_gzip(writer);
      break;
    case Format::TarXz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_xz(writer);
      break;
    case Format::ZipStreamed:
      archive_write_set_format_zip(writer);
      break;
    case Format::SevenZip:
      archive_write_set_format_7zip(writer);
      break;
  }
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Member& m : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name.c_str());
    archive_entry_set_filetype(entry, static_cast<unsigned>(m.type));
    archive_entry_set_perm(entry, m.type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_mtime(entry, 1000000000, 0);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(entry, m.linkTarget.c_str());
    // A streamed ZIP member declares no size: its data is followed by a descriptor.
    if (format != Format::ZipStreamed || m.type != AE_IFREG) {
      archive_entry_set_size(entry,
                             m.type == AE_IFREG ? static_cast<la_int64_t>(m.data.size()) : 0);
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << m.name;
    if (m.type == AE_IFREG) archive_write_data(writer, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
}

// The members of an archive in stored order, with their data.
std::vector<std::pair<std::string, std::string>> ReadMembers(const fs::path& path) {
  std::vector<std::pair<std::string, std::string>> members;
  archive* reader = archive_read_new();
  archive_read_support_filter_all(reader);
  archive_read_support_format_all(reader);
  EXPECT_EQ(archive_read_open_filename(reader, path.c_str(), 10240), ARCHIVE_OK) << path;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    std::string data;
    char buffer[4096];
    for (la_ssize_t n; (n = archive_read_data(reader, buffer, sizeof buffer)) > 0;) {
      data.append(buffer, static_cast<std::size_t>(n));
    }
    members.emplace_back(archive_entry_pathname(entry), data);
  }
  archive_read_free(reader);
  return members;
}

std::vector<std::string> MemberNames(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& [name, data] : ReadMembers(path)) names.push_back(name);
  return names;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // A directory path in the form the helpers take, ending in "/".
  std::string Dir(const std::string& name) const { return (root_ / name).string() + "/"; }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  test::TempDir temp_{"archive_"};
  fs::path root_ = temp_.path();
};

// The four files of a small packet, spelled as boards spell them.
void WritePacketFiles(const fs::path& dir) {
  fs::create_directories(dir);
  WriteText(dir / "MESSAGES.DAT", "message text");
  WriteText(dir / "Control.Dat", "control lines");
  WriteText(dir / "X.HDR", "header");
  WriteText(dir / "other.txt", "not wanted");
}

TEST_F(ArchiveTest, RoundTripExtractsTheMembersThePatternsNameWithoutRegardToCase) {
  WritePacketFiles(root_ / "src");
  std::ostringstream out, err;
  ASSERT_EQ(RunPkzip({"-k", Path("PACKET.QWK"), Dir("src") + "*.*"}, out, err), 0) << err.str();
  std::vector<std::string> stored = MemberNames(Path("PACKET.QWK"));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored,
            (std::vector<std::string>{"Control.Dat", "MESSAGES.DAT", "X.HDR", "other.txt"}));

  ASSERT_EQ(
      RunPkunzip({"-o", Path("PACKET.QWK"), "messages.dat", "control.dat", "*.hdr", Dir("work")},
                 out, err),
      0)
      << err.str();
  EXPECT_EQ(NamesIn(root_ / "work"),
            (std::vector<std::string>{"Control.Dat", "MESSAGES.DAT", "X.HDR"}));
  EXPECT_EQ(ReadAll(root_ / "work" / "MESSAGES.DAT"), "message text");
  EXPECT_EQ(ReadAll(root_ / "work" / "Control.Dat"), "control lines");
  EXPECT_EQ(ReadAll(root_ / "work" / "X.HDR"), "header");
}

class ExistingFileTest : public ArchiveTest, public ::testing::WithParamInterface<Existing> {};

// The file already there is spelled differently from the member: it is that file that is
// kept or replaced, and no second spelling appears beside it.
TEST_P(ExistingFileTest, FileMatchedWithoutCaseIsKeptOrReplaced) {
  MakeArchive(Path("p.zip"), {File("MESSAGES.DAT", "new"), File("CONTROL.DAT", "control")},
              Format::Zip);
  fs::create_directories(root_ / "work");
  WriteText(root_ / "work" / "messages.dat", "old");

  auto result = ExtractArchive(Path("p.zip"), {}, Dir("work"), GetParam());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(NamesIn(root_ / "work"), (std::vector<std::string>{"CONTROL.DAT", "messages.dat"}));
  if (GetParam() == Existing::Keep) {
    EXPECT_EQ(ReadAll(root_ / "work" / "messages.dat"), "old");
    EXPECT_EQ(result->kept, std::vector<std::string>{"messages.dat"});
    EXPECT_EQ(result->extracted, std::vector<std::string>{"CONTROL.DAT"});
  } else {
    EXPECT_EQ(ReadAll(root_ / "work" / "messages.dat"), "new");
    EXPECT_TRUE(result->kept.empty());
    EXPECT_EQ(result->extracted, (std::vector<std::string>{"messages.dat", "CONTROL.DAT"}));
  }
  EXPECT_TRUE(result->problems.empty());
}

INSTANTIATE_TEST_SUITE_P(Archive, ExistingFileTest,
                         ::testing::Values(Existing::Keep, Existing::Replace),
                         [](const auto& info) {
                           return std::string(info.param == Existing::Keep ? "Keep" : "Replace");
                         });

struct DestinationCase {
  const char* label;
  std::vector<std::string> tail;  // words after the archive; "@" stands for the test directory
  const char* filesLandIn;        // directory below the test directory, "" when none
  int exitCode;
};

void PrintTo(const DestinationCase& c, std::ostream* os) {
  *os << c.label;
}

class DestinationTest : public ArchiveTest,
                        public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(DestinationTest, LastWordIsTheDestinationWhenItIsADirectory) {
  const DestinationCase& c = GetParam();
  MakeArchive(Path("p.zip"), {File("A.TXT", "a"), File("B.DAT", "b")}, Format::Zip);
  fs::create_directories(root_ / "existing");
  std::vector<std::string> args{Path("p.zip")};
  for (std::string word : c.tail) {
    if (word.front() == '@') word = root_.string() + word.substr(1);
    args.push_back(word);
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunPkunzip(args, out, err), c.exitCode) << err.str();
  if (*c.filesLandIn != '\0') {
    EXPECT_EQ(NamesIn(root_ / c.filesLandIn), std::vector<std::string>{"A.TXT"});
  } else {
    EXPECT_EQ(NamesIn(root_), (std::vector<std::string>{"existing", "p.zip"}));
    EXPECT_TRUE(fs::is_empty(root_ / "existing"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archive, DestinationTest,
    ::testing::Values(
        DestinationCase{"NewDirectoryWithSlashIsCreated", {"*.txt", "@/new/"}, "new", 0},
        DestinationCase{"ExistingDirectoryWithoutSlash", {"a.txt", "@/existing"}, "existing", 0},
        // Neither a directory nor ending in "/": a pattern, which matches nothing. That is
        // no failure: a packet need not hold every kind of file a script asks for.
        DestinationCase{"OtherWordIsAPattern", {"@/missing"}, "", 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArchiveTest, NamesLeadingOutOfTheDestinationAreRefusedAndNothingIsWrittenOutside) {
  const std::vector<Member> members{
      File("../evil", "x"),
      File("/abs/evil", "x"),
      File("a/../../evil", "x"),
      File("..\\..\\evil", "x"),
      File("C:\\evil", "x"),
      File("good.txt", "fine"),
      Link("link", "../../outside.txt"),
  };
  MakeArchive(Path("evil.zip"), members, Format::Zip);
  // The names must reach the reader as crafted, or this test shows nothing.
  std::vector<std::string> stored = MemberNames(Path("evil.zip"));
  ASSERT_EQ(stored.size(), members.size());
  EXPECT_EQ(stored[0], "../evil");
  EXPECT_EQ(stored[1], "/abs/evil");
  EXPECT_EQ(stored[2], "a/../../evil");

  auto result = ExtractArchive(Path("evil.zip"), {}, Dir("box/inner"), Existing::Replace);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->extracted, std::vector<std::string>{"good.txt"});
  ASSERT_EQ(result->problems.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    // The reader hands over DOS separators as "/".
    std::string name = members[i].name;
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(result->problems[i].rfind("Refused " + name + ":", 0), 0u) << result->problems[i];
  }
  EXPECT_NE(result->problems[5].find("link"), std::string::npos);

  EXPECT_EQ(NamesIn(root_ / "box" / "inner"), std::vector<std::string>{"good.txt"});
  for (const auto& item : fs::recursive_directory_iterator(root_)) {
    EXPECT_NE(item.path().filename(), "evil") << item.path();
    EXPECT_NE(item.path().filename(), "link") << item.path();
  }
  EXPECT_FALSE(fs::exists("/abs/evil"));

  std::ostringstream out, err;
  EXPECT_EQ(RunPkunzip({Path("evil.zip"), Dir("box2")}, out, err), 1);
  EXPECT_NE(err.str().find("Refused ../evil"), std::string::npos) << err.str();
}

TEST_F(ArchiveTest, SymbolicLinkAtTheDestinationNameIsReplacedNotFollowed) {
  WriteText(root_ / "outside.txt", "precious");
  fs::create_directories(root_ / "work");
  fs::create_symlink(root_ / "outside.txt", root_ / "work" / "MESSAGES.DAT");
  MakeArchive(Path("p.zip"), {File("MESSAGES.DAT", "from the packet")}, Format::Zip);

  auto result = ExtractArchive(Path("p.zip"), {}, Dir("work"), Existing::Replace);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(ReadAll(root_ / "outside.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(root_ / "work" / "MESSAGES.DAT"));
  EXPECT_EQ(ReadAll(root_ / "work" / "MESSAGES.DAT"), "from the packet");
}

class FormatTest : public ArchiveTest, public ::testing::WithParamInterface<Format> {};

TEST_P(FormatTest, MembersLoseTheirFolders) {
  MakeArchive(Path("p.arc"),
              {Folder("sub/"), File("sub/deeper/Note.TXT", "note"),
               File("dos\\style\\Name.txt", "name"), File("TOP.DAT", "top")},
              GetParam());
  auto result = ExtractArchive(Path("p.arc"), {"*.*"}, Dir("work"), Existing::Keep);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_TRUE(result->problems.empty());
  EXPECT_EQ(NamesIn(root_ / "work"), (std::vector<std::string>{"Name.txt", "Note.TXT", "TOP.DAT"}));
  EXPECT_EQ(ReadAll(root_ / "work" / "Note.TXT"), "note");
  EXPECT_EQ(ReadAll(root_ / "work" / "Name.txt"), "name");
}

INSTANTIATE_TEST_SUITE_P(Archive, FormatTest,
                         ::testing::Values(Format::Zip, Format::TarGzip, Format::TarXz),
                         [](const auto& info) {
                           switch (info.param) {
                             case Format::Zip:
                               return std::string("Zip");
                             case Format::TarGzip:
                               return std::string("TarGzip");
                             case Format::TarXz:
                               return std::string("TarXz");
                             case Format::SevenZip:
                               return std::string("SevenZip");
                             case Format::ZipStreamed:
                               return std::string("ZipStreamed");
                           }
                           return std::string();
                         });

// ---- Hostile packets ----------------------------------------------------------------------

// Member names that would be escape sequences on a terminal: the title (OSC 0), the
// clipboard (OSC 52), a C1 control and bytes that are not UTF-8. What pkunzip prints
// holds no control byte but its line ends, and each name is still recognisable.
TEST_F(ArchiveTest, NamesArePrintedWithTheirControlCharactersEscaped) {
  MakeArchive(Path("p.zip"),
              {File("\x1b]0;PWNED\x07.hdr", "a"), File("\x1b]52;c;UFdORUQ=\x07.hdr", "b"),
               File("c1\xc2\x9b"
                    "31m.hdr",
                    "c"),
               File("bad\xff\xc0.hdr", "d"), File("caf\xc3\xa9.hdr", "e"),
               File("evil\x1b[2J/../x.hdr", "f")},
              Format::Zip);
  std::ostringstream out, err;
  EXPECT_EQ(RunPkunzip({"-o", Path("p.zip"), "*.hdr", Dir("work")}, out, err), 1);
  const std::string printed = out.str() + err.str();
  for (const char c : printed) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << "byte " << int{byte};
  }
  for (const char* shown :
       {"\\x1b]0;PWNED\\x07.hdr", "\\x1b]52;c;UFdORUQ=\\x07.hdr", "c1\\xc2\\x9b31m.hdr",
        "bad\\xff\\xc0.hdr", "caf\xc3\xa9.hdr", "Refused evil\\x1b[2J/../x.hdr"}) {
    EXPECT_NE(printed.find(shown), std::string::npos) << shown << " in:\n" << printed;
  }
  // The files themselves keep their names.
  EXPECT_TRUE(fs::exists(root_ / "work" / "\x1b]0;PWNED\x07.hdr"));
}

// Runs with the directory first on PATH; PATH is ours again afterwards.
class PathPrefix {
 public:
  explicit PathPrefix(const fs::path& dir) {
    const char* path = std::getenv("PATH");
    old_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string old_;
};

struct UnreadCase {
  const char* label;
  std::string start;  // the first bytes of the file
  const char* named;  // what the message calls it
};

void PrintTo(const UnreadCase& c, std::ostream* os) {
  *os << c.label;
}

class UnreadFormatTest : public ArchiveTest, public ::testing::WithParamInterface<UnreadCase> {};

// Files that the archive library would hand to a decompressor found on PATH, and other
// formats boards do not pack mail in: refused with a message naming the format, and the
// decompressors planted on PATH never run.
TEST_P(UnreadFormatTest, IsRefusedWithoutStartingAnyProgram) {
  const fs::path bin = root_ / "bin";
  const fs::path marker = root_ / "ran";
  fs::create_directories(bin);
  for (const char* program : {"lrzip", "lzop", "grzip", "lzip", "zstd", "lz4", "7z"}) {
    WriteText(bin / program, "#!/bin/sh\necho \"$0\" >> '" + marker.string() + "'\ncat\n");
    fs::permissions(bin / program, fs::perms::owner_all);
  }
  std::string contents = GetParam().start;
  contents.append(4096, 'x');
  WriteText(root_ / "P.QWK", contents);

  const PathPrefix path(bin);
  std::ostringstream out, err;
  EXPECT_EQ(RunPkunzip({"-o", Path("P.QWK"), Dir("work")}, out, err), 2);
  EXPECT_NE(err.str().find(std::string("it is a ") + GetParam().named), std::string::npos)
      << err.str();
  EXPECT_FALSE(fs::exists(marker)) << ReadAll(marker);
  EXPECT_FALSE(fs::exists(root_ / "work"));
}

INSTANTIATE_TEST_SUITE_P(
    Archive, UnreadFormatTest,
    ::testing::Values(UnreadCase{"Lrzip", "LRZI\x00\x06", "lrzip"},
                      UnreadCase{"Lzop", std::string("\x89LZO\x00\r\n\x1a\n", 9), "lzop"},
                      UnreadCase{"Grzip", std::string("GRZipII\x00\x02\x04:)", 12), "grzip"},
                      UnreadCase{"SevenZip", "7z\xbc\xaf\x27\x1c", "7-Zip"}),
    [](const auto& info) { return std::string(info.param.label); });

// A 7-Zip archive made by the library itself is refused the same way.
TEST_F(ArchiveTest, SevenZipArchiveIsNotRead) {
  MakeArchive(Path("p.7z"), {File("MESSAGES.DAT", "m")}, Format::SevenZip);
  auto result = ExtractArchive(Path("p.7z"), {}, Dir("work"), Existing::Replace);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("7-Zip"), std::string::npos) << result.error().message;
}

struct BudgetCase {
  const char* label;
  Format format;
  std::vector<Member> members;
  ExtractBudget budget;
  bool refusedWhole;                   // an error, nothing left
  std::vector<std::string> extracted;  // otherwise: what was written
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
  *os << c.label;
}

class BudgetTest : public ArchiveTest, public ::testing::WithParamInterface<BudgetCase> {};

// A member beyond the member budget is refused, whether its size is declared or found
// while writing, and leaves no file; members together beyond the total budget refuse the
// whole archive and remove what was written.
TEST_P(BudgetTest, MembersBeyondTheBudgetAreRefusedAndLeaveNothing) {
  const BudgetCase& c = GetParam();
  MakeArchive(Path("p.arc"), c.members, c.format);
  auto result = ExtractArchive(Path("p.arc"), {}, Dir("work"), Existing::Replace, c.budget);
  if (c.refusedWhole) {
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("Refused"), std::string::npos) << result.error().message;
    EXPECT_TRUE(fs::is_empty(root_ / "work"));
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->extracted, c.extracted);
  ASSERT_EQ(result->problems.size(), 1u);
  EXPECT_EQ(result->problems[0].rfind("Refused BIG.DAT:", 0), 0u) << result->problems[0];
  EXPECT_EQ(NamesIn(root_ / "work"), c.extracted);
}

const std::string kBig(5000, '\0');
const std::string kSmall(600, 's');

INSTANTIATE_TEST_SUITE_P(
    Archive, BudgetTest,
    ::testing::Values(BudgetCase{"DeclaredSize",
                                 Format::TarGzip,
                                 {File("BIG.DAT", kBig), File("SMALL.DAT", "s")},
                                 {1000, 1u << 20},
                                 false,
                                 {"SMALL.DAT"}},
                      BudgetCase{"FoundWhileWriting",
                                 Format::ZipStreamed,
                                 {File("BIG.DAT", kBig), File("SMALL.DAT", "s")},
                                 {1000, 1u << 20},
                                 false,
                                 {"SMALL.DAT"}},
                      BudgetCase{
                          "TotalBeyondBudget",
                          Format::Zip,
                          {File("A.DAT", kSmall), File("B.DAT", kSmall), File("C.DAT", kSmall)},
                          {1000, 1000},
                          true,
                          {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The helper takes a lower budget from the environment.
TEST_F(ArchiveTest, PkunzipTakesALowerBudgetFromTheEnvironment) {
  MakeArchive(Path("p.zip"), {File("A.DAT", kSmall), File("B.DAT", kSmall)}, Format::Zip);
  ::setenv(kUnpackBudgetVariable, "1000", 1);
  std::ostringstream out, err;
  const int code = RunPkunzip({"-o", Path("p.zip"), Dir("work")}, out, err);
  ::unsetenv(kUnpackBudgetVariable);
  EXPECT_EQ(code, 2) << err.str();
  EXPECT_NE(err.str().find("Refused B.DAT"), std::string::npos) << err.str();
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
}

// Many members into a directory that holds many files already: each member finds its
// file without another listing of the directory (the benchmark measures the time), and
// the kept and replaced files are the ones matched without regard to case.
TEST_F(ArchiveTest, ManyMembersFindTheirFilesWithoutRegardToCase) {
  std::vector<Member> members;
  fs::create_directories(root_ / "work");
  for (int i = 0; i < 300; ++i) {
    const std::string name = "M" + std::to_string(i) + ".TXT";
    members.push_back(File(name, "new"));
    if (i % 3 == 0) WriteText(root_ / "work" / Lower(name), "old");
  }
  members.push_back(File("M0.TXT", "again"));
  MakeArchive(Path("p.zip"), members, Format::Zip);
  auto result = ExtractArchive(Path("p.zip"), {}, Dir("work"), Existing::Keep);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->kept.size(), 101u);  // 100 there before, and M0.TXT a second time
  EXPECT_EQ(result->extracted.size(), 200u);
  EXPECT_EQ(NamesIn(root_ / "work").size(), 300u);
  EXPECT_EQ(ReadAll(root_ / "work" / "m0.txt"), "old");
  EXPECT_EQ(ReadAll(root_ / "work" / "M1.TXT"), "new");
}

TEST_F(ArchiveTest, AddingReplacesTheEntryOfTheSameNameAndKeepsTheOthers) {
  fs::create_directories(root_ / "first");
  fs::create_directories(root_ / "second");
  WriteText(root_ / "first" / "A.TXT", "old a");
  WriteText(root_ / "first" / "B.TXT", "b");
  WriteText(root_ / "second" / "a.txt", "new a");
  WriteText(root_ / "second" / "C.TXT", "c");
  const std::string zip = Path("out/REPLY.REP");
  fs::create_directories(root_ / "out");

  auto created = AddToZip(zip, {Path("first/A.TXT"), Path("first/B.TXT")}, ArchiveDate::Update);
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_EQ(created->added, (std::vector<std::string>{"A.TXT", "B.TXT"}));

  // The old archive date stays with ArchiveDate::Keep.
  const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(zip, oldTime);
  auto updated = AddToZip(Path("out/reply.rep"), {Path("second/a.txt"), Path("second/C.TXT")},
                          ArchiveDate::Keep);
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  EXPECT_EQ(updated->replaced, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(updated->added, std::vector<std::string>{"C.TXT"});

  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ReadMembers(zip), (Entries{{"B.TXT", "b"}, {"a.txt", "new a"}, {"C.TXT", "c"}}));
  EXPECT_EQ(fs::last_write_time(zip), oldTime);
  // No temporary file is left beside the archive, and no second spelling of it.
  EXPECT_EQ(NamesIn(root_ / "out"), std::vector<std::string>{"REPLY.REP"});
}

TEST_F(ArchiveTest, PkzipFindsNamedFilesWithoutCaseAndReportsMissingOnes) {
  WritePacketFiles(root_ / "src");
  std::ostringstream out, err;
  EXPECT_EQ(RunPkzip({Path("a.zip"), Dir("src") + "x.hdr", Dir("src") + "*.DAT",
                      Dir("src") + "MESSAGES.DAT"},
                     out, err),
            0)
      << err.str();
  std::vector<std::string> stored = MemberNames(Path("a.zip"));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"Control.Dat", "MESSAGES.DAT", "X.HDR"}));

  std::ostringstream out2, err2;
  EXPECT_NE(RunPkzip({Path("b.zip"), Dir("src") + "NOPE.MSG"}, out2, err2), 0);
  EXPECT_NE(err2.str().find("NOPE.MSG"), std::string::npos) << err2.str();
  EXPECT_FALSE(fs::exists(Path("b.zip")));

  // What exists is still added; the missing name makes the exit code a warning.
  std::ostringstream out3, err3;
  EXPECT_EQ(RunPkzip({Path("c.zip"), Dir("src") + "other.TXT", Dir("src") + "*.MSG"}, out3, err3),
            1);
  EXPECT_NE(err3.str().find("*.MSG"), std::string::npos) << err3.str();
  EXPECT_EQ(MemberNames(Path("c.zip")), std::vector<std::string>{"other.txt"});
}

struct BadArchiveCase {
  const char* label;
  const char* contents;  // nullptr: no file at all
};

void PrintTo(const BadArchiveCase& c, std::ostream* os) {
  *os << c.label;
}

class BadArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<BadArchiveCase> {};

TEST_P(BadArchiveTest, IsAnErrorNamingTheArchive) {
  if (GetParam().contents != nullptr) WriteText(root_ / "P.QWK", GetParam().contents);
  auto result = ExtractArchive(Path("P.QWK"), {}, Dir("work"), Existing::Replace);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("P.QWK"), std::string::npos) << result.error().message;
  EXPECT_FALSE(fs::exists(root_ / "work"));

  std::ostringstream out, err;
  EXPECT_EQ(RunPkunzip({"-o", Path("P.QWK"), Dir("work")}, out, err), 2);
  EXPECT_NE(err.str().find("P.QWK"), std::string::npos) << err.str();

  // Nor does pkzip write over something it cannot read as a ZIP archive.
  if (GetParam().contents != nullptr) {
    WriteText(root_ / "new.txt", "n");
    EXPECT_EQ(RunPkzip({Path("P.QWK"), Path("new.txt")}, out, err), 2);
    EXPECT_EQ(ReadAll(root_ / "P.QWK"), GetParam().contents);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archive, BadArchiveTest,
    ::testing::Values(BadArchiveCase{"Missing", nullptr},
                      BadArchiveCase{"NotAnArchive",
                                     "This is a plain text file, not an archive at all.\n"},
                      BadArchiveCase{"TruncatedZipHeader", "PK\x03\x04\x14\x00"}),
    [](const auto& info) { return std::string(info.param.label); });

// Whether a helper is started as a batch run starts it.
enum class StartedBy { User, BatchRun };

// Runs a built helper with the given working directory; its error output goes to a file,
// and so does its standard output when a file is named for it.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const fs::path& cwd, const fs::path& errFile, const fs::path& outFile = {},
               StartedBy startedBy = StartedBy::User) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = CurrentEnvironment();
  std::erase_if(environment, [](const std::string& entry) {
    return entry.starts_with(std::string(kBatchRunVariable) + "=");
  });
  if (startedBy == StartedBy::BatchRun) {
    environment.push_back(std::string(kBatchRunVariable) + "=1");
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = outFile.empty() ? ::open("/dev/null", O_WRONLY)
                                    : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(ArchiveTest, BuiltProgramsRoundTripIntoTheCurrentDirectory) {
  const std::string pkzip = TALVO_HOME_BUILD_DIR "/pkzip";
  const std::string pkunzip = TALVO_HOME_BUILD_DIR "/pkunzip";
  ASSERT_TRUE(fs::exists(pkzip) && fs::exists(pkunzip)) << "build the pkzip and pkunzip targets";
  fs::create_directories(root_ / "replies");
  fs::create_directories(root_ / "work");
  WriteText(root_ / "replies" / "BOARD.MSG", "reply one");
  WriteText(root_ / "replies" / "Other.msg", "reply two");
  WriteText(root_ / "replies" / "skip.txt", "no");
  WriteText(root_ / "work" / "Board.msg", "stale");
  const fs::path errFile = root_ / "stderr.txt";

  // Options in upper case, the files as a pattern relative to the working directory.
  ASSERT_EQ(RunProgram(pkzip, {"-K", "BOARD.REP", "*.MSG"}, root_ / "replies", errFile), 0)
      << ReadAll(errFile);
  ASSERT_EQ(RunProgram(pkunzip, {"-O", Path("replies/board.rep")}, root_ / "work", errFile), 0)
      << ReadAll(errFile);
  EXPECT_EQ(NamesIn(root_ / "work"), (std::vector<std::string>{"Board.msg", "Other.msg"}));
  EXPECT_EQ(ReadAll(root_ / "work" / "Board.msg"), "reply one");
  EXPECT_EQ(ReadAll(root_ / "work" / "Other.msg"), "reply two");

  EXPECT_EQ(RunProgram(pkunzip, {Path("replies/none.zip")}, root_ / "work", errFile), 2);
  EXPECT_NE(ReadAll(errFile).find("none.zip"), std::string::npos) << ReadAll(errFile);
}

// Started by a batch run, the helpers keep the names of the files they wrote to themselves
// unless they fail: a cron job mails whatever its command printed. Started by a user
// they always name them.
TEST_F(ArchiveTest, BuiltProgramsStartedByABatchRunPrintOnlyWhenTheyFail) {
  const std::string pkzip = TALVO_HOME_BUILD_DIR "/pkzip";
  const std::string pkunzip = TALVO_HOME_BUILD_DIR "/pkunzip";
  fs::create_directories(root_ / "replies");
  WriteText(root_ / "replies" / "BOARD.MSG", "reply one");
  WriteText(root_ / "replies" / "OTHER.MSG", "reply two");
  const fs::path errFile = root_ / "stderr.txt";
  const fs::path outFile = root_ / "stdout.txt";

  struct Case {
    const char* what;
    StartedBy startedBy;
    bool otherBlocked;  // a directory stands where OTHER.MSG is to go: the unpacking fails
    int exitCode;
    const char* printed;
  };
  const Case cases[] = {
      {"user", StartedBy::User, false, 0, "  Extracted: BOARD.MSG\n  Extracted: OTHER.MSG\n"},
      {"batch run", StartedBy::BatchRun, false, 0, ""},
      {"batch run, failed", StartedBy::BatchRun, true, 1, "  Extracted: BOARD.MSG\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = root_ / (std::string("work ") + c.what);
    fs::create_directories(work);
    if (c.otherBlocked) fs::create_directories(work / "OTHER.MSG");
    ASSERT_EQ(RunProgram(pkzip, {"BOARD.REP", "BOARD.MSG", "OTHER.MSG"}, root_ / "replies", errFile,
                         outFile, c.startedBy),
              0)
        << ReadAll(errFile);
    EXPECT_EQ(ReadAll(outFile),
              c.startedBy == StartedBy::BatchRun ? "" : "  Added: BOARD.MSG\n  Added: OTHER.MSG\n");
    EXPECT_EQ(
        RunProgram(pkunzip, {"-o", Path("replies/BOARD.REP")}, work, errFile, outFile, c.startedBy),
        c.exitCode)
        << ReadAll(errFile);
    EXPECT_EQ(ReadAll(outFile), c.printed);
    fs::remove(root_ / "replies" / "BOARD.REP");
  }
}

}  // namespace
}  // namespace talvo::platform
