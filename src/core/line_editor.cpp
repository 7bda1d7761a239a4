// The one-line input field: a window of fixed width over a text of any length, scrolled
// one character at a time as the cursor leaves it.
#include <algorithm>
#include <optional>
#include <string>

#include "core/edit_keys.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

constexpr int kFieldBack = 4;  // red
constexpr int kWidestField = 78;
// Bytes from here up are dropped without a sound.
constexpr unsigned char kFirstIgnoredByte = 246;

class Field {
 public:
  Field(std::string_view initial, int width) : text_(initial), width_(width) {}

  const std::string& text() const { return text_; }
  int CursorColumnOffset() const { return static_cast<int>(cursor_ - first_); }
  std::string Visible() const {
    std::string shown = first_ < text_.size() ? text_.substr(first_, Width()) : std::string();
    shown.resize(Width(), ' ');
    return shown;
  }

  // Typing before the cursor was ever moved replaces the offered text as a whole.
  void Type(char c) {
    if (untouched_) {
      text_.assign(1, c);
      cursor_ = 1;
    } else {
      text_.insert(cursor_, 1, c);
      ++cursor_;
    }
    untouched_ = false;
    KeepCursorVisible();
  }
  void Left() {
    if (cursor_ > 0) --cursor_;
    Touched();
  }
  void Right() {
    if (cursor_ < text_.size()) ++cursor_;
    Touched();
  }
  void Home() {
    cursor_ = 0;
    Touched();
  }
  void End() {
    cursor_ = text_.size();
    Touched();
  }
  void Backspace() {
    if (cursor_ > 0) text_.erase(--cursor_, 1);
    Touched();
  }
  void Delete() {
    if (cursor_ < text_.size()) text_.erase(cursor_, 1);
    Touched();
  }
  void Reset(std::string_view text) {
    text_ = text;
    cursor_ = first_ = 0;
  }

 private:
  std::size_t Width() const { return static_cast<std::size_t>(width_); }
  void Touched() {
    untouched_ = false;
    KeepCursorVisible();
  }
  // The cursor needs a cell of its own, even after the last character.
  void KeepCursorVisible() {
    if (cursor_ < first_) first_ = cursor_;
    if (cursor_ >= first_ + Width()) first_ = cursor_ - Width() + 1;
  }

  std::string text_;
  int width_;
  std::size_t cursor_ = 0;
  std::size_t first_ = 0;  // index of the first visible character
  bool untouched_ = true;
};

}  // namespace

std::optional<std::string> LineEditor(Ui& ui, std::string_view initial, std::string_view firstKey,
                                      int row, int col, int width, FieldKind kind) {
  width = std::clamp(width, 1, kWidestField);
  col = std::max(col, 1);
  platform::Screen& screen = ui.screen();
  Field field(initial, width);

  const auto draw = [&] {
    screen.SetColor(ui.palette.AccentFore, kFieldBack);
    PrintClipped(screen, row, col, field.Visible());
    screen.Locate(row, col + field.CursorColumnOffset());
    screen.SetCursorShape(6, 7);
    screen.ShowCursor(true);
  };

  std::string k = NormalizeEditKey(firstKey);
  bool escaped = false;
  bool pending = !k.empty() && k != key::Ins;
  while (true) {
    draw();
    if (!pending) k = NormalizeEditKey(WaitKey(ui));
    pending = false;

    if (k == key::Enter || k == key::Tab) break;
    if (k == key::Esc) {
      escaped = true;
      field.Reset(initial);
      break;
    }
    if (k == key::Backspace) {
      field.Backspace();
    } else if (k == key::Left) {
      field.Left();
    } else if (k == key::Right) {
      field.Right();
    } else if (k == key::Home) {
      field.Home();
    } else if (k == key::End) {
      field.End();
    } else if (k == key::Del) {
      field.Delete();
    } else if (k.size() == 1) {
      const auto c = static_cast<unsigned char>(k[0]);
      if (c < ' ' || c >= kFirstIgnoredByte) continue;
      const bool refused =
          (kind == FieldKind::NoDigits && IsDigit(c)) || (kind == FieldKind::Digits && !IsDigit(c));
      if (refused) {
        ErrorTune(ui);
      } else {
        field.Type(k[0]);
      }
    }
    // Up, Down, PgUp, PgDn, Ins and the other extended keys leave the field as it is.
  }

  // The field ends showing the start of its text.
  screen.SetColor(ui.palette.AccentFore, kFieldBack);
  std::string shown = field.text().substr(0, static_cast<std::size_t>(width));
  shown.resize(static_cast<std::size_t>(width), ' ');
  PrintClipped(screen, row, col, shown);
  screen.SetColor(0, 7);
  screen.ShowCursor(false);
  if (escaped) return std::nullopt;
  return field.text();
}

}  // namespace talvo::core
