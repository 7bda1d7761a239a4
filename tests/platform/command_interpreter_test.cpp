// The DOS-style command interpreter and the child-process start beneath it: word
// splitting, built-ins, batch files and "#!" scripts, lookups without regard to case, and
// proof that outside text in a command line never starts anything.
#include "platform/command_interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/ui_fixture.h"

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;
using test::WriteAll;
using test::WriteScript;

// A fresh directory per test holding a current directory, a home directory and a PATH
// directory, with the interpreter's output and error going to files.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = root + "cwd/";
    home = root + "home/";
    bin = root + "bin/";
    for (const std::string& dir : {cwd, home, bin}) fs::create_directories(dir);
    outPath = root + "out.txt";
    errPath = root + "err.txt";
    ctx.currentDir = cwd;
    ctx.homeDir = home;
    ctx.environment = {"PATH=" + bin + ":/usr/bin:/bin", "NAME=value", "HOME=" + root};
    ctx.outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ctx.errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  void TearDown() override {
    close(ctx.outFd);
    close(ctx.errFd);
  }

  // Run passes ctx by reference, so a built-in such as CD changes ctx.currentDir for every later
  // call in the same test.
  int Run(const std::string& line) { return RunCommandLine(line, ctx); }
  std::string Out() { return ReadAll(outPath); }
  std::string Err() { return ReadAll(errPath); }

  // A program that writes each of its arguments on a line of record (appending).
  void MakeRecorder(const std::string& path, const std::string& label = "") {
    // Writes a sh script that appends the label, if one is given, and then each argument as its
    // own line to record. The record path is baked into the script text here, so record must be
    // set before this call. For example, label "cwd" with arguments -o x.qwk appends the lines
    // cwd, -o and x.qwk.
    WriteScript(path, "#!/bin/sh\nprintf '%s\\n' " + (label.empty() ? "" : "'" + label + "' ") +
                          "\"$@\" >> '" + record + "'\n");
  }
  // A record file that was never created cannot be opened, so the loop reads nothing and the
  // result is empty; BatchFileComesBeforeAProgramOfTheSameName relies on that.
  std::vector<std::string> Recorded() {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Every place a command injected through a name could have left its marker.
  bool MarkerExists() {
    // Besides the test directories, the relative "PWNED" checks the test process's own working
    // directory.
    for (const std::string& dir : {root, cwd, home, bin, cwd + "dest/"}) {
      if (fs::exists(dir + "PWNED")) return true;
    }
    return fs::exists("PWNED");
  }

  // temp_ is declared before root, so it is constructed first and root can read temp_.Dir().
  test::TempDir temp_{"cmdint_"};
  std::string root = temp_.Dir();
  std::string cwd, home, bin, outPath, errPath;
  // Stays empty unless a test that uses a recorder sets it before calling MakeRecorder.
  std::string record = "";
  CommandContext ctx;
};

// ---- Words, quoting and copy names ----

struct SplitCase {
  const char* line;
  std::vector<std::string> words;
};

class SplitWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWords, Splits) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

// An empty line gives no words, and runs of blanks or tabs act as one separator. Quotes are
// dropped and the text beside them joins the same word, so a"b c"d gives ab cd. An empty pair of
// quotes gives an empty word, and an unclosed quote runs to the end of the line.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, SplitWords,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"  a   b\tc ", {"a", "b", "c"}},
                      SplitCase{"copy \"my dir/a b.txt\" dest", {"copy", "my dir/a b.txt", "dest"}},
                      SplitCase{"a\"b c\"d", {"ab cd"}}, SplitCase{"x \"\" y", {"x", "", "y"}},
                      SplitCase{"\"open to the end", {"open to the end"}},
                      // Shell syntax is ordinary text.
                      SplitCase{"x;touch $(id) `id` a|b c>d %PATH% *.qwk",
                                {"x;touch", "$(id)", "`id`", "a|b", "c>d", "%PATH%", "*.qwk"}}));

