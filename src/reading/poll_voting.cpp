// The vote command. The poll's answers and tally come from the tables the list walks (the
// base's, or the staging base's while a packet is read without import); the user's vote
// is always the base's, so it outlives the packet and leaves with the next upload packet.
#include "reading/poll_voting.h"

#include <filesystem>
#include <fstream>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/text_store.h"
#include "core/text.h"
#include "core/toolkit.h"
#include "import/message_text.h"
#include "import/polls.h"
#include "platform/dosfiles.h"
#include "reading/reading_dialogs.h"

namespace talvo::reading {
namespace {

using base::MainHdrRecord;
using base::PollRecord;
using platform::Value;

// The vote-box input is as wide as the longest line of answer numbers.
constexpr int kVoteFieldWidth = 40;

// The box says what was refused and waits for a key; no error tune, whose notes would eat
// the keys typed ahead.
Done Tell(CommandScope& scope, std::string text) {
  // The box waits for a key and gives back Done::Covered, the same result a cancelled vote box
  // returns.
  core::ShowMessage(scope.ctx.ui, core::BoxStyle::Notice, std::move(text), core::KeyWait::Yes);
  return Done::Covered;
}

Done Failed(CommandScope& scope, const Error& error) {
  // Errors of the tables or the text store are reported through the base's error report, and the
  // command ends as Done::Failed.
  base::ReportBaseError(scope.ctx, error);
  return Done::Failed;
}

import::PollTableNames NamesOf(const ListedConference& listed){
    // While a packet is read without import, the poll and its tally come from the staging base's
    // poll tables; otherwise they come from the base's.
    return listed.ReadsPacketTables() ? import::kStagingPollTables : import::kBasePollTables;
}  // namespace

// The poll's text as it stands now (the votes read and the user's own), written where
// the message's text lives when it differs from the stored one, and the message's record
// pointed at it: in the text store, or in the packet's poll texts.
Status ShowVote(ReadingContext& ctx, ListedConference& listed, MainHdrRecord& message,
                const PollRecord& poll) {
  platform::TablesFile& tables = *listed.tables;
  // The tally reads the listed tables, but it also gets the base's tables, where the user's own
  // vote is kept even while a packet is listed.
  auto tally = TALVO_TRY(import::TallyPoll(tables, NamesOf(listed), poll, &*ctx.base.tables));
  const std::string text = import::PollMessageText(poll, tally);
  // The new text is compared with the stored one after an encode and decode in the file's form. A
  // text that differs only in what the form cannot hold counts as unchanged, so nothing is
  // rewritten.
  if (auto file = import::MessageTextFile::OpenFor(ctx.settings, listed.source, message)) {
    auto stored = file->ReadStored(file->SpanOf(message), text.size() + 1);
    if (stored && base::DecodeText(*stored, file->form()) ==
                      base::DecodeText(base::EncodeText(text, file->form()), file->form())) {
      return Ok{};
    }
  }
  // Packet case: the text is appended to the poll texts file in the work directory. The size
  // before the append gives the offset, and positions count from 1, so a 500-byte file gives MPTR
  // 501. A failed size read stops the write, so no pointer is made from an unknown size.
  if (listed.ReadsPacketTables()) {
    const std::string path = ctx.settings.WorkDir + std::string(import::kPollTextsName);
    const std::string onDisk = platform::FindFileNoCase(path).value_or(path);
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(onDisk, sizeError);
    if (sizeError) return Error::File(EIO, "Cannot read " + onDisk);
    std::ofstream out(onDisk, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // The stream is closed before its state is checked, so a write that fails only on the final
    // flush is still reported.
    if (!out) return Error::File(EIO, "Cannot write " + onDisk);
    message.MPTR = static_cast<std::int32_t>(size + 1);
    message.MLEN = static_cast<std::int32_t>(text.size());
  } else {
    // Base case: the text goes into the text store and is synced before the header record is
    // pointed at it.
    auto store =
        base::OpenTextStore(base::FilesOf(ctx.settings).textStore, base::StoreAccess::ReadWrite);
    if (!store) return store.error();
    auto place = TALVO_TRY(store->Store(text, nullptr));
    TALVO_TRY(store->Sync());
    message.MPTR = place.mptr;
    message.MLEN = place.mlen;
  }
  // The stored header (QWKHdr in the staging base, MainHdr in the base) is found by (CNUM, MNUM).
  // Only MPTR and MLEN are copied onto it, so its other fields stay as stored. A missing record
  // ends the call quietly.
  auto main =
      TALVO_TRY(tables.OpenTable(listed.ReadsPacketTables() ? base::kQWKHdr : base::kMainHdr));
  TALVO_TRY(main.SetIndex(base::kMessIndex));
  TALVO_TRY(main.SeekEq({Value(std::int32_t{message.CNUM}), Value(message.MNUM)}));
  if (main.Eof()) return Ok{};
  auto stored = TALVO_TRY(main.Retrieve());
  auto record = TALVO_TRY(MainHdrRecord::FromRecord(stored));
  record.MPTR = message.MPTR;
  record.MLEN = message.MLEN;
  TALVO_TRY(main.Update(record.ToRecord()));
  return tables.Checkpoint();
}

}  // namespace talvo::reading

Status RefreshPollText(ReadingContext& ctx, ListedConference& listed, MainHdrRecord& message) {
  // A non-poll, a closed base, or a list without tables leaves the text as it is, and showing goes
  // on.
  if (message.RECTYPE != base::kPollMessage || !ctx.base.IsOpen() || listed.tables == nullptr) {
    return Ok{};
  }
  auto poll =
      TALVO_TRY(import::PollAt(*listed.tables, NamesOf(listed), message.CNUM, message.MNUM));
  if (!poll) return Ok{};
  return ShowVote(ctx, listed, message, *poll);
}

// Example: "1, 3 3" splits into "1", "", "3" and "3". The empty word is skipped, and the second 3
// sets the same bit without counting again, so bits is 5 and picked is 2. A word of three
// characters is refused even when its value is in range, so "003" fails.
std::optional<std::uint32_t> PickedAnswers(std::string_view typed, int answers, int maxVotes) {
  std::uint32_t bits = 0;
  int picked = 0;
  while (!typed.empty()) {
    const std::size_t end = typed.find_first_of(" ,");
    const std::string_view word = typed.substr(0, end);
    // With no separator left, the whole rest is consumed and the loop ends.
    typed.remove_prefix(end == std::string_view::npos ? typed.size() : end + 1);
    if (word.empty()) continue;
    if (word.size() > 2) return std::nullopt;
    int number = 0;
    for (char c : word) {
      if (!core::IsDigit(c)) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > answers) return std::nullopt;
    const std::uint32_t bit = 1U << (number - 1);
    if ((bits & bit) == 0) ++picked;
    bits |= bit;
  }
  if (picked == 0 || picked > maxVotes) return std::nullopt;
  return bits;
}

// Only the first kMaxPollAnswers bits are read, lowest first, so bits 5 gives "1 3".
std::string AnswerNumbers(std::uint32_t bits) {
  std::string numbers;
  for (int i = 0; i < import::kMaxPollAnswers; ++i) {
    if ((bits >> i & 1U) == 0) continue;
    if (!numbers.empty()) numbers += ' ';
    numbers += std::to_string(i + 1);
  }
  return numbers;
}

// The checks run in order: poll type, base open, poll found, vote not yet sent. Each refusal shows
// its box and stores nothing.
Done VoteOnPoll(CommandScope& scope) {
  ReadingContext& ctx = scope.ctx;
  MainHdrRecord& message = scope.message;
  if (message.RECTYPE != base::kPollMessage) {
    return Tell(scope, "Only a poll takes a vote.~This message is no poll.");
  }
  if (!ctx.base.IsOpen() || scope.listed.tables == nullptr) {
    return Tell(scope, "A vote is kept in the message base,~which is not open.");
  }
  auto poll =
      import::PollAt(*scope.listed.tables, NamesOf(scope.listed), message.CNUM, message.MNUM);
  if (!poll) return Failed(scope, poll.error());
  if (!*poll) {
    return Tell(scope, "The answers of this poll are not kept here.~It cannot be voted on.");
  }
  auto own = import::OwnVoteOn(*ctx.base.tables, (*poll)->POLLID);
  if (!own) return Failed(scope, own.error());
  // A vote marked sent is shown with its numbers and cannot be changed.
  if (*own && (*own)->STATE == base::kOwnVoteSent) {
    return Tell(scope, "Your vote on this poll (" +
                           AnswerNumbers(static_cast<std::uint32_t>((*own)->BITS)) +
                           ") has been sent.~A vote cannot be changed once sent.");
  }
  const int answers = static_cast<int>((*poll)->answers.size());
  // A MAXVOTES of zero or less is taken as one answer.
  const int maxVotes = std::max<int>((*poll)->MAXVOTES, 1);
  const std::string title =
      maxVotes == 1 ? "Vote: the number of your answer (1-" + std::to_string(answers) + ")"
                    : "Vote: up to " + std::to_string(maxVotes) + " answer numbers (1-" +
                          std::to_string(answers) + ")";
  // A vote not yet sent is offered as the field's starting text, so it can be edited.
  const std::string offered =
      *own ? AnswerNumbers(static_cast<std::uint32_t>((*own)->BITS)) : std::string();
  // The page is saved and restored around the box, so the reader's screen comes back under it.
  ctx.ui.screen().SavePage();
  const std::optional<std::string> typed =
      InputBox(ctx.ui, title, offered, kVoteFieldWidth, ClearScreen::No, InputHints::No);
  ctx.ui.screen().RestorePage();
  if (!typed) return Done::Covered;
  const auto picked = PickedAnswers(*typed, answers, maxVotes);
  if (!picked) {
    return Tell(scope, "No vote was kept: pick " +
                           (maxVotes == 1 ? std::string("one answer")
                                          : "one to " + std::to_string(maxVotes) + " answers") +
                           "~by their numbers, 1 to " + std::to_string(answers) + ".");
  }
  // The vote is stored before the text is rebuilt. When the rebuild fails, the error is reported,
  // but the stored vote stays.
  auto cast = import::CastOwnVote(*ctx.base.tables, **poll, *picked);
  if (!cast) return Failed(scope, cast.error());
  if (Status s = ShowVote(ctx, scope.listed, message, **poll); !s) return Failed(scope, s.error());
  core::ShowMessage(
      ctx.ui, core::BoxStyle::Notice,
      "Your vote (" + AnswerNumbers(*picked) + ") leaves with the next upload packet.",
      core::KeyWait::Yes);
  return Done::Stored;
}

}  // namespace talvo::reading
