// The list view: paging arithmetic over a count of rows, the page of rows kept while it is
// in view, and the key loop.
#include "core/list_view.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/edit_keys.h"
#include "core/toolkit.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::core {
namespace {

namespace key = platform::key;

// The keys of the keypad's digits.
struct KeypadDigit {
  char digit;
  std::string_view key;
};
// Each digit appears once, so KeypadKey finds at most one match; digits not listed, such as 0 and
// 5, pass through unchanged.
constexpr KeypadDigit kKeypad[] = {
    {'8', key::Up},   {'2', key::Down}, {'9', key::PgUp}, {'3', key::PgDn},
    {'7', key::Home}, {'1', key::End},  {'4', key::Left}, {'6', key::Right},
};

// The key a digit stands for on the keypad, or the key itself.
std::string KeypadKey(const std::string& k) {
  // Only a one-character key can match, so the multi-byte names of the extended keys come back as
  // they are; "8" becomes key::Up.
  for (const KeypadDigit& d : kKeypad) {
    if (k.size() == 1 && k[0] == d.digit) return std::string(d.key);
  }
  return k;
}

}  // namespace

ListColours ListColours::PickList(const Palette& palette) {
  return ListColours{palette.BaseBack, palette.BoxBack, 15, palette.MonoDisplay ? 0 : 5};
}

ListView::ListView(Ui& ui, ListWindow window, std::int64_t count, ListRowSource source,
                   ListOptions options)
    : ui_(ui),
      window_(window),
      count_(std::max<std::int64_t>(count, 0)),
      source_(std::move(source)),
      options_(std::move(options)) {}

int ListView::PageRows() const {
  // Negative window rows count as 0, and the page never holds more rows than the list: a 10-row
  // window over 4 rows gives 4.
  return static_cast<int>(std::min<std::int64_t>(std::max(window_.rows, 0), count_));
}

void ListView::Up() {
  if (highlighted_ == 0) return;
  --highlighted_;
  // The page scrolls only when the bar rises above its top row.
  top_ = std::min(top_, highlighted_);
}

void ListView::Down() {
  if (highlighted_ + 1 >= count_) return;
  ++highlighted_;
  // With 10 page rows and top 0, the bar moving to row 10 makes top 1, keeping the bar on the
  // page's bottom row.
  top_ = std::max(top_, highlighted_ - PageRows() + 1);
}

void ListView::PageUp() {
  // From top 5 with 10 page rows, the page starts at row 0 and the bar sits there.
  top_ = std::max<std::int64_t>(top_ - PageRows(), 0);
  highlighted_ = top_;
}

void ListView::PageDown() {
  // With 25 rows, 10 page rows and top 10, top becomes min(20, 15) = 15, and the bar lands on row
  // 24, the page's bottom row.
  top_ = std::min<std::int64_t>(top_ + PageRows(), count_ - PageRows());
  highlighted_ = top_ + PageRows() - 1;
}

void ListView::Home() {
  top_ = 0;
  highlighted_ = 0;
}

void ListView::End() {
  // When the whole list fits in the window, this gives top 0.
  top_ = count_ - PageRows();
  highlighted_ = count_ - 1;
}

// Keeps the bar on a row of the list and the page full and around the bar.
void ListView::Clamp() {
  // An empty list leaves nothing to clamp against, so both fall back to row 0.
  if (count_ < 1) {
    top_ = highlighted_ = 0;
    return;
  }
  highlighted_ = std::clamp<std::int64_t>(highlighted_, 0, count_ - 1);
  // Top stays where the bar is still on the page and the page is still full. With 30 rows, 10 page
  // rows, bar 25 and top 3, the range is 16 to 20, so top becomes 16.
  top_ = std::clamp<std::int64_t>(top_, std::max<std::int64_t>(highlighted_ - PageRows() + 1, 0),
                                  std::min<std::int64_t>(highlighted_, count_ - PageRows()));
}