// Only a blank or a tab makes QuoteForCommandLine add quotes; shell syntax such as ; or $( ) is
// left bare, because SplitCommandLine treats it as ordinary text.
TEST(CommandLine, QuotesOnlyWordsWithBlanks) {
  EXPECT_EQ(QuoteForCommandLine("/home/ann/Packets/AB.QWK"), "/home/ann/Packets/AB.QWK");
  EXPECT_EQ(QuoteForCommandLine("/home/ann/My Packets/AB.QWK"), "\"/home/ann/My Packets/AB.QWK\"");
  EXPECT_EQ(QuoteForCommandLine("a\tb"), "\"a\tb\"");
  EXPECT_EQ(QuoteForCommandLine("x;rm$(y)"), "x;rm$(y)");
}

struct CopyNameCase {
  const char* pattern;
  const char* source;
  const char* result;
};

class CopyName : public ::testing::TestWithParam<CopyNameCase> {};

TEST_P(CopyName, FollowsTheDosRule) {
  EXPECT_EQ(WildcardCopyName(GetParam().pattern, GetParam().source), GetParam().result);
}

// The star keeps the source's part and letters replace it. "*.bat" on A.CLN keeps A and gives
// A.bat. "X?Z.*" on ABC.TXT gives X, then B kept by "?", then Z, then TXT. "*." drops the
// extension. The extension is what follows the last dot, so "*.bak" on arc.tar.gz keeps arc.tar. A
// pattern without wildcards replaces the whole name.
INSTANTIATE_TEST_SUITE_P(CommandLine, CopyName,
                         ::testing::Values(CopyNameCase{"*.bat", "A.CLN", "A.bat"},
                                           CopyNameCase{"*.*", "x.txt", "x.txt"},
                                           CopyNameCase{"*.*", "NODOT", "NODOT"},
                                           CopyNameCase{"X?Z.*", "ABC.TXT", "XBZ.TXT"},
                                           CopyNameCase{"*.", "A.CLN", "A"},
                                           CopyNameCase{"*", "a.txt", "a.txt"},
                                           CopyNameCase{"*.bak", "arc.tar.gz", "arc.tar.bak"},
                                           CopyNameCase{"new.txt", "old.dat", "new.txt"}));

// ---- Built-ins ----

TEST_F(InterpreterTest, EchoPrintsTheRestOfTheLineAsTyped) {
  // Only the one blank after ECHO is dropped, so the second blank, the quotes and $(x) come out
  // exactly as typed. A bare "echo" reports the echo state, and "@ECHO." prints an empty line.
  EXPECT_EQ(Run("ECHO  a   \"b\" $(x)"), 0);
  Run("echo");
  Run("@ECHO.");
  EXPECT_EQ(Out(), " a   \"b\" $(x)\nECHO is on.\n\n");
}

TEST_F(InterpreterTest, DelRemovesMatchingRegularFilesOnly) {
  // keep.tmpx must survive, because the pattern's extension has to match the whole extension.
  for (const char* name : {"a.tmp", "B.TMP", "c.txt", "keep.tmpx"}) WriteAll(cwd + name, "x");
  // A directory named dir.tmp matches the pattern but is not a regular file, so neither it nor
  // what is inside it may be deleted.
  fs::create_directories(cwd + "dir.tmp");
  WriteAll(cwd + "dir.tmp/inner.tmp", "x");

  EXPECT_EQ(Run("DEL *.TMP"), 0);
  EXPECT_FALSE(fs::exists(cwd + "a.tmp"));
  EXPECT_FALSE(fs::exists(cwd + "B.TMP"));
  EXPECT_TRUE(fs::exists(cwd + "c.txt"));
  EXPECT_TRUE(fs::exists(cwd + "keep.tmpx"));
  EXPECT_TRUE(fs::exists(cwd + "dir.tmp/inner.tmp"));

  // ERASE acts like DEL, and C.TXT finds c.txt without regard to case.
  EXPECT_EQ(Run("erase " + cwd + "C.TXT"), 0);
  EXPECT_FALSE(fs::exists(cwd + "c.txt"));

  // A pattern that matches nothing gives a nonzero code and a "Could Not Find" message on the
  // error output.
  EXPECT_NE(Run("DEL *.none"), 0);
  EXPECT_NE(Err().find("Could Not Find"), std::string::npos);
}

