// End-to-end: the search over the whole base as a user runs it in the built program. A
// packet of three conferences is imported; "/" on the main menu searches every one of
// them, Enter reads a message found and Esc comes back to the list, Esc goes back to the
// main menu; Alt+F does the same from the conference screen and comes back there.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/scenario_steps.h"
#include "e2e/terminal_scenario.h"
#include "e2e/tmux_terminal.h"

namespace talvo::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVO_E2E_PROGRAM;
const std::string kBoard = "DEMOBBS";

class SearchRunTest : public TerminalScenario {
 protected:
  SearchRunTest() : TerminalScenario("talvo-e2e-search-") {}

  void SetUp() override {
    TerminalScenario::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(LayOutDemoHome(home_, made_, kBoard, "Main Board,Linux,Retro"));
    WriteEditorScript(editor_, "unused");
  }

  // Types the terms into the search's input box and waits for the list of what was found.
  void SearchFor(const std::string& terms) {
    ASSERT_TRUE(terminal().WaitFor({"Search for"}));
    ASSERT_TRUE(terminal().Type(terms));
    ASSERT_TRUE(terminal().Press("Enter"));
    ASSERT_TRUE(terminal().WaitFor({"Conf  Number Date", "found,", "messages tested"}));
  }

  // Enter reads the highlighted message; Esc in the reader brings the list back.
  void ReadOneAndComeBack() {
    ASSERT_TRUE(terminal().Press("Enter"));
    ASSERT_TRUE(terminal().WaitFor({"FROM:", "SUBJ:", "MESS:"}));
    ASSERT_TRUE(terminal().Press("Escape"));
    ASSERT_TRUE(terminal().WaitForGone("MESS:", {"Conf  Number Date", "messages tested"}));
  }

  fs::path made_ = dir_.path() / "packet";
  fs::path editor_ = dir_.path() / "editor.sh";
};

TEST_F(SearchRunTest, SlashAndAltFSearchEveryConferenceAndEscGoesBackWhereTheyBegan) {
  ASSERT_TRUE(terminal().Start(kProgram, {kProgram}, EditingEnvironment(home_, editor_)));
  ASSERT_NO_FATAL_FAILURE(ImportFromMainMenu(terminal()));

  // "the" is in some of the nine messages, in more than one conference; the base's word
  // index names the messages that may hold it, and those are tested.
  ASSERT_TRUE(terminal().Press("/"));
  ASSERT_NO_FATAL_FAILURE(SearchFor("the"));
  const std::string found = terminal().LastScreen();
  const std::size_t counts = found.find(" found, ");
  ASSERT_NE(counts, std::string::npos) << found;
  ASSERT_NE(found.find(" messages tested", counts), std::string::npos) << found;
  const std::size_t start = found.rfind('\n', counts) + 1;
  const std::string count = found.substr(start, counts - start);
  EXPECT_GT(std::stoi(count), 1) << found;
  ASSERT_NO_FATAL_FAILURE(ReadOneAndComeBack());
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("messages tested", {"QWK Packets", "Message Base"}));

  // From the conference screen: Alt+F, the last terms offered again, and back there.
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"Choose a conference with", "Linux"}));
  ASSERT_TRUE(terminal().Press("M-f"));
  ASSERT_TRUE(terminal().WaitFor({"Search for", "the"}));
  ASSERT_TRUE(terminal().Press("Enter"));
  ASSERT_TRUE(terminal().WaitFor({"Conf  Number Date", count + " found, "}));
  ASSERT_NO_FATAL_FAILURE(ReadOneAndComeBack());
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("messages tested", {"Choose a conference with"}));
  ASSERT_TRUE(terminal().Press("Escape"));
  ASSERT_TRUE(terminal().WaitForGone("Choose a conference with", {"QWK Packets"}));

  // Nothing waits to be sent: "x" leaves without a question.
  ASSERT_TRUE(terminal().Press("x"));
  const std::optional<int> code = terminal().WaitForExit();
  ASSERT_TRUE(code.has_value()) << terminal().LastScreen();
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace talvo::e2e
