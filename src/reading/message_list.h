// The message list: the messages of one conference, one line each, in the chosen order
// and limited to the messages of the selection mode, with the commands that change them.
#pragma once

#include "reading/reading_context.h"

namespace talvo::reading {

// MessageList: lists the conference of entry `entry` (1 … size()) of the conference list
// until the user leaves it. The conference is handed on by its entry, never found again
// by its name: two conferences may share the first characters of a name.
void MessageList(ReadingContext& ctx, int entry);

}  // namespace talvo::reading