TEST_F(InterpreterTest, XcopyToWildcardRenamesAndTheCopyRunsAsABatchFile) {
  // The clean-up flow: BOARD.CLN copied into the work directory as a batch file and run
  // with a packet name.
  record = root + "record.txt";
  // The recorder lives in bin, so the batch line "recorder" is found through PATH.
  MakeRecorder(bin + "recorder");
  fs::create_directories(root + "base");
  fs::create_directories(root + "work");
  // CR LF line ends, as a DOS batch file has them.
  WriteAll(root + "base/BOARD.CLN", "@ECHO OFF\r\nrecorder cleaning %1\r\n");

  // The destination "*.bat" renames by WildcardCopyName, so BOARD.CLN becomes BOARD.bat with the
  // same content.
  EXPECT_EQ(Run("XCOPY " + root + "base/BOARD.CLN " + root + "work/*.bat"), 0);
  ASSERT_TRUE(fs::exists(root + "work/BOARD.bat"));
  EXPECT_EQ(ReadAll(root + "work/BOARD.bat"), ReadAll(root + "base/BOARD.CLN"));

  // %1 takes the packet path, and @ECHO OFF keeps the batch lines off the output.
  EXPECT_EQ(Run(root + "work/BOARD.bat " + root + "pk/AB05.QWK"), 0);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"cleaning", root + "pk/AB05.QWK"}));
}

TEST_F(InterpreterTest, CopyToDirectoriesFilesAndMissingXcopyTargets) {
  for (const char* name : {"SVC.ZIP", "svc.txt", "other.txt"}) WriteAll(cwd + name, name);
  fs::create_directories(cwd + "Existing");

  // svc.* matches both SVC.ZIP and svc.txt without regard to case, but not other.txt.
  EXPECT_EQ(Run("COPY svc.* existing"), 0);  // directory found without regard to case
  EXPECT_TRUE(fs::exists(cwd + "Existing/SVC.ZIP"));
  EXPECT_TRUE(fs::exists(cwd + "Existing/svc.txt"));
  EXPECT_FALSE(fs::exists(cwd + "Existing/other.txt"));

  // The trailing slash names a directory that does not exist yet.
  EXPECT_EQ(Run("XCOPY SVC.* SERVICES/"), 0);  // XCOPY makes the directory
  EXPECT_TRUE(fs::exists(cwd + "SERVICES/svc.txt"));

  EXPECT_EQ(Run("COPY OTHER.TXT renamed.txt"), 0);
  EXPECT_EQ(ReadAll(cwd + "renamed.txt"), "other.txt");

  EXPECT_NE(Run("COPY missing.* Existing"), 0);
  // Copying a file onto itself fails and leaves the content as it was, which the next line checks.
  EXPECT_NE(Run("COPY other.txt other.txt"), 0);
  EXPECT_EQ(ReadAll(cwd + "other.txt"), "other.txt");
}

TEST_F(InterpreterTest, CdChangesTheDirectoryChildrenStartIn) {
  fs::create_directories(cwd + "Sub Dir");
  // The script records pwd, which shows the directory the child was started in.
  WriteScript(bin + "where", "#!/bin/sh\npwd > '" + root + "where.txt'\n");

  // The quoted name with a blank matches "Sub Dir" without regard to case; currentDir takes the
  // spelling on disk with a trailing slash.
  EXPECT_EQ(Run("CD \"sub dir\""), 0);
  EXPECT_EQ(ctx.currentDir, cwd + "Sub Dir/");
  EXPECT_EQ(Run("where"), 0);
  // pwd prints the directory without the trailing slash that ctx.currentDir keeps.
  EXPECT_EQ(ReadAll(root + "where.txt"), cwd + "Sub Dir\n");
  EXPECT_EQ(Run("CD .."), 0);
  EXPECT_EQ(ctx.currentDir, cwd);
  // A failed CD leaves ctx.currentDir unchanged.
  EXPECT_NE(Run("CD nowhere"), 0);
  EXPECT_EQ(ctx.currentDir, cwd);
}

