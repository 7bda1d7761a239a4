// The grid of the conference screen: which entries its cells show and which cell is
// highlighted, and how the cursor keys move the highlight. Private to the reading folder.
#pragma once

#include <algorithm>
#include <string_view>

#include "platform/keys.h"
#include "reading/conference_screen.h"

namespace talvo::reading::conference_parts {

namespace key = platform::key;

// Which entries the cells show and which cell is highlighted. Up to kGridCells entries the
// grid is static: entry n sits in cell n − 1. A longer list scrolls around: the cells show
// the entries from first_ on, and the entry after the last is the first again.
class Grid {
 public:
  explicit Grid(int count) : count_(count) {}

  bool Circular() const { return count_ > kGridCells; }
  int Columns() const { return Circular() ? kGridColumns : (count_ + kGridRows - 1) / kGridRows; }
  int cell() const { return cell_; }
  // The entry a cell shows, 0 for an empty cell.
  int EntryAt(int cell) const {
    if (Circular()) return Wrap(first_ + cell);
    return cell < count_ ? cell + 1 : 0;
  }
  int Highlighted() const { return EntryAt(cell_); }

  // Puts the highlight on an entry: in a scrolling grid the view stays when the entry is
  // in it, otherwise the entry becomes the top-left cell.
  void Show(int entry) {
    entry = std::clamp(entry, 1, std::max(count_, 1));
    if (!Circular()) {
      cell_ = entry - 1;
      return;
    }
    const int offset = ((entry - first_) % count_ + count_) % count_;
    if (offset < kGridCells) {
      cell_ = offset;
    } else {
      first_ = entry;
      cell_ = 0;
    }
  }

  // Moves for a cursor key; true when the key is a move. whole is set when the view
  // shifted, so that every cell is drawn again.
  bool Move(std::string_view k, bool& whole) {
    whole = false;
    if (Circular()) return MoveCircular(k, whole);
    const int h = Highlighted();
    const int row = cell_ % kGridRows;
    int target = h;
    if (k == key::Up) {
      target = h > 1 ? h - 1 : count_;
    } else if (k == key::Down) {
      target = h < count_ ? h + 1 : 1;
    } else if (k == key::Left) {
      if (h - kGridRows >= 1) {
        target = h - kGridRows;
      } else {
        // Round to the last column that has an entry on this row.
        for (int g = Columns() - 1; g >= 0; --g) {
          if (g * kGridRows + row + 1 <= count_) {
            target = g * kGridRows + row + 1;
            break;
          }
        }
      }
    } else if (k == key::Right) {
      target = h + kGridRows <= count_ ? h + kGridRows : row + 1;
    } else if (k == key::PgDn || k == key::End) {
      target = count_;
    } else if (k == key::PgUp || k == key::Home) {
      target = 1;
    } else {
      return false;
    }
    cell_ = target - 1;
    return true;
  }

 private:
  int Wrap(int entry) const { return ((entry - 1) % count_ + count_) % count_ + 1; }

  bool MoveCircular(std::string_view k, bool& whole) {
    const auto shift = [&](int by) {
      first_ = Wrap(first_ + by);
      whole = true;
    };
    const int column = cell_ / kGridRows;
    if (k == key::Up) {
      cell_ == 0 ? shift(-1) : void(--cell_);
    } else if (k == key::Down) {
      cell_ == kGridCells - 1 ? shift(1) : void(++cell_);
    } else if (k == key::Left) {
      column == 0 ? shift(-kGridRows) : void(cell_ -= kGridRows);
    } else if (k == key::Right) {
      column == kGridColumns - 1 ? shift(kGridRows) : void(cell_ += kGridRows);
    } else if (k == key::PgUp) {
      shift(-kGridCells);
    } else if (k == key::PgDn) {
      shift(kGridCells);
    } else if (k == key::Home) {
      first_ = 1;
      cell_ = 0;
      whole = true;
    } else if (k == key::End) {
      first_ = count_ - kGridCells + 1;
      cell_ = kGridCells - 1;
      whole = true;
    } else {
      return false;
    }
    return true;
  }

  int count_;
  int first_ = 1;
  int cell_ = 0;
};

}  // namespace talvo::reading::conference_parts
