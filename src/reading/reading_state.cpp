// The selection mode of the reading state.
#include "reading/reading_state.h"

#include <string_view>

namespace talvo::reading {

void CycleSelectionMode(ReadingState& state) {
  // "New" is the label for the default branch, which sets none of its own, so None or any other
  // mode ends on New.
  std::string_view next = "New";
  switch (state.selection) {
    case SelectionMode::New:
      state.selection = SelectionMode::Old;
      next = "Old";
      break;
    case SelectionMode::Old:
      state.selection = SelectionMode::All;
      next = "All";
      break;
    default:
      state.selection = SelectionMode::New;
      break;
  }
  // A label of three characters or fewer, empty included, is replaced whole: mode Old with an
  // empty label gives "All", and "New QWK" keeps " QWK" after the new word.
  state.modeLabel =
      std::string(next) + (state.modeLabel.size() > 3 ? state.modeLabel.substr(3) : "");
}

}  // namespace talvo::reading