// ---- Batch files and scripts ----

TEST_F(InterpreterTest, BatchFileReplacesArgumentsAndEnvironmentVariables) {
  record = root + "record.txt";
  MakeRecorder(bin + "recorder");
  // "RUN" finds Run.Bat in home without regard to case. On the recorder line, %1 is first, and %2
  // is "two words" kept as one argument. %NAME% and %name% both expand, so variable names ignore
  // case. %UNSET% expands to nothing, %0 is the command as typed, %% is one literal percent, and
  // %9 with no ninth argument adds no word. EXIT ends the batch before "recorder never".
  WriteAll(home + "Run.Bat",
           "@ECHO OFF\r\n"
           "REM %1 is the packet\r\n"
           "recorder %1 %2 [%NAME%] [%name%] [%UNSET%] %0 100%% %9\r\n"
           "EXIT\r\n"
           "recorder never\r\n");

  EXPECT_EQ(Run("RUN first \"two words\""), 0);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"first", "two words", "[value]", "[value]", "[]",
                                                  "RUN", "100%"}));
  // @ECHO OFF on the first line keeps every line, itself included, from being echoed.
  EXPECT_EQ(Out(), "");
}

TEST_F(InterpreterTest, BatchLinesAreEchoedUnlessSilenced) {
  WriteAll(cwd + "show.bat", "ECHO one\n@ECHO two\n");
  Run("show.bat");
  // The prompt is the current directory without its trailing slash, followed by ">". For example,
  // ".../cwd/" gives ".../cwd>".
  const std::string prompt = cwd.substr(0, cwd.size() - 1) + ">";
  // A line without "@" is echoed after the prompt and then runs; "@ECHO two" shows only its
  // output.
  EXPECT_EQ(Out(), prompt + "ECHO one\none\ntwo\n");
}

TEST_F(InterpreterTest, ExitCodeIsTheLastCommands) {
  WriteScript(bin + "fail3", "#!/bin/sh\nexit 3\n");
  // A REM line does not reset the code, so the batch returns fail3's 3.
  WriteAll(cwd + "codes.bat", "@fail3\n@REM a remark keeps the code\n");
  EXPECT_EQ(Run("fail3"), 3);
  EXPECT_EQ(Run("codes"), 3);
  // EXIT 5 sets the code and ends the batch before fail3 can run.
  WriteAll(cwd + "exit5.bat", "@EXIT 5\n@fail3\n");
  EXPECT_EQ(Run("exit5"), 5);
}

TEST_F(InterpreterTest, BatchCallingItselfStops) {
  WriteAll(cwd + "loop.bat", "@loop\n");
  // A batch that calls itself is cut off at some nesting depth, with a nonzero code and an error
  // message.
  EXPECT_NE(Run("loop"), 0);
  EXPECT_NE(Err().find("nested too deeply"), std::string::npos);
}

struct ScriptCase {
  const char* name;
  const char* lineEnd;
};

class ScriptTest : public InterpreterTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, HashBangBatchFileRunsAsAScript) {
  const std::string le = GetParam().lineEnd;
  // A .bat file beginning with "#!" is started as a script through its interpreter, not read as
  // batch lines.
  const std::string script = cwd + "tool.bat";
  // The shell reads a CR as part of a line, so the body lines end in a comment; the "#!"
  // line itself has to do without.
  WriteAll(script, "#!/bin/sh" + le + "printf '%s\\n' \"$@\" > '" + root + "args.txt' #" + le +
                       "exit 4 #" + le);
  // Mode 0644 has no execute bit, so the run must work without one.
  chmod(script.c_str(), 0644);

