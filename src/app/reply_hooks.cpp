// Writing messages from the lists, the reader and the main menu: the reading hooks reach
// the composition with the message being read and the tables that hold it.
#include "app/program.h"
#include "base/schema.h"
#include "reading/conference_screen.h"
#include "replies/compose.h"

namespace talvo::app {

namespace {

// A reply marks the answered message where the list found it: in the base, or in the
// staging base of a packet being read, and then also in the base's own copy of it
// (personal mail the packet's import copied there).
std::vector<replies::AnsweredCopy> AnsweredCopies(reading::ReadingContext& ctx,
                                                  platform::TablesFile& tables) {
  const bool packet = ctx.reading.source == reading::ReadingSource::Packet;
  std::vector<replies::AnsweredCopy> copies;
  if (!packet) {
    copies.push_back({&tables, std::string(base::kMainHdr)});
    return copies;
  }
  copies.push_back({&tables, std::string(base::kQWKHdr)});
  if (ctx.base.IsOpen()) copies.push_back({&*ctx.base.tables, std::string(base::kMainHdr)});
  return copies;
}

// What the reading screens learn of a composition.
reading::Written WrittenOf(const replies::ComposeResult& result) {
  switch (result.outcome) {
    case replies::ComposeOutcome::Stored:
      return reading::Written::Stored;
    case replies::ComposeOutcome::Cancelled:
    case replies::ComposeOutcome::Dropped:
      return reading::Written::NotStored;
    case replies::ComposeOutcome::Failed:
      return reading::Written::Failed;
  }
  return reading::Written::Failed;
}

}  // namespace

void AttachReplies(Program& program) {
  program.readingHooks.composeMessage = [](reading::ReadingContext& ctx,
                                           const base::ConfHdrRecord& conference) {
    replies::ComposeRequest request;
    request.mode = replies::ComposeMode::NewMessage;
    request.conference = conference.CONFNO;
    request.source = ctx.reading.source;
    request.reloadConferences = [&ctx] { reading::LoadReadingList(ctx); };
    return WrittenOf(replies::ComposeMessage(ctx, request));
  };
  program.readingHooks.replyToMessage =
      [](reading::ReadingContext& ctx, base::MainHdrRecord& message, platform::TablesFile& tables) {
        replies::ComposeRequest request;
        request.answered = &message;
        request.source = ctx.reading.source;
        request.reloadConferences = [&ctx] { reading::LoadReadingList(ctx); };
        if (message.CNUM == base::kRepliesConference) {
          request.mode = replies::ComposeMode::ReEdit;
        } else {
          request.mode = replies::ComposeMode::Reply;
          request.copies = AnsweredCopies(ctx, tables);
        }
        return WrittenOf(replies::ComposeMessage(ctx, request));
      };
}

void WriteNewMessage(Program& program) {
  import::ImportContext ctx = ImportContextOf(program);
  replies::ComposeRequest request;
  request.mode = replies::ComposeMode::NewMessage;
  request.conference = program.reading.previousConference.value_or(0);
  (void)replies::ComposeMessage(ctx, request);
}

}  // namespace talvo::app
