// The message list.
#include "reading/message_list.h"

#include "core/toolkit.h"

namespace talvo::reading {

void MessageList(ReadingContext& ctx, int entry) {
  (void)entry;
  core::ShowMessage(ctx.ui, core::BoxStyle::Notice, "Message lists are not available yet.",
                    core::KeyWait::Yes);
}

}  // namespace talvo::reading