  // "Tool" finds tool.bat without regard to case and without the extension typed. "a b" arrives as
  // one argument and c;d arrives literally; the script's exit 4 becomes the result.
  EXPECT_EQ(Run("Tool \"a b\" c;d"), 4);
  EXPECT_EQ(ReadAll(root + "args.txt"), "a b\nc;d\n");
}

INSTANTIATE_TEST_SUITE_P(Interpreter, ScriptTest,
                         ::testing::Values(ScriptCase{"Lf", "\n"}, ScriptCase{"CrLf", "\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, ScriptIsMadeExecutable) {
  const std::string script = home + "EDIT.BAT";
  WriteAll(script, "#!/bin/sh\nexit 0\n");
  chmod(script.c_str(), 0644);
  EXPECT_EQ(Run("edit.bat file"), 0);
  // After the run the file has the execute permission that the chmod above took away.
  EXPECT_EQ(access(script.c_str(), X_OK), 0);
}

// ---- Finding programs ----

struct LookupCase {
  const char* name;
  bool inCwd, inHome, inPath;
  // Matches the label that MakeRecorder writes first into the record.
  const char* expected;  // which copy ran
};

class LookupTest : public InterpreterTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTest, SearchesCwdHomeThenPathWithoutRegardToCase) {
  const LookupCase& c = GetParam();
  record = root + "record.txt";
  // Each copy is spelled differently, and its label, the first recorded line, shows which one ran.
  if (c.inCwd) MakeRecorder(cwd + "pkunzip", "cwd");
  if (c.inHome) MakeRecorder(home + "PkUnZip", "home");
  if (c.inPath) MakeRecorder(bin + "PKUNZIP", "path");

  EXPECT_EQ(Run("Pkunzip -o x.qwk"), 0);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{c.expected, "-o", "x.qwk"}));
}

// When several copies exist, the current directory beats home and home beats PATH.
INSTANTIATE_TEST_SUITE_P(Interpreter, LookupTest,
                         ::testing::Values(LookupCase{"Cwd", true, false, false, "cwd"},
                                           LookupCase{"Home", false, true, false, "home"},
                                           LookupCase{"Path", false, false, true, "path"},
                                           LookupCase{"CwdBeforeHome", true, true, true, "cwd"},
                                           LookupCase{"HomeBeforePath", false, true, true, "home"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, BatchFileComesBeforeAProgramOfTheSameName) {
  record = root + "record.txt";
  MakeRecorder(cwd + "hook", "program");
  WriteAll(home + "HOOK.BAT", "@ECHO OFF\nECHO batch\n");
  // HOOK.BAT in home beats the program in the current directory, even though the current directory
  // is searched first for programs.
  EXPECT_EQ(Run("hook"), 0);
  EXPECT_EQ(Out(), "batch\n");
  // The program never ran, so the record file was never created.
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(InterpreterTest, ProgramNamedWithItsDosExtension) {
  record = root + "record.txt";
  MakeRecorder(home + "isamrepr");
  // The typed .EXE is dropped and ISAMREPR matches isamrepr in home.
  EXPECT_EQ(Run("ISAMREPR.EXE base.hdr"), 0);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"base.hdr"}));
}

TEST_F(InterpreterTest, QuotedPathsWithBlanks) {
  record = root + "record.txt";
  fs::create_directories(root + "bin dir");
  fs::create_directories(root + "my files");
  MakeRecorder(root + "bin dir/Archiver");
  WriteAll(root + "my files/A B.txt", "text");

  // The quoted program path matches Archiver without regard to case. The argument is handed over
  // as typed, not respelled to the file's "A B.txt".
  EXPECT_EQ(Run("\"" + root + "bin dir/archiver\" -k \"" + root + "my files/a b.txt\""), 0);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"-k", root + "my files/a b.txt"}));

  // COPY finds the source "A B.txt" without regard to case and creates "c d.txt" under the quoted
  // name.
  EXPECT_EQ(Run("COPY \"" + root + "my files/a b.txt\" \"" + root + "my files/c d.txt\""), 0);
  EXPECT_EQ(ReadAll(root + "my files/c d.txt"), "text");
}

