// What the base records of an upload: the step a build or a take-back has reached with the
// fingerprint of its file, the replies marked as being sent, and the commit that ends a
// build. Each change is one commit, so a kill between two of them leaves a state the next
// start can finish.
#include <algorithm>
#include <limits>
#include <utility>

#include "base/base_state.h"
#include "base/poll_tables.h"
#include "base/schema.h"
#include "base/table_access.h"
#include "base/whole_fields.h"
#include "import/conferences.h"
#include "packets/reply_packet.h"
#include "packets/upload_parts.h"
#include "packets/vote_upload.h"

namespace talvo::packets::upload_parts {
namespace {

using base::ConfHdrRecord;
using base::MainHdrRecord;
using base::table_access::Key;
using base::table_access::Read;
namespace status = base::message_status;

// Reads back what WithUploadStep stored. The sum goes from int32 back to uint32, so a sum stored
// as a negative number compares equal to the original again. The size is the capped value as it
// was stored.
Fingerprint StepFingerprint(const base::BaseStateRecord& state) {
  return {static_cast<std::uint32_t>(state.UPLOADSUM), state.UPLOADSIZE};
}

}  // namespace

// Returns empty when the base has no header record for the replies conference. Otherwise it
// returns that record with every reply from the conference's first index entry onward, in index
// order, up to the first record of another conference.
Result<std::optional<RepliesConference>> ReadRepliesConference(platform::TablesFile& tables) {
  auto conf = TALVO_TRY(base::table_access::Cursor(tables, base::kConfHdr, base::kConfIndex));
  TALVO_TRY(conf.SeekEq({Key(base::kRepliesConference)}));
  if (conf.Eof()) return std::optional<RepliesConference>{};
  auto record = TALVO_TRY(Read<ConfHdrRecord>(conf));
  RepliesConference out{record, {}};
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  TALVO_TRY(main.SeekEq({Key(base::kRepliesConference)}));
  while (!main.Eof()) {
    auto reply = TALVO_TRY(Read<MainHdrRecord>(main));
    // The seek keys on the conference alone, so moving on past the last reply reaches the next
    // conference's records; this check ends the group there.
    if (reply.CNUM != base::kRepliesConference) break;
    out.replies.push_back(reply);
    TALVO_TRY(main.MoveNext());
  }
  return std::optional<RepliesConference>(std::move(out));
}

// Only held and deleted replies are excluded; every other status counts as ready, kSending
// included.
bool IsReady(const MainHdrRecord& reply) {
  return reply.STATUS != status::kHeld && reply.STATUS != status::kDeleted;
}

// Works on a copy and changes only the step, sum and size. A size above INT32_MAX is stored as
// INT32_MAX rather than wrapping: a 5,000,000,000-byte file is stored as 2,147,483,647.
base::BaseStateRecord WithUploadStep(base::BaseStateRecord state, UploadStep step,
                                     const Fingerprint& of) {
  state.UPLOADSTEP = static_cast<std::int16_t>(step);
  state.UPLOADSUM = static_cast<std::int32_t>(of.sum);
  state.UPLOADSIZE = static_cast<std::int32_t>(
      std::min<std::int64_t>(of.size, std::numeric_limits<std::int32_t>::max()));
  return state;
}

// The checkpoint is the commit that ends each change here. Its callers make their reply and vote
// updates first and call this last, so the step lands in the same commit as those updates.
Status SetUploadStep(platform::TablesFile& tables, const base::BaseStateRecord& before,
                     UploadStep step, const Fingerprint& of) {
  TALVO_TRY(base::WriteBaseState(tables, WithUploadStep(before, step, of)));
  return tables.Checkpoint();
}

// Read before any change, so the record written back by SetUploadStep is this one with only its
// step fields replaced.
Result<base::BaseStateRecord> StateBefore(platform::TablesFile& tables) {
  return base::ReadBaseState(tables);
}

// The given size is capped the way WithUploadStep stores it, so a file of 5,000,000,000 bytes
// matches a stored size of 2,147,483,647.
bool SameFingerprint(const Fingerprint& a, const base::BaseStateRecord& state) {
  const Fingerprint b = StepFingerprint(state);
  return a.sum == b.sum &&
         std::min<std::int64_t>(a.size, std::numeric_limits<std::int32_t>::max()) == b.size;
}

// Each sent reply is found by conference and number and marked kSending, and ready votes move to
// sending. The step becomes Building with the message file's fingerprint, all in one commit.
Status MarkSending(import::ImportContext& ctx, const std::vector<MainHdrRecord>& sent,
                   const Fingerprint& messageFile) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto state = TALVO_TRY(StateBefore(tables));
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  for (const MainHdrRecord& reply : sent) {
    TALVO_TRY(main.SeekEq({Key(base::kRepliesConference), platform::Value(reply.MNUM)}));
    // A reply no longer in the base is passed over rather than failing the mark.
    if (main.Eof()) continue;
    auto record = TALVO_TRY(Read<MainHdrRecord>(main));
    record.STATUS = status::kSending;
    TALVO_TRY(main.Update(record.ToRecord()));
  }
  // The votes of the build are marked in the same commit as its replies.
  TALVO_TRY(MoveOwnVotes(tables, base::kOwnVoteReady, kOwnVoteSending));
  return SetUploadStep(tables, state, UploadStep::Building, messageFile);
}

