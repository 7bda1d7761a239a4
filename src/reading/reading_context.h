// What the reading screens work with: everything an import has (the base, the screen,
// the files, the settings and the conference list) and the reading state, plus the calls
// into the parts of the program that sit beside reading (composing replies, printing).
#pragma once

#include <functional>

#include "import/import_context.h"
#include "reading/reading_state.h"

namespace talvo::reading {

struct ReadingContext;

// Calls the reading screens make into parts of the program they cannot include: the
// program fills them in. An empty function means the part is not there; the screens
// then refuse the key with the error tune.
struct ReadingHooks {};

struct ReadingContext : import::ImportContext {
  ReadingState& reading;
  const ReadingHooks& hooks;
};

}  // namespace talvo::reading
