// The message reader's search: F asks for the terms and searches from the message shown,
// F3 goes on from the one after it; the walk follows the list and its selection mode.
#include <string>
#include <utility>

#include "core/toolkit.h"
#include "reading/list_walker.h"
#include "reading/reader_screen.h"
#include "reading/reading_dialogs.h"
#include "reading/search_terms.h"

namespace talvo::reading {
namespace reader_screen {

// ---------------------------------------------------------------------------------------
// Search

// F: asks for the terms and searches from the message shown.
Next Reader::StartSearch() {
  ctx_.reading.searchTerms.clear();
  const std::string offered = ctx_.reading.lastSearchText.empty() ? std::string(kSearchWidth, ' ')
                                                                  : ctx_.reading.lastSearchText;
  ui_.screen().SavePage();
  // Esc asks for nothing to be found.
  const std::string answer = InputBox(ui_, ctx_.GetString(kSearchTitleEntry), offered, kSearchWidth,
                                      ClearScreen::No, InputHints::No)
                                 .value_or("");
  ui_.screen().RestorePage();
  ctx_.reading.lastSearchText = core::TrimRight(answer);
  ctx_.reading.searchTerms = ParseSearchTerms(answer);
  if (ctx_.reading.searchTerms.empty()) {
    DrawScreen();
    Flash(kNothingToFind, 3);
    return Next::Stay;
  }
  return Search(true);
}

// F3: searches again from the message after the one shown.
Next Reader::ContinueSearch() {
  if (ctx_.reading.searchTerms.empty()) return StartSearch();
  return Search(false);
}

// Walks the list from the message shown (or the one after it) to the first that matches
// the terms. Nothing found: the message shown stays, and the terms stay active.
Next Reader::Search(bool fromShown) {
  CountOut();
  Screen& screen = ui_.screen();
  DrawScreen();
  screen.SetColor(kWhite, kLightRed);
  screen.Print(NoteRow(), kSearchingColumn, " Searching... ");
  const auto restoreRow = [&] {
    screen.SetColor(ui_.palette.LabelFore, ui_.palette.BaseBack);
    screen.Print(NoteRow(), kSearchingColumn, std::string(15, '\xCD'));
  };
  const ListedMessage start = CurrentOf(list_);
  const auto fail = [&](const Error& error) {
    restoreRow();
    (void)SeekOnto(list_, start);
    return Fail(error);
  };
  if (Status s = SeekOnto(list_, start); !s) return fail(s.error());
  const SelectionMode mode = ctx_.reading.selection;
  ListedMessage candidate = start;
  std::int32_t moved = 0;
  bool test = fromShown;
  // A message read in the New list has left it: the cursor stands on the one after it,
  // which comes next without a step (and in the same place of the list).
  bool standingOnNext = HasLeft(list_, start.message);
  for (;;) {
    if (test) {
      const MainHdrRecord& m = candidate.message;
      // Replies and a packet's polls have files of their own.
      const int kind = m.CNUM == base::kRepliesConference ? base::kRepliesConference
                       : import::MessageTextFile::HasOwnFile(ctx_.reading.source, m) ? -1
                                                                                     : 0;
      if (!searchFile_ || searchFileConference_ != kind) {
        auto file = import::MessageTextFile::OpenFor(ctx_.settings, ctx_.reading.source, m);
        if (!file) return fail(file.error());
        searchFile_.emplace(std::move(*file));
        searchFileConference_ = kind;
      }
      auto matches = MessageMatches(ctx_.reading.searchTerms, m, fieldsOf_.Of(m), *searchFile_);
      if (!matches) return fail(matches.error());
      if (*matches) {
        restoreRow();
        if (SameRecord(candidate, start)) return Next::Redraw;
        list_.message = candidate.message;
        list_.pointer = candidate.pointer;
        list_.position += moved;
        return Next::Shown;
      }
    }
    const bool inPlace = standingOnNext;
    auto next = StepOrTake(list_, standingOnNext);
    if (!next) return fail(next.error());
    if (!*next) break;
    if (!inPlace) ++moved;
    candidate = std::move(**next);
    const char status = candidate.message.STATUS;
    test = !((mode == SelectionMode::New && status != base::message_status::kNew) ||
             (mode == SelectionMode::Old && status != base::message_status::kOld));
  }
  restoreRow();
  Flash(kStringNotFound, 5);
  if (Status s = SeekOnto(list_, start); !s) return Fail(s.error());
  return Next::Redraw;
}

}  // namespace reader_screen

}  // namespace talvo::reading
