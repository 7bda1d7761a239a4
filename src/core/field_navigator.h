// The fields of a form and the moves between them: a table of fields (place, width, what
// they accept, where Up and Down lead), the keys that move (Up, Down, Left, Right, Tab),
// and the loop that reads keys, edits a field with the line editor and hands every other
// key to the form. The configuration form and the conference form are built on it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/toolkit.h"

namespace talvo::core {

// One field of a form. Fields are numbered from 1 in reading order; above and below are the
// fields Up and Down lead to, the field itself where they lead nowhere.
struct FormField {
  int row = 0;
  int col = 0;
  int width = 0;
  FieldKind kind = FieldKind::Any;
  int above = 0;
  int below = 0;
};

// Whether Left on the first field goes round to the last (Right and Tab always go round).
enum class Wrap { No, Yes };

// What the form's own key (help, save, leave...) leaves behind.
enum class FormStep { Stay, Close };

// Where the cursor goes after an edit: it stays on the field or moves to the next one.
enum class AfterEdit { Stay, NextField };

// What the navigator asks of the form. Only formKey, editKey, text and edited are needed;
// the others may stay empty.
struct FormHandlers {
  // The key as the form's tables know it (alternate encodings made standard); by default
  // NormalizeEditKey.
  std::function<std::string(std::string_view key)> standardKey;
  // Called before every key is read, with the current field.
  std::function<void(int field)> awaitKey;
  // Called after every move, also one that stays on the same field.
  std::function<void(int from, int to)> moved;
  // The form's own keys: what the key did, or nothing when it is not one of them.
  std::function<std::optional<FormStep>(std::string_view key)> formKey;
  // Any other key on a field: the first key for the line editor ("" for none), or nothing
  // when the form has dealt with the key itself (a switch toggled, a refusal sounded).
  std::function<std::optional<std::string>(int field, std::string_view key)> editKey;
  // The text the line editor starts from.
  std::function<std::string(int field)> text;
  // The edited text, for the form to check, keep and show.
  std::function<void(int field, std::string text)> edited;
  AfterEdit afterEdit = AfterEdit::Stay;
};

class FieldNavigator {
 public:
  // The table must outlive the navigator.
  FieldNavigator(Ui& ui, std::span<const FormField> fields, Wrap left, FormHandlers handlers);

  int current() const { return current_; }
  int count() const { return static_cast<int>(fields_.size()); }
  const FormField& field(int n) const { return fields_[static_cast<std::size_t>(n - 1)]; }

  // The field after n, the first after the last.
  int Next(int n) const { return n >= count() ? 1 : n + 1; }
  // The field a key leads to from field n, or nothing when the key does not move.
  std::optional<int> Target(int n, std::string_view key) const;

  // Makes n the current field without showing it (the form draws itself afterwards).
  void SetCurrent(int n) { current_ = n; }
  // Makes n the current field and lets the form show the move.
  void MoveTo(int n);

  // Reads keys until one of the form's own keys closes the form.
  void Run();

 private:
  void Edit(std::string_view firstKey);

  Ui& ui_;
  std::span<const FormField> fields_;
  Wrap left_;
  FormHandlers handlers_;
  int current_ = 1;
};

}  // namespace talvo::core
