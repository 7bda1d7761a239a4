// The field navigator: where each moving key leads on a small form (with and without Left
// going round), and the key loop: which keys reach the form, what an edit hands back, and
// that Esc inside the line editor does not leave the form.
#include "core/field_navigator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "support/ui_fixture.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

// Two fields on the first row, one below them; Up and Down as a form would give them.
constexpr FormField kFields[] = {
    {2, 10, 5, FieldKind::Any, 1, 3},
    {2, 30, 5, FieldKind::Digits, 2, 3},
    {4, 10, 20, FieldKind::Any, 1, 3},
};

struct MoveCase {
  Wrap left;
  int from;
  std::string_view key;
  std::optional<int> to;
};

class FieldNavigatorTest : public test::UiFixture<> {
 protected:
  FieldNavigatorTest() : test::UiFixture<>(1) {}
};

TEST_F(FieldNavigatorTest, MovesFollowTheTableAndGoRoundAsTold) {
  const MoveCase kCases[] = {
      {Wrap::Yes, 1, key::Left, 3},  {Wrap::No, 1, key::Left, 1}, {Wrap::No, 3, key::Left, 2},
      {Wrap::No, 3, key::Right, 1},  {Wrap::No, 3, key::Tab, 1},  {Wrap::Yes, 1, key::Tab, 2},
      {Wrap::No, 2, key::Down, 3},   {Wrap::No, 3, key::Up, 1},   {Wrap::No, 1, key::Up, 1},
      {Wrap::No, 1, key::Enter, {}}, {Wrap::No, 1, "a", {}},
  };
  for (const MoveCase& c : kCases) {
    const FieldNavigator navigator(ui, kFields, c.left, {});
    EXPECT_EQ(navigator.Target(c.from, c.key), c.to)
        << "field " << c.from << ", wrap " << (c.left == Wrap::Yes);
  }
}

// The calls the navigator makes, in order, as text.
class RecordingForm {
 public:
  explicit RecordingForm(AfterEdit afterEdit) {
    handlers.moved = [this](int from, int to) { Log("moved " + Num(from) + ">" + Num(to)); };
    handlers.formKey = [this](std::string_view k) -> std::optional<FormStep> {
      if (k == "Q") return FormStep::Close;
      if (k == "?") {
        Log("help");
        return FormStep::Stay;
      }
      return std::nullopt;
    };
    handlers.editKey = [this](int field, std::string_view k) -> std::optional<std::string> {
      if (k == "!") {
        Log("refused " + Num(field));
        return std::nullopt;
      }
      return std::string(k == key::Ins ? "" : k);
    };
    handlers.text = [](int field) { return "v" + Num(field); };
    handlers.edited = [this](int field, std::string text) {
      Log("edited " + Num(field) + " " + text);
    };
    handlers.afterEdit = afterEdit;
  }

  FormHandlers handlers;
  std::vector<std::string> log;

 private:
  static std::string Num(int n) { return std::to_string(n); }
  void Log(std::string line) { log.push_back(std::move(line)); }
};

TEST_F(FieldNavigatorTest, KeysReachTheFormAndEditsMoveOnWhenAsked) {
  RecordingForm form(AfterEdit::NextField);
  FieldNavigator navigator(ui, kFields, Wrap::No, form.handlers);
  // A typed key replaces the value; Ins keeps it; "!" is the form's to refuse; "?" is one
  // of its own keys; the Up arrow in an alternate encoding still moves.
  console.PushKeys({"a", "b", key::Enter, key::Ins, key::Enter, "!", "?", "\x80\x48", "Q"});
  navigator.Run();
  EXPECT_EQ(form.log, (std::vector<std::string>{"edited 1 ab", "moved 1>2", "edited 2 v2",
                                                "moved 2>3", "refused 3", "help", "moved 3>1"}));
  EXPECT_EQ(navigator.current(), 1);
}

TEST_F(FieldNavigatorTest, EscInTheLineEditorTakesBackTheEditOnly) {
  RecordingForm form(AfterEdit::Stay);
  FieldNavigator navigator(ui, kFields, Wrap::No, form.handlers);
  navigator.SetCurrent(3);
  console.PushKeys({"x", key::Esc, "Q"});
  navigator.Run();
  EXPECT_EQ(form.log, (std::vector<std::string>{"edited 3 v3"}));
  EXPECT_EQ(navigator.current(), 3);
}

}  // namespace
}  // namespace talvo::core
