// The field navigator of the forms: moves between fields, the line editor on a field, and
// the key loop that hands the form's own keys back to it.
#include "core/field_navigator.h"

#include <utility>

#include "core/edit_keys.h"
#include "platform/keys.h"

namespace talvo::core {

namespace key = platform::key;

FieldNavigator::FieldNavigator(Ui& ui, std::span<const FormField> fields, Wrap left,
                               FormHandlers handlers)
    : ui_(ui), fields_(fields), left_(left), handlers_(std::move(handlers)) {}

std::optional<int> FieldNavigator::Target(int n, std::string_view k) const {
  if (k == key::Up) return field(n).above;
  if (k == key::Down) return field(n).below;
  if (k == key::Right || k == key::Tab) return Next(n);
  if (k == key::Left) {
    if (n > 1) return n - 1;
    return left_ == Wrap::Yes ? count() : 1;
  }
  return std::nullopt;
}

void FieldNavigator::MoveTo(int n) {
  const int from = current_;
  current_ = n;
  if (handlers_.moved) handlers_.moved(from, n);
}

void FieldNavigator::Run() {
  while (true) {
    if (handlers_.awaitKey) handlers_.awaitKey(current_);
    const std::string typed = WaitKey(ui_);
    const std::string k =
        handlers_.standardKey ? handlers_.standardKey(typed) : NormalizeEditKey(typed);
    if (const auto to = Target(current_, k)) {
      MoveTo(*to);
      continue;
    }
    if (const auto step = handlers_.formKey(k)) {
      if (*step == FormStep::Close) return;
      continue;
    }
    if (const auto firstKey = handlers_.editKey(current_, k)) Edit(*firstKey);
  }
}

void FieldNavigator::Edit(std::string_view firstKey) {
  const int n = current_;
  const FormField& at = field(n);
  // Esc inside the line editor only takes that edit back: the form hears of the text the
  // field held before, as if it had been typed again, and stays open.
  std::string before = handlers_.text(n);
  std::optional<std::string> text =
      LineEditor(ui_, before, firstKey, at.row, at.col, at.width, at.kind);
  handlers_.edited(n, text ? std::move(*text) : std::move(before));
  if (handlers_.afterEdit == AfterEdit::NextField) MoveTo(Next(n));
}

}  // namespace talvo::core