// Reverses MarkSending: every kSending reply of the replies conference goes back to kReady and
// sending votes go back to ready. The step returns to None with an empty fingerprint, in one
// commit.
Status UnmarkSending(import::ImportContext& ctx) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto state = TALVO_TRY(StateBefore(tables));
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  TALVO_TRY(main.SeekEq({Key(base::kRepliesConference)}));
  while (!main.Eof()) {
    auto reply = TALVO_TRY(Read<MainHdrRecord>(main));
    if (reply.CNUM != base::kRepliesConference) break;
    // Held, deleted and ready replies are left untouched.
    if (reply.STATUS == status::kSending) {
      reply.STATUS = status::kReady;
      TALVO_TRY(main.Update(reply.ToRecord()));
    }
    TALVO_TRY(main.MoveNext());
  }
  TALVO_TRY(MoveOwnVotes(tables, kOwnVoteSending, base::kOwnVoteReady));
  return SetUploadStep(tables, state, UploadStep::None, {});
}

// newlyHeld must be sorted ascending, since it is searched with binary_search. Replies sent or
// deleted go away with their whole fields, and the rest are renumbered from 1 in index order.
// Counts are rewritten and the step is cleared, all before one commit.
Status CommitBuild(import::ImportContext& ctx, const std::vector<std::int32_t>& newlyHeld) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto state = TALVO_TRY(StateBefore(tables));
  auto conference = TALVO_TRY(ReadRepliesConference(tables));
  // The votes of the build have left with it, in the commit that ends the build.
  TALVO_TRY(MoveOwnVotes(tables, kOwnVoteSending, base::kOwnVoteSent));
  // With no replies conference there is nothing to renumber, but the vote move and the cleared
  // step still go in one commit.
  if (!conference) return SetUploadStep(tables, state, UploadStep::None, {});
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  // A reply's whole fields go and move with its record.
  base::WholeFieldsTable whole(tables);
  constexpr auto kReplies = static_cast<std::int16_t>(base::kRepliesConference);
  // A reply already gone is not an error.
  auto remove = [&main](const MainHdrRecord& reply) -> Status {
    TALVO_TRY(main.SeekEq({Key(base::kRepliesConference), platform::Value(reply.MNUM)}));
    if (!main.Eof()) TALVO_TRY(main.Delete());
    return Ok{};
  };
  std::vector<MainHdrRecord> kept;
  for (const MainHdrRecord& reply : conference->replies) {
    if (reply.STATUS == status::kSending || reply.STATUS == status::kDeleted) {
      TALVO_TRY(remove(reply));
      TALVO_TRY(whole.Remove(kReplies, reply.MNUM));
    } else {
      kept.push_back(reply);
    }
  }
  // In number order every kept reply's new number is at most its old one, and every
  // number below it is taken only by a reply already moved.
  std::int32_t number = 0;
  // Counts replies held before this build as well as those newly held; it becomes the conference's
  // ARCHIVED count.
  std::int32_t held = 0;
  for (const MainHdrRecord& reply : kept) {
    ++number;
    MainHdrRecord moved = reply;
    // Example: kept replies 2, 5 and 7 become 1, 2 and 3. Reply 2 is deleted, inserted as 1, and
    // has its whole fields rekeyed from 2 to 1.
    if (std::binary_search(newlyHeld.begin(), newlyHeld.end(), reply.MNUM)) {
      moved.STATUS = status::kHeld;
    }
    if (moved.STATUS == status::kHeld) ++held;
    // A status change alone still deletes and reinserts the record, but its whole fields keep
    // their key because the number is unchanged.
    if (reply.MNUM == number && moved.STATUS == reply.STATUS) continue;
    TALVO_TRY(remove(reply));
    moved.MNUM = number;
    TALVO_TRY(main.Insert(moved.ToRecord()));
    if (reply.MNUM != number) TALVO_TRY(whole.Rekey(kReplies, reply.MNUM, kReplies, number));
  }
  const auto total = static_cast<std::int32_t>(kept.size());

  auto conf = TALVO_TRY(base::table_access::Cursor(tables, base::kConfHdr, base::kConfIndex));
  TALVO_TRY(conf.SeekEq({Key(base::kRepliesConference)}));
  if (!conf.Eof()) {
    // The record read at the start, with its counts replaced: every kept reply counts as new, held
    // ones as archived, and none as deleted or expired.
    ConfHdrRecord record = conference->conference;
    record.TOTALMSGS = total;
    record.NEW = total;
    record.ARCHIVED = held;
    record.DELETED = 0;
    record.EXPIRED = 0;
    TALVO_TRY(conf.Update(record.ToRecord()));
  }
  auto master = TALVO_TRY(base::table_access::Cursor(tables, base::kMasterRec, {}));
  TALVO_TRY(master.MoveFirst());
  if (!master.Eof()) {
    auto record = TALVO_TRY(Read<base::MasterRecord>(master));
    record.CURRENTREPLY = static_cast<std::int16_t>(total);
    TALVO_TRY(master.Update(record.ToRecord()));
  }
  TALVO_TRY(SetUploadStep(tables, state, UploadStep::None, {}));

  // The in-memory master record and conference list follow the base only after the commit
  // succeeded; a failed commit returns before touching them.
  ctx.base.master.CURRENTREPLY = static_cast<std::int16_t>(total);
  if (auto* entry = ctx.conferences.At(ctx.conferences.IndexOf(base::kRepliesConference))) {
    entry->TOTALMSGS = total;
    entry->NEW = total;
    entry->STATUS = import::NewMailFlag(total);
  }
  return Ok{};
}

}  // namespace talvo::packets::upload_parts