TEST_F(InterpreterTest, UnknownCommandReportsBadCommand) {
  // 127 is the code for a command that was not found.
  EXPECT_EQ(Run("NoSuchProgram arg"), 127);
  EXPECT_NE(Err().find("Bad command or file name"), std::string::npos);
}

// ---- Outside text never runs anything ----

class InjectionTest : public InterpreterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InjectionTest, NamesPassedAsArgumentsStayData) {
  const std::string name = GetParam();
  record = root + "record.txt";
  MakeRecorder(bin + "recorder");
  fs::create_directories(cwd + "dest");
  // A file whose name is the shell-syntax text, so COPY and DEL have something real to act on.
  WriteAll(cwd + name, "packet");
  // %1 goes through ECHO, COPY and a program argument within one batch.
  WriteAll(cwd + "handle.bat", "@ECHO OFF\nECHO %1\nCOPY %1 dest\nrecorder %1\nrecorder %NAME%\n");
  ctx.environment.push_back("BOARD=" + name);
  WriteAll(cwd + "board.bat", "@recorder %BOARD%\n");

  // QuoteForCommandLine quotes only names with a blank, so each name reaches the batch as a single
  // %1.
  Run("handle " + QuoteForCommandLine(name));
  EXPECT_FALSE(MarkerExists());
  // ECHO printed the name, COPY copied the file under its exact name, and the recorder got it as
  // one argument.
  EXPECT_NE(Out().find(name), std::string::npos) << Out();
  EXPECT_EQ(ReadAll(cwd + "dest/" + name), "packet");
  ASSERT_GE(Recorded().size(), 1u);
  EXPECT_EQ(Recorded()[0], name);

  // Further paths follow: a variable expansion, a program argument, the name as a command word,
  // ECHO and DEL. Their exit codes are not checked; only the marker and the final state are.
  Run("board");
  Run("recorder " + QuoteForCommandLine(name));
  Run(name);
  Run("ECHO " + name);
  Run("DEL " + QuoteForCommandLine(name));
  EXPECT_FALSE(fs::exists(cwd + name));
  EXPECT_FALSE(MarkerExists());
  // The last record line comes from the direct recorder call. Running the name as a command, ECHO
  // and DEL record nothing.
  EXPECT_EQ(Recorded().back(), name);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, InjectionTest,
                         ::testing::Values("x;touch PWNED", "$(touch PWNED)", "`touch PWNED`",
                                           "a|touch PWNED", "b>PWNED", "c&&touch PWNED",
                                           "d;touch${IFS}PWNED", "e'$(touch PWNED)'"));

TEST_F(InterpreterTest, VariableHoldingShellSyntaxStaysData) {
  record = root + "record.txt";
  MakeRecorder(bin + "recorder");
  ctx.environment.push_back("EVIL=;touch PWNED;$(touch PWNED)");
  // %EVIL% splits into words at blanks. As a command word it is just a program name that is never
  // found.
  WriteAll(cwd + "v.bat", "@recorder %EVIL%\n@%EVIL%\n");
  Run("v");
  EXPECT_FALSE(MarkerExists());
  EXPECT_EQ(Recorded(), (std::vector<std::string>{";touch", "PWNED;$(touch", "PWNED)"}));
}

// ---- Starting children ----

class ProcessTest : public InterpreterTest {
 protected:
  // args[0] is the child's argv[0]. The environment replaces the test's own, and directory sets
  // where the child starts.
  Result<int> Sh(const std::string& script) {
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"sh", "-c", script};
    // The blank in FOO shows that values pass through whole.
    spec.environment = {"FOO=bar baz", "PATH=/usr/bin:/bin"};
    spec.directory = cwd;
    return RunChild(spec);
  }
};