void ListView::Reload(std::int64_t count) {
  count_ = std::max<std::int64_t>(count, 0);
  // Emptying the kept page makes the next Draw ask source_ for every row again.
  page_.clear();
  Clamp();
}

bool ListView::Navigate(const std::string& k) {
  if (k == key::Up) {
    Up();
  } else if (k == key::Down) {
    Down();
  } else if (k == key::PgUp || k == key::Left) {
    PageUp();
  } else if (k == key::PgDn || k == key::Right) {
    PageDown();
  } else if (k == key::Home) {
    Home();
  } else if (k == key::End) {
    End();
  } else {
    return false;
  }
  return true;
}

void ListView::DrawRow(int screenRow, const ListRow& row, bool highlighted,
                       const ListColours& colours) {
  platform::Screen& screen = ui_.screen();
  const int textFore = highlighted ? colours.barFore : colours.fore;
  const int back = highlighted ? colours.barBack : colours.back;
  int used = 0;
  for (const ListSpan& span : row) {
    if (used >= window_.width) break;
    const std::string_view text =
        std::string_view(span.text).substr(0, static_cast<std::size_t>(window_.width - used));
    screen.SetColor(span.fore < 0 ? textFore : span.fore, back);
    PrintClipped(screen, screenRow, window_.left + used, text);
    used += static_cast<int>(text.size());
  }
  screen.SetColor(textFore, back);
  PrintClipped(screen, screenRow, window_.left + used,
               std::string(static_cast<std::size_t>(std::max(window_.width - used, 0)), ' '));
}

void ListView::Draw() {
  const ListColours colours = options_.colours.value_or(ListColours::PickList(ui_.palette));
  const int pageRows = PageRows();
  // Rows still in view are taken from the page drawn last; only the rows that came into
  // view are asked for, in their order.
  std::vector<ListRow> page;
  page.reserve(static_cast<std::size_t>(pageRows));
  for (int i = 0; i < pageRows; ++i) {
    const std::int64_t row = top_ + i;
    // With the last page drawn from row 5 and the new top at 6, rows 6 to 14 come from
    // page_[1..9], and only row 15 is fetched.
    const std::int64_t kept = row - pageTop_;
    if (kept >= 0 && kept < static_cast<std::int64_t>(page_.size())) {
      // Moving is enough because page_ is replaced as soon as the loop ends.
      page.push_back(std::move(page_[static_cast<std::size_t>(kept)]));
    } else {
      page.push_back(source_ ? source_(row) : ListRow{});
    }
  }
  page_ = std::move(page);
  pageTop_ = top_;

  for (int i = 0; i < pageRows; ++i) {
    DrawRow(window_.top + i, page_[static_cast<std::size_t>(i)], top_ + i == highlighted_, colours);
  }
  // Window rows below a list shorter than the window are blanked.
  for (int i = pageRows; i < window_.rows; ++i) DrawRow(window_.top + i, {}, false, colours);
}

ListResult ListView::Run() {
  // An empty list returns Empty with row −1 and reads no key.
  if (count_ < 1) return ListResult{};
  // Clamp first so that a place kept from an earlier run or from Reload fits the current count.
  Clamp();
  ui_.screen().ShowCursor(false);
  while (true) {
    Draw();
    if (options_.beforeKey) options_.beforeKey();

    std::string k = NormalizeEditKey(WaitKey(ui_));
    // Capitals here make a returned key a capital letter, whatever case was typed.
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z') k[0] = static_cast<char>(k[0] - 'a' + 'A');
    if (options_.keypadDigits == KeypadDigits::Yes) k = KeypadKey(k);

    if (Navigate(k)) continue;
    if (IsPickListEnter(k)) return ListResult{ListExit::Chosen, highlighted_, {}};
    if (k == key::Esc) return ListResult{ListExit::Escaped, highlighted_, {}};
    if (options_.otherKeys == OtherKeys::Return) return ListResult{ListExit::Key, highlighted_, k};
    ErrorTune(ui_);
  }
}

}  // namespace talvo::core
