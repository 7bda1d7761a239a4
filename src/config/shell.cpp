// RunShell: the one door through which external programs run. The screen model shows the
// shell-out lines, the terminal is handed back in its normal mode while the child runs,
// and the program's directory and keyboard are put back in order afterwards.
#include "config/shell.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "core/text.h"
#include "core/ui.h"
#include "platform/command_interpreter.h"
#include "platform/process.h"

namespace talvo::config {
namespace {

constexpr int kKeysDiscarded = 10;
constexpr std::string_view kPromptLine = "TALVO_Shell\n";
// What the user types to leave a shell: Linux shells know "exit", not "EXIT".
constexpr std::string_view kLeaveShellWord = "exit";
// Colours back to normal, the cursor home and the screen cleared.
constexpr std::string_view kClearTerminal = "\x1b[0m\x1b[H\x1b[2J";

// Keys typed ahead belong to neither the child nor the screen that comes after it.
void DiscardWaitingKeys(platform::Console& console) {
  for (int i = 0; i < kKeysDiscarded; ++i) {
    if (!console.PollKey()) break;
  }
}

// The user's own shell, told by its prompt that it runs inside the program. Shells that
// set their own prompt in their start-up files may ignore this.
int RunInteractiveShell(const std::string& dir) {
  std::vector<std::string> env = platform::CurrentEnvironment();
  const std::string path = platform::EnvironmentValue(env, "PATH").value_or("/usr/bin:/bin");
  for (const char* name : {"PS1", "PROMPT"}) {
    const std::string old = platform::EnvironmentValue(env, name).value_or("$ ");
    platform::SetEnvironmentValue(env, name, std::string(kPromptLine) + old);
  }
  std::string shell = platform::EnvironmentValue(env, "SHELL").value_or("");
  auto program = platform::FindExecutable(shell, path);
  if (!program) {
    shell = "/bin/sh";
    program = shell;
  }
  platform::ChildSpec spec;
  spec.program = *program;
  spec.args = {shell};
  spec.environment = std::move(env);
  spec.directory = dir;
  const auto code = platform::RunChild(spec);
  return code ? *code : 127;
}

}  // namespace

std::size_t FindSwitchWord(std::string_view command, std::string_view word) {
  std::size_t at = 0;
  while (at < command.size()) {
    while (at < command.size() && core::IsBlankChar(command[at])) ++at;
    std::size_t end = at;
    while (end < command.size() && !core::IsBlankChar(command[end])) ++end;
    if (end > at && core::EqualNoCase(command.substr(at, end - at), word)) return at;
    at = end;
  }
  return std::string_view::npos;
}

SwitchedCommand CutNoSwapSwitch(std::string_view command) {
  const std::string_view text = core::TrimView(command);
  if (FindSwitchWord(text, kNoSwapSwitch) == 0) {
    return {core::Trim(text.substr(kNoSwapSwitch.size())), true};
  }
  return {std::string(text), false};
}

int RunShell(core::Ui& ui, const ShellContext& ctx, std::string_view label, std::string& command,
             int& mode) {
  (void)label;
  const int modeIn = mode;
  platform::Console& console = ui.console;
  platform::Screen& screen = ui.screen();
  DiscardWaitingKeys(console);

  screen.SetWindow(1, 25);
  screen.SetColor(15, 1);
  screen.ClearWindow();
  const std::string startDir = CurrentDirectory();
  screen.SetCursorShape(6, 7);
  screen.ShowCursor(true);

  // The command keeps its case: Linux paths in its arguments are case-sensitive, and the
  // interpreter finds program and batch names without regard to case by itself.
  const SwitchedCommand switched = CutNoSwapSwitch(command);
  const std::string& text = switched.command;
  if (switched.noSwap) mode = 1;
  if ((ctx.Options & OptionValue(kSwapForShell)) == 0) mode = 1;
  if (modeIn == 4) mode = 0;

  // What the screen shows before the child runs, also written to the terminal once it is
  // back in its normal mode, where the child's output follows it.
  std::string shown;
  if (text.empty()) {
    screen.SetFore(7);
    screen.Print("Shelling out of TALVO. Type '");
    screen.SetFore(15);
    screen.Print(kLeaveShellWord);
    screen.SetFore(7);
    screen.Print("' to return to TALVO.");
    screen.NewLine();
    screen.SetFore(15);
    shown +=
        "Shelling out of TALVO. Type '" + std::string(kLeaveShellWord) + "' to return to TALVO.\n";
  }
  if (mode != 0) {
    screen.SetFore(7);
    screen.Print(kNoSwapLine);
    screen.NewLine();
    screen.SetFore(15);
    shown += std::string(kNoSwapLine) + "\n";
  }

  console.Refresh();
  console.Suspend();
  if (console.HasTerminal()) {
    // The terminal's own screen still holds what earlier children wrote; like the screen
    // model, it starts this child cleared.
    const std::string start = std::string(kClearTerminal) + shown;
    ssize_t ignored = write(STDOUT_FILENO, start.data(), start.size());
    (void)ignored;
  }

  int code;
  if (text.empty()) {
    code = RunInteractiveShell(startDir);
  } else {
    platform::CommandContext context;
    context.currentDir = startDir;
    context.homeDir = ctx.HomeDir;
    context.environment = platform::CurrentEnvironment();
    context.errFd = ctx.errFd;
    code = platform::RunCommandLine(text, context);
  }

  screen.ShowCursor(false);
  console.Resume();
  command.clear();
  if (chdir(startDir.c_str()) != 0) {
    // Nothing to do about it: the directory was ours a moment ago.
  }
  DiscardWaitingKeys(console);
  return code;
}

}  // namespace talvo::config