TEST_F(ProcessTest, ReturnsExitCodeOrSignal) {
  EXPECT_EQ(*Sh("exit 0"), 0);
  EXPECT_EQ(*Sh("exit 7"), 7);
  // A child killed by a signal reports 128 plus the signal number, as shells do.
  EXPECT_EQ(*Sh("kill -KILL $$"), 128 + SIGKILL);
}

TEST_F(ProcessTest, ChildGetsItsDirectoryAndEnvironment) {
  EXPECT_EQ(*Sh("printf '%s|%s' \"$FOO\" \"$(pwd)\" > out"), 0);
  // pwd prints the start directory without its trailing slash.
  EXPECT_EQ(ReadAll(cwd + "out"), "bar baz|" + cwd.substr(0, cwd.size() - 1));
}

TEST_F(ProcessTest, FailedStartIsAnError) {
  ChildSpec spec;
  spec.program = root + "missing";
  spec.args = {"missing"};
  const auto result = RunChild(spec);
  ASSERT_FALSE(result.ok());
  // A program that cannot be started gives an error carrying errno, here ENOENT, rather than an
  // exit code.
  EXPECT_EQ(result.error().code, ENOENT);
}

TEST_F(ProcessTest, InheritedDescriptorsAreClosed) {
  // Above 2 means it is not a standard stream, so only RunChild closing extra descriptors can hide
  // it from the child.
  const int fd = open(outPath.c_str(), O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GT(fd, 2);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The child exits 1 if the descriptor still exists under /proc/self/fd.
  EXPECT_EQ(*Sh("test -e " + path + " && exit 1; exit 0"), 0);
  close(fd);
}

TEST_F(ProcessTest, SignalsAreResetInTheChildAndInterruptsIgnoredWhileWaiting) {
  struct sigaction ignore {
  }, before{}, saved{};
  ignore.sa_handler = SIG_IGN;
  // The parent's SIGTERM handling is saved, so it can be restored once the checks below are done.
  sigaction(SIGTERM, &ignore, &saved);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigprocmask(SIG_BLOCK, &blocked, &oldMask);

  // An ignored SIGTERM or a blocked SIGUSR1 would survive into the shell.
  EXPECT_EQ(*Sh("kill -TERM $$; exit 0"), 128 + SIGTERM);
  EXPECT_EQ(*Sh("kill -USR1 $$; exit 0"), 128 + SIGUSR1);

  // Restores the mask and the handler so later tests see the original signal state.
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &saved, nullptr);

  // While it waits the parent ignores the interrupt meant for the child, and afterwards
  // its own handling is back.
  sigaction(SIGINT, nullptr, &before);
  // The child sends SIGINT to its parent, the test process. A result of 0 shows that the parent
  // ignored it while waiting and that the child finished normally.
  EXPECT_EQ(*Sh("kill -INT $PPID; exit 0"), 0);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  // After the wait the parent's SIGINT handler is the one it had before.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(Environment, SetAndGetValues) {
  std::vector<std::string> env{"PS1=$ ", "PATH=/bin"};
  // PS1 is replaced in place and NEW is appended. A size of 3 afterwards shows that nothing was
  // duplicated.
  SetEnvironmentValue(env, "PS1", "x");
  SetEnvironmentValue(env, "NEW", "y=z");
  EXPECT_EQ(EnvironmentValue(env, "PS1"), "x");
  // Only the first "=" separates name from value, so y=z comes back whole.
  EXPECT_EQ(EnvironmentValue(env, "NEW"), "y=z");
  // "PAT" is a prefix of PATH but not a name in the list, so lookups match whole names only.
  EXPECT_EQ(EnvironmentValue(env, "PAT"), std::nullopt);
  EXPECT_EQ(env.size(), 3u);
}

}  // namespace
}  // namespace talvo::platform
