// Building the upload packet and dealing with it at the next start. The base changes
// only after the packet is verified, so every failure on the way (an archiver that does
// not run, a disk that fills, a packet that lacks the message file) leaves every reply
// where it was.
#include "packets/reply_packet.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/base_state.h"
#include "base/poll_tables.h"
#include "base/schema.h"
#include "base/table_access.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/board_headers.h"
#include "import/conferences.h"
#include "import/import_packet.h"
#include "import/qwk_format.h"
#include "import/unpack.h"
#include "packets/config_message.h"
#include "packets/load_replies.h"
#include "packets/upload_header.h"
#include "packets/upload_whole_fields.h"
#include "packets/vote_upload.h"
#include "platform/archive.h"
#include "platform/command_interpreter.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
using base::ConfHdrRecord;
using base::MainHdrRecord;
using base::table_access::Key;
using base::table_access::Read;
using core::Trim;
namespace status = base::message_status;

constexpr std::string_view kAppendQuestion = "~Do you want to Append to it (n/Y):  5";
constexpr std::string_view kOverwriteQuestion =
    "This packet WILL be overwritten!! Are you SURE?? (y/N):  5";
constexpr std::size_t kNameWidth = 25;
// Bytes gathered before they are written to the message file.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  if (const auto found = platform::FindFileNoCase(path)) fs::remove(*found, ignored);
}

// Tells the user what went wrong: a box that waits for a key, or a line of the batch log.
void Tell(import::ImportContext& ctx, const std::string& text) {
  if (ctx.run.BatchMode) {
    ctx.files.batchLog().WriteLine(text);
    return;
  }
  core::ErrorTune(ctx.ui);
  core::ShowMessage(ctx.ui, core::BoxStyle::Error, "~" + text + "~", core::KeyWait::Yes);
}

// Runs the unarchiver on the upload packet, unpacking everything into the reply
// directory. False when a name cannot go into a command line.
bool UnpackUploadPacket(import::ImportContext& ctx, const std::string& packet) {
  const import::Unarchiver unarchiver = import::PrepareUnarchiver(ctx.settings.UnarchiveCommand);
  const auto packetWord = import::ScriptWord(packet);
  const auto replyWord = import::ScriptWord(ctx.settings.ReplyDir);
  if (!packetWord || !replyWord) return false;
  ctx.ui.screen().ClearWindow();
  (void)import::RunCommandScript(
      ctx, {"@ECHO OFF", unarchiver.command + " " + *packetWord + " *.* " + *replyWord, "EXIT"},
      unarchiver.mode);
  return true;
}

// The numeric value of a number field's leading digits.
std::int32_t FieldNumber(std::string_view block, import::HeaderField field) {
  return import::TextFieldNumber(import::HeaderFieldText(block, field));
}

// What the strings file gives the parts of a split reply.
struct PartTexts {
  std::string continued;      // entry 236
  std::string continuedNext;  // entry 237, written as it stands
};

// Where a reply goes: as stored, or to one recipient of a carbon-copy list.
struct Destination {
  std::uint16_t conference = 0;
  std::optional<std::string> recipient;  // a carbon copy
};

// The messages of one reply for one destination: every part with its header block, its
// text, the reply's trailer and the padding. The trailer is the reply's last two lines
// (the tear line and the signature line); a text of fewer than two lines is sent whole.
std::string UploadMessages(std::string_view storedHeader, std::string_view text,
                           std::string_view subject, const Destination& destination,
                           const PartTexts& texts, const core::LocalTime& now) {
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == upload::kLineEnd) lineStarts.push_back(i + 1);
  }
  const std::size_t lineEnds = lineStarts.size() - 1;
  std::string_view trailer;
  std::string whole;
  std::size_t bodyLines = 0;
  if (lineEnds < 2) {
    // A message carries at least one line: a header without text is not one a board
    // files.
    whole = core::TrimRight(text, core::Blanks::SpacesOnly);
    if (whole.empty() || whole.back() != upload::kLineEnd) whole += upload::kLineEnd;
  } else {
    bodyLines = lineEnds - 2;
    trailer =
        text.substr(lineStarts[lineEnds - 2], lineStarts[lineEnds] - lineStarts[lineEnds - 2]);
  }

  const int split = EffectiveSplit(FieldNumber(storedHeader, import::header_field::kNumber));
  std::size_t perPart = bodyLines;
  std::size_t parts = 1;
  if (lineEnds >= 2 && split > 0 && bodyLines >= static_cast<std::size_t>(split)) {
    perPart = static_cast<std::size_t>(split - 6);
    parts = (bodyLines + perPart - 1) / perPart;
  }

  std::string out;
  for (std::size_t k = 1; k <= parts; ++k) {
    std::string partText;
    if (k > 1) {
      partText += texts.continued + std::string(10, ' ') + "... Part " + std::to_string(k) +
                  " of " + std::to_string(parts) + upload::kLineEnd + upload::kLineEnd;
    }
    if (lineEnds < 2) {
      partText += whole;
    } else {
      const std::size_t first = (k - 1) * perPart;
      const std::size_t last = std::min(first + perPart, bodyLines);
      partText += text.substr(lineStarts[first], lineStarts[last] - lineStarts[first]);
    }
    if (k < parts) partText += texts.continuedNext;
    partText += trailer;
    const auto size = static_cast<std::int64_t>(partText.size());

    namespace field = import::header_field;
    std::string block(storedHeader.substr(0, static_cast<std::size_t>(upload::kBlock)));
    block.resize(static_cast<std::size_t>(upload::kBlock), ' ');
    if (destination.recipient) {
      import::PutHeaderText(block, field::kStatus, *destination.recipient == "ALL" ? " " : "*");
      import::PutHeaderText(block, field::kTo, *destination.recipient);
    }
    upload::PutConference(block, destination.conference);
    import::PutHeaderText(
        block, field::kSubject,
        parts > 1 ? PartSubject(subject, static_cast<int>(k)) : std::string(subject));
    upload::PutSendingFields(block, now, import::MessageBlockCount(size));
    out += block;
    out += partText;
    out += upload::Padding(size);
  }
  return out;
}

// Whether the text names a file of the base directory and nothing else: a list name
// comes from a reply, which may have come from anywhere.
bool PlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 32 || u == 127;
  });
}

// The recipients of the carbon-copy list an addressee "@NAME" names; an error saying
// why when there are none.
Result<std::vector<CarbonCopy>> ListRecipients(const config::Settings& settings,
                                               std::string_view listName) {
  if (!PlainFileName(listName)) {
    return Error::Refused("its carbon-copy list \"" + platform::VisibleName(listName) +
                          "\" is not a file name");
  }
  const auto path = platform::FindFileNoCase(settings.BaseDir + std::string(listName));
  if (!path) return Error::Refused("its carbon-copy list " + std::string(listName) + " is missing");
  auto content = TALVO_TRY(platform::ReadWholeFile(*path));
  std::vector<CarbonCopy> recipients = CarbonCopyRecipients(platform::EditorFileLines(content));
  if (recipients.empty()) {
    return Error::Refused("its carbon-copy list " + std::string(listName) + " names nobody");
  }
  return recipients;
}

// The bytes of the archive's member of the name; nothing when the archive is missing,
// cannot be read or lacks it.
std::optional<std::string> PacketMember(const std::string& packet, const std::string& memberName,
                                        const std::string& scratchDir) {
  std::error_code error;
  const fs::path check =
      fs::path(scratchDir) / ("REPCHECK." + std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(check, error);
  const std::string dest = check.string() + "/";
  auto extracted =
      platform::ExtractArchive(packet, {memberName}, dest, platform::Existing::Replace);
  std::optional<std::string> bytes;
  if (extracted && extracted->extracted.size() == 1) {
    if (auto read = platform::ReadWholeFile(dest + extracted->extracted.front())) {
      bytes = std::move(*read);
    }
  }
  fs::remove_all(check, error);
  return bytes;
}

std::string ScratchDirOf(const config::Settings& settings) {
  return settings.WorkDir.empty() ? settings.ReplyDir : settings.WorkDir;
}

// The replies conference as it stands: its record and its replies in number order.
struct RepliesConference {
  ConfHdrRecord conference;
  std::vector<MainHdrRecord> replies;
};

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
    if (reply.CNUM != base::kRepliesConference) break;
    out.replies.push_back(reply);
    TALVO_TRY(main.MoveNext());
  }
  return std::optional<RepliesConference>(std::move(out));
}

bool IsReady(const MainHdrRecord& reply) {
  return reply.STATUS != status::kHeld && reply.STATUS != status::kDeleted;
}

// What the walk over the replies decided.
struct Plan {
  std::vector<MainHdrRecord> sent;      // written into the message file
  std::vector<MainHdrRecord> dropped;   // marked deleted
  std::vector<MainHdrRecord> held;      // held, in number order, the newly held among them
  std::vector<std::int32_t> newlyHeld;  // numbers of the replies held by this build, ascending
  std::vector<std::string> notes;       // why replies were held
  int messages = 0;
  int requestMessages = 0;  // among messages: those of the conference requests
};

// The message file grows through this, in large writes.
class MessageFileWriter {
 public:
  explicit MessageFileWriter(const std::string& path)
      : out_(path, std::ios::binary | std::ios::app) {}
  bool ok() const { return static_cast<bool>(out_); }
  void Add(std::string_view bytes) {
    added_ += static_cast<std::int64_t>(bytes.size());
    pending_ += bytes;
    if (pending_.size() >= kWriteChunk) Flush();
  }
  bool Close() {
    Flush();
    out_.close();
    return !out_.fail();
  }
  // Bytes added by this writer.
  std::int64_t Added() const { return added_; }

 private:
  void Flush() {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
  }
  std::ofstream out_;
  std::string pending_;
  std::int64_t added_ = 0;
};

// Writes the ready replies; fills the plan.
// The whole fields of each reply go into outgoing under the offset of every header block
// written for it (fileStart is the message file's length before the writer's first byte);
// with kludges, a field longer than a header block holds also starts the text.
Status WriteReplies(import::ImportContext& ctx, const std::vector<MainHdrRecord>& replies,
                    MessageFileWriter& writer, const core::LocalTime& now, Plan& plan,
                    std::int64_t fileStart, bool kludges,
                    std::map<std::int64_t, OutgoingFields>& outgoing) {
  base::WholeFieldsTable wholeFields(*ctx.base.tables);
  const PartTexts texts{ctx.GetString(kContinuedEntry), ctx.GetString(kContinuedNextEntry)};
  std::optional<base::ReplyStore> store;
  const std::string storePath = base::FilesOf(ctx.settings).replyStore;
  auto hold = [&plan](MainHdrRecord reply, const std::string& why) {
    plan.notes.push_back("Reply " + std::to_string(reply.MNUM) + " to " + Trim(reply.MTO) +
                         " is held: " + why + ".");
    reply.STATUS = status::kHeld;
    plan.held.push_back(reply);
    plan.newlyHeld.push_back(reply.MNUM);
  };
  for (const MainHdrRecord& reply : replies) {
    if (reply.STATUS == status::kHeld) {
      plan.held.push_back(reply);
      continue;
    }
    if (reply.STATUS == status::kDeleted) {
      plan.dropped.push_back(reply);
      continue;
    }
    if (!store) {
      auto opened = TALVO_TRY(base::OpenReplyStore(storePath, base::StoreAccess::Read));
      store = std::move(opened);
    }
    auto header = store->ReadHeader(reply.MPTR);
    auto text =
        header ? store->ReadText({reply.MPTR, reply.MLEN}) : Result<std::string>(header.error());
    if (!header || !text || header->size() < static_cast<std::size_t>(upload::kBlock)) {
      hold(reply, "its text cannot be read");
      continue;
    }
    auto parsed = import::ParseMessageHeader(*header);
    if (!parsed) {
      hold(reply, "its header cannot be read");
      continue;
    }
    const auto conference = static_cast<std::uint16_t>(import::HeaderConference(*parsed));
    // The header carries the board's number and the record the conference of the base: a
    // header numbered like the program's own leaves only for the board's conference kept
    // under the stored number.
    if (base::IsProgramConference(reply.EXPDATE) ||
        (base::IsProgramConference(conference) &&
         reply.EXPDATE != base::StoredConference(conference))) {
      hold(reply, "conference " + std::to_string(conference) + " is this program's own");
      continue;
    }
    const std::string to = Trim(parsed->to);
    auto whole = TALVO_TRY(wholeFields.Lookup(reply));
    const bool copies = !to.empty() && to.front() == '@';
    std::string kludged;
    if (kludges) {
      // A carbon copy's addressee is the recipient's, which fits its header block.
      kludged = UploadKludgeLines(whole.to, whole.subject, !copies);
      if (!kludged.empty()) kludged += *text;
    }
    const std::string& body = kludged.empty() ? *text : kludged;
    std::string bytes;
    if (copies) {
      auto recipients = ListRecipients(ctx.settings, Trim(std::string_view(to).substr(1)));
      if (!recipients) {
        hold(reply, recipients.error().message);
        continue;
      }
      for (const CarbonCopy& copy : *recipients) {
        bytes +=
            UploadMessages(*header, body, reply.MSUBJ, {copy.conference, copy.name}, texts, now);
      }
    } else {
      bytes = UploadMessages(*header, body, reply.MSUBJ, {conference, std::nullopt}, texts, now);
    }
    for (std::size_t at = 0; at < bytes.size();) {
      const std::string_view block = std::string_view(bytes).substr(at);
      const auto count = FieldNumber(block, import::header_field::kBlockCount);
      // A field is whole where the block holds its first characters: a part's subject
      // or a carbon copy's recipient is the block's own.
      OutgoingFields fields;
      const auto starts = [](const std::string& whole, std::string_view shortOne) {
        return Trim(std::string_view(whole).substr(0, std::min(whole.size(), kNameWidth))) ==
               Trim(shortOne);
      };
      if (starts(whole.to, import::HeaderFieldText(block, import::header_field::kTo))) {
        fields.to = whole.to;
      }
      if (starts(whole.subject, import::HeaderFieldText(block, import::header_field::kSubject))) {
        fields.subject = whole.subject;
      }
      fields.inReplyTo = whole.inReplyTo;
      outgoing[fileStart + writer.Added() + static_cast<std::int64_t>(at)] = std::move(fields);
      at += static_cast<std::size_t>(count) * static_cast<std::size_t>(upload::kBlock);
      ++plan.messages;
    }
    writer.Add(bytes);
    plan.sent.push_back(reply);
  }
  return Ok{};
}

// The base's state with where the upload stands.
base::BaseStateRecord WithUploadStep(base::BaseStateRecord state, UploadStep step,
                                     const Fingerprint& of) {
  state.UPLOADSTEP = static_cast<std::int16_t>(step);
  state.UPLOADSUM = static_cast<std::int32_t>(of.sum);
  state.UPLOADSIZE = static_cast<std::int32_t>(
      std::min<std::int64_t>(of.size, std::numeric_limits<std::int32_t>::max()));
  return state;
}

// Records where the upload stands, as the last change before the commit it belongs to.
// The state is read before the changes: reading it closes a cursor, and every close
// commits what is pending.
Status SetUploadStep(platform::TablesFile& tables, const base::BaseStateRecord& before,
                     UploadStep step, const Fingerprint& of) {
  TALVO_TRY(base::WriteBaseState(tables, WithUploadStep(before, step, of)));
  return tables.Checkpoint();
}

Result<base::BaseStateRecord> StateBefore(platform::TablesFile& tables) {
  return base::ReadBaseState(tables);
}

Fingerprint StepFingerprint(const base::BaseStateRecord& state) {
  return {static_cast<std::uint32_t>(state.UPLOADSUM), state.UPLOADSIZE};
}

bool SameFingerprint(const Fingerprint& a, const base::BaseStateRecord& state) {
  const Fingerprint b = StepFingerprint(state);
  return a.sum == b.sum &&
         std::min<std::int64_t>(a.size, std::numeric_limits<std::int32_t>::max()) == b.size;
}

// The replies of the build get STATUS "S", and the base records the build's message file,
// in one commit: from then on the packet decides where they are.
Status MarkSending(import::ImportContext& ctx, const std::vector<MainHdrRecord>& sent,
                   const Fingerprint& messageFile) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto state = TALVO_TRY(StateBefore(tables));
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  for (const MainHdrRecord& reply : sent) {
    TALVO_TRY(main.SeekEq({Key(base::kRepliesConference), platform::Value(reply.MNUM)}));
    if (main.Eof()) continue;
    auto record = TALVO_TRY(Read<MainHdrRecord>(main));
    record.STATUS = status::kSending;
    TALVO_TRY(main.Update(record.ToRecord()));
  }
  // The votes of the build are marked in the same commit as its replies.
  TALVO_TRY(MoveOwnVotes(tables, base::kOwnVoteReady, kOwnVoteSending));
  return SetUploadStep(tables, state, UploadStep::Building, messageFile);
}

// The replies of a build that did not reach the packet are ready again.
Status UnmarkSending(import::ImportContext& ctx) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto state = TALVO_TRY(StateBefore(tables));
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  TALVO_TRY(main.SeekEq({Key(base::kRepliesConference)}));
  while (!main.Eof()) {
    auto reply = TALVO_TRY(Read<MainHdrRecord>(main));
    if (reply.CNUM != base::kRepliesConference) break;
    if (reply.STATUS == status::kSending) {
      reply.STATUS = status::kReady;
      TALVO_TRY(main.Update(reply.ToRecord()));
    }
    TALVO_TRY(main.MoveNext());
  }
  TALVO_TRY(MoveOwnVotes(tables, kOwnVoteSending, base::kOwnVoteReady));
  return SetUploadStep(tables, state, UploadStep::None, {});
}

// The base after a verified packet, in one commit: the replies in it (STATUS "S") and
// those marked deleted go, the others are numbered 1 … n (the newly held ones held), the
// replies conference and the reply counter say so, and no build is under way any more.
Status CommitBuild(import::ImportContext& ctx, const std::vector<std::int32_t>& newlyHeld) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto state = TALVO_TRY(StateBefore(tables));
  auto conference = TALVO_TRY(ReadRepliesConference(tables));
  // The votes of the build have left with it, in the commit that ends the build.
  TALVO_TRY(MoveOwnVotes(tables, kOwnVoteSending, base::kOwnVoteSent));
  if (!conference) return SetUploadStep(tables, state, UploadStep::None, {});
  auto main = TALVO_TRY(base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex));
  // A reply's whole fields go and move with its record.
  base::WholeFieldsTable whole(tables);
  constexpr auto kReplies = static_cast<std::int16_t>(base::kRepliesConference);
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
  std::int32_t held = 0;
  for (const MainHdrRecord& reply : kept) {
    ++number;
    MainHdrRecord moved = reply;
    if (std::binary_search(newlyHeld.begin(), newlyHeld.end(), reply.MNUM)) {
      moved.STATUS = status::kHeld;
    }
    if (moved.STATUS == status::kHeld) ++held;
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

  ctx.base.master.CURRENTREPLY = static_cast<std::int16_t>(total);
  if (auto* entry = ctx.conferences.At(ctx.conferences.IndexOf(base::kRepliesConference))) {
    entry->TOTALMSGS = total;
    entry->NEW = total;
    entry->STATUS = import::NewMailFlag(total);
  }
  return Ok{};
}

// Whether the build goes on into an existing packet (true) or replaces it (false).
bool AskAppend(import::ImportContext& ctx, const UploadOptions& options) {
  if (ctx.run.HasOption("/EXPORT") || options.agreed) return true;
  for (;;) {
    const std::string answer = core::Ask(
        ctx.ui, core::BoxStyle::Question,
        ctx.GetString(kPacketExistsEntry) + std::string(kAppendQuestion), core::Echo::Yes);
    if (answer != "N") return true;
    if (core::Ask(ctx.ui, core::BoxStyle::Error, std::string(kOverwriteQuestion),
                  core::Echo::Yes) == "Y") {
      return false;
    }
  }
}

// How a list of lines is shown on the screen: in a box of this style, at most `shown` of
// them, and a last line "... and N more" + `more` for the rest.
struct LinesBox {
  core::BoxStyle style;
  std::size_t shown;
  std::string_view more;
  bool clearFirst = false;  // the screen behind the box is cleared first
};

// Shows lines as lines of the batch log, or in one box that waits for a key.
void ShowLines(import::ImportContext& ctx, const std::vector<std::string>& lines,
               const LinesBox& box) {
  if (ctx.run.BatchMode) {
    for (const std::string& line : lines) ctx.files.batchLog().WriteLine(line);
    return;
  }
  std::string text = "~";
  for (std::size_t i = 0; i < lines.size() && i < box.shown; ++i) text += lines[i] + "~";
  if (lines.size() > box.shown) {
    text += "... and " + std::to_string(lines.size() - box.shown) + " more" +
            std::string(box.more) + ".~";
  }
  if (box.clearFirst) ctx.ui.screen().ClearWindow();
  core::ShowMessage(ctx.ui, box.style, text, core::KeyWait::Yes);
}

void ShowNotes(import::ImportContext& ctx, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  ShowLines(ctx, notes, {core::BoxStyle::Question, 8, " held"});
}

std::string Plural(int count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Tells the user what the build did: the packet, what it holds and what stayed behind;
// one box, or lines of the batch log. A build the user declined, or one that failed and
// said why, adds nothing.
void ShowOutcome(import::ImportContext& ctx, const BuildReport& report) {
  std::vector<std::string> lines;
  if (report.result == BuildResult::Built) {
    std::string holds = Plural(report.replies, "reply", "replies");
    const int replyMessages = report.messages - report.requestMessages - report.votes;
    if (replyMessages != report.replies) {
      holds += " (" + Plural(replyMessages, "message", "messages") + ")";
    }
    const std::string requests =
        report.requestsTo.empty()
            ? std::string("the conference requests")
            : Plural(report.requestMessages, "conference request", "conference requests") + " to " +
                  platform::VisibleName(report.requestsTo);
    if (report.requests) holds += report.replies > 0 ? " and " + requests : "";
    if (report.replies == 0 && report.requests) holds = requests;
    if (report.votes > 0) {
      const std::string votes = Plural(report.votes, "vote", "votes");
      holds = report.replies == 0 && !report.requests ? votes : holds + " and " + votes;
    }
    const fs::path packet(report.packet);
    lines.push_back("The upload packet " + platform::VisibleName(packet.filename().string()) +
                    " holds " + holds + ".");
    lines.push_back("It is in " + platform::VisibleName(packet.parent_path().string()) + "/.");
  } else if (report.result == BuildResult::NothingToSend) {
    if (ctx.run.Exiting && !ctx.run.BatchMode && report.notes.empty()) return;
    lines.push_back(report.held > 0         ? "No upload packet was built: every reply is held."
                    : !report.notes.empty() ? "Nothing was sent."
                                            : "Nothing was sent: no reply is ready and no "
                                              "conference request is waiting.");
  } else {
    return;
  }
  if (report.held > 0) {
    lines.push_back(Plural(report.held, "reply stays", "replies stay") +
                    " in the replies conference, held.");
  }
  lines.insert(lines.end(), report.notes.begin(), report.notes.end());
  ShowLines(ctx, lines, {core::BoxStyle::Notice, 10, "", true});
}

}  // namespace

UploadFiles UploadFilesOf(const config::Settings& settings) {
  const std::string board = Trim(settings.BoardName);
  return {settings.ReplyDir + board + ".MSG", settings.ReplyDir + board + ".REP",
          settings.ReplyDir + Trim(settings.BoardPrefix) + "01.MSG",
          settings.ReplyDir + board + ".RPN", settings.ReplyDir + board + ".MS~"};
}

Fingerprint FingerprintOf(std::string_view bytes) {
  std::uint32_t sum = 2166136261U;
  for (const char c : bytes) {
    sum ^= static_cast<unsigned char>(c);
    sum *= 16777619U;
  }
  return {sum, static_cast<std::int64_t>(bytes.size())};
}

Result<std::vector<std::string>> FinishLeftUpload(import::ImportContext& ctx) {
  std::vector<std::string> notes;
  const config::Settings& settings = ctx.settings;
  const UploadFiles files = UploadFilesOf(settings);
  platform::TablesFile& tables = *ctx.base.tables;
  RemoveFile(files.packing);
  RemoveFile(files.writing);
  auto state = TALVO_TRY(base::ReadBaseState(tables));
  const auto packet = platform::FindFileNoCase(files.packet);
  const std::string packetName =
      packet ? platform::VisibleName(fs::path(*packet).filename().string()) : "";
  const std::string member = fs::path(files.messageFile).filename().string();
  const auto step = static_cast<UploadStep>(state.UPLOADSTEP);

  // The message file a build left once the packet held it stays as the copy of the
  // packet's. Returns false when the packet does not hold it.
  auto keepAsLastSent = [&](const std::string& left) {
    const auto bytes = platform::ReadWholeFile(left);
    const auto packed = packet ? PacketMember(*packet, member, ScratchDirOf(settings))
                               : std::optional<std::string>{};
    if (!bytes || !packed || *bytes != *packed) return false;
    RemoveFile(files.lastSent);
    (void)platform::RenameFile(left, files.lastSent);
    return true;
  };

  if (step == UploadStep::Building) {
    const auto packed = packet ? PacketMember(*packet, member, ScratchDirOf(settings))
                               : std::optional<std::string>{};
    if (packed && SameFingerprint(FingerprintOf(*packed), state)) {
      TALVO_TRY(CommitBuild(ctx, {}));
      if (const auto left = platform::FindFileNoCase(files.messageFile)) {
        if (!keepAsLastSent(*left)) RemoveFile(*left);
      }
      if (auto remaining = ReadRepliesConference(tables); remaining && *remaining) {
        const bool anyLeft =
            std::any_of((*remaining)->replies.begin(), (*remaining)->replies.end(),
                        [](const MainHdrRecord& r) { return r.STATUS != status::kDeleted; });
        if (!anyLeft) RemoveFile(base::FilesOf(settings).replyStore);
      }
      notes.push_back("The upload packet " + packetName +
                      " that an earlier run was building is finished: its replies have left "
                      "the replies conference.");
    } else {
      TALVO_TRY(UnmarkSending(ctx));
      RemoveFile(files.messageFile);
      notes.push_back(
          "An earlier run stopped while it built the upload packet: its replies are ready "
          "again in the replies conference" +
          std::string(packet ? ", and " + packetName + " is as it was." : "."));
    }
    return notes;
  }
  if (step == UploadStep::TakenBack) {
    if (packet) {
      const auto bytes = platform::ReadWholeFile(*packet);
      if (bytes && SameFingerprint(FingerprintOf(*bytes), state)) {
        RemoveFile(*packet);
        notes.push_back("The upload packet " + packetName +
                        " that an earlier run took back into the replies conference is "
                        "deleted.");
      }
    }
    RemoveFile(files.messageFile);
    TALVO_TRY(SetUploadStep(tables, state, UploadStep::None, {}));
    return notes;
  }
  // Nothing recorded: a message file the packet holds is the copy of the packet's (a
  // build or a take-back stopped before it was tidied away). Any other was not written by
  // a build of this base, which writes under another name until its replies are marked:
  // it came from elsewhere, and its replies are loaded into the replies conference, whole
  // or not at all.
  const auto left = platform::FindFileNoCase(files.messageFile);
  if (!left || keepAsLastSent(*left)) return notes;
  import::ImportOptions whole;
  whole.beforeCommit = [](platform::TablesFile&) -> Status { return Ok{}; };
  auto loaded = TALVO_TRY(LoadReplies(ctx, whole));
  RemoveFile(*left);
  notes.push_back("The upload message file " +
                  platform::VisibleName(fs::path(*left).filename().string()) +
                  ", which no packet holds, was loaded into the replies conference: " +
                  Plural(static_cast<int>(loaded.written), "reply", "replies") + ".");
  return notes;
}

std::vector<CarbonCopy> CarbonCopyRecipients(const std::vector<std::string>& lines) {
  // The conference stands in columns 25 to 34, after the name, as the contact lists are
  // written; a number that starts in column 25 belongs to it, not to the name.
  constexpr std::size_t kConferenceFrom = kNameWidth - 1;
  constexpr std::size_t kConferenceWidth = 10;
  std::vector<CarbonCopy> out;
  for (const std::string& raw : lines) {
    std::string line = raw;
    std::erase(line, '\r');
    line = core::Upper(core::TrimLeft(line));
    CarbonCopy copy;
    std::string_view name = std::string_view(line).substr(0, std::min(line.size(), kNameWidth));
    std::string_view field = line.size() > kConferenceFrom
                                 ? std::string_view(line).substr(kConferenceFrom, kConferenceWidth)
                                 : std::string_view{};
    // A name that runs into column 25 keeps its last word.
    const bool nameRunsOn =
        !field.empty() && field.front() != ' ' && line[kConferenceFrom - 1] != ' ';
    auto from = field.begin();
    if (nameRunsOn) from = std::find(field.begin(), field.end(), ' ');
    const auto digit = std::find_if(
        from, field.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (digit != field.end()) {
      unsigned value = 0;
      const char* first = field.data() + (digit - field.begin());
      const auto [end, error] = std::from_chars(first, field.data() + field.size(), value);
      (void)end;
      if (error == std::errc() && value <= std::numeric_limits<std::uint16_t>::max()) {
        copy.conference = static_cast<std::uint16_t>(value);
      }
      if (digit == field.begin()) name = name.substr(0, kConferenceFrom);
    }
    copy.name = Trim(name);
    if (copy.name.empty()) continue;
    out.push_back(copy);
  }
  return out;
}

int EffectiveSplit(std::int32_t requested) {
  if (requested <= 0) return 0;
  return std::max<std::int32_t>(requested, kSmallestSplit);
}

std::string PartSubject(std::string_view subject, int part) {
  const std::string number = core::TwoDigits(part);
  const std::size_t room = kNameWidth - 2 - std::min(number.size(), kNameWidth - 2);
  return core::PadOrCut(Trim(subject.substr(0, std::min(subject.size(), room))) + " #" + number,
                        kNameWidth);
}

namespace {

// One build of the upload packet, in the order a kill must find it: the message file is
// written under a temporary name, the replies are marked as being sent, the packet is
// packed under a temporary name and checked, then given its name, and the build is
// committed. Each step returns false when the build ends there; the report says how.
class UploadBuild {
 public:
  UploadBuild(import::ImportContext& ctx, const UploadOptions& options)
      : ctx_(ctx),
        options_(options),
        settings_(ctx.settings),
        files_(UploadFilesOf(ctx.settings)),
        // The votes' sections beside the message file; appending takes the old packet's back.
        votingFile_(ctx.settings.ReplyDir + std::string(kUploadVotingName)),
        // So are the whole fields' sections, when the board reads them.
        headersFile_(ctx.settings.ReplyDir + std::string(kUploadHeadersName)) {}

  BuildReport Run() {
    if (!ctx_.base.IsOpen() || Trim(settings_.BoardName).empty()) return report_;
    ctx_.base.replyStore.reset();
    ctx_.base.mainHdr.reset();
    if (!GatherWork() || !Agreed() || !StartMessageFile() || !WriteMessageFile()) return report_;
    report_.notes.insert(report_.notes.end(), plan_.notes.begin(), plan_.notes.end());
    report_.held = static_cast<int>(plan_.held.size());
    if (plan_.messages == 0) {
      KeepOnlyHolds();
      return report_;
    }
    Reached(UploadPoint::MessageFileWritten);
    const auto written = platform::ReadWholeFile(files_.writing);
    if (!written) {
      Fail("The upload message file cannot be read back.");
    } else if (WriteHeaderSections(*written) && MarkSent(*written) && Pack(*written)) {
      Commit();
    }
    return report_;
  }

 private:
  void Reached(UploadPoint point) const {
    if (options_.atPoint) options_.atPoint(point);
  }

  // Ends the build before anything was written.
  bool Failed(const std::string& text) {
    Tell(ctx_, text);
    report_.result = BuildResult::Failed;
    return false;
  }

  // Ends the build after the message file was begun: everything of it goes.
  bool Fail(const std::string& why) {
    RemoveFile(files_.messageFile);
    RemoveFile(files_.writing);
    RemoveFile(votingFile_);
    RemoveFile(headersFile_);
    RemoveFile(files_.packing);
    Tell(ctx_, why + " Every reply is still in the replies conference.");
    report_.result = BuildResult::Failed;
    return false;
  }

  // From the marking of the replies until the packet has its name a failure puts the
  // replies back to ready.
  bool Undo(const std::string& why) {
    if (Status unmarked = UnmarkSending(ctx_); !unmarked) {
      Tell(ctx_, why + " The replies conference could not be updated (" + unmarked.error().message +
                     "); the next build finishes it.");
      report_.result = BuildResult::Failed;
      return false;
    }
    return Fail(why);
  }

  // Settles what an earlier run left and reads what is waiting: false when nothing is
  // (the report is empty) or it cannot be read.
  bool GatherWork() {
    auto left = FinishLeftUpload(ctx_);
    if (!left) {
      return Failed("What an earlier run left of the upload packet could not be settled (" +
                    left.error().message + "); no packet was built.");
    }
    report_.notes = std::move(*left);

    platform::TablesFile& tables = *ctx_.base.tables;
    auto conference = ReadRepliesConference(tables);
    if (!conference) return Failed("The replies cannot be read: " + conference.error().message);
    if (!*conference) return false;
    before_ = std::move(**conference);
    requests_ = ConfigRequestPath(settings_);
    const auto ready = std::count_if(before_.replies.begin(), before_.replies.end(), IsReady);
    auto votesReady = HasReadyVotes(tables);
    if (!votesReady) return Failed("The votes cannot be read: " + votesReady.error().message);
    return ready > 0 || requests_ || *votesReady;
  }

  bool Agreed() {
    if (ctx_.run.HasOption("/EXPORT") || options_.agreed) return true;
    const int question =
        before_.replies.size() < 2 && requests_ ? kSendRequestsEntry : kSendRepliesEntry;
    if (core::Ask(ctx_.ui, core::BoxStyle::Question, ctx_.GetString(question), core::Echo::Yes) ==
        "Y") {
      return true;
    }
    report_.result = BuildResult::Declined;
    return false;
  }

  // Clears what an earlier build left and, when the user adds to the packet that is there,
  // takes its message file back under the temporary name.
  bool StartMessageFile() {
    const auto packet = platform::FindFileNoCase(files_.packet);
    append_ = packet && AskAppend(ctx_, options_);
    // The message file is written under another name until its replies are marked: a
    // BoardName.MSG found at a later start is then never one of a build left half-way.
    RemoveFile(files_.messageFile);
    RemoveFile(files_.writing);
    RemoveFile(votingFile_);
    RemoveFile(headersFile_);
    packetPath_ = packet.value_or(files_.packet);
    if (!append_) return true;
    const auto unpacked = UnpackUploadPacket(ctx_, *packet)
                              ? platform::FindFileNoCase(files_.messageFile)
                              : std::optional<std::string>{};
    if (unpacked && platform::RenameFile(*unpacked, files_.writing)) return true;
    RemoveFile(files_.messageFile);
    RemoveFile(files_.writing);
    return Failed("The upload packet " +
                  platform::VisibleName(fs::path(*packet).filename().string()) +
                  " could not be unpacked to add to it. Every reply is still in the replies "
                  "conference.");
  }

  // The conference requests, the replies and the votes, in that order.
  bool WriteMessageFile() {
    now_ = ctx_.clock.Now().value_or(core::LocalTime{});
    platform::TablesFile& tables = *ctx_.base.tables;
    auto boardHeaders = import::KeptBoardHeaders(tables);
    if (!boardHeaders) return Fail("The base's state cannot be read.");
    headersDat_ = boardHeaders->headersDat;
    std::error_code error;
    const auto size = fs::exists(files_.writing, error) ? fs::file_size(files_.writing, error) : 0;
    MessageFileWriter writer(files_.writing);
    if (!writer.ok()) return Fail("The upload message file cannot be written.");
    if (size == 0) writer.Add(import::PacketHeaderBlock(Trim(settings_.BoardName)));
    fileStart_ = static_cast<std::int64_t>(size);
    if (requests_ && !WriteRequests(writer)) return false;
    // HEADERS.DAT carries the whole fields when the board sends one; else the kludge
    // lines do, when the board sends those.
    const bool kludges = boardHeaders->kludges && !boardHeaders->headersDat;
    if (Status written = WriteReplies(ctx_, before_.replies, writer, now_, plan_, fileStart_,
                                      kludges, outgoing_);
        !written) {
      writer.Close();
      return Fail("The replies cannot be read: " + written.error().message + ".");
    }
    if (!WriteVotes(writer, static_cast<std::int64_t>(size))) return false;
    if (!writer.Close()) return Fail("The upload message file could not be written.");
    return true;
  }

  bool WriteRequests(MessageFileWriter& writer) {
    platform::TablesFile& tables = *ctx_.base.tables;
    auto content = platform::ReadWholeFile(*requests_);
    if (!content) return Fail("The conference requests cannot be read.");
    auto control = import::KeptBoardControl(tables);
    if (!control) return Fail("The base's state cannot be read.");
    if (control->TakesRequests()) {
      // The board said in its DOOR.ID which name takes which commands: a message each.
      ControlMessages sent =
          BuildControlMessages(*content, *control, now_, ctx_.base.master.USERNAME);
      writer.Add(sent.bytes);
      plan_.messages += sent.messages;
      plan_.requestMessages = sent.messages;
      plan_.notes.insert(plan_.notes.end(), sent.notes.begin(), sent.notes.end());
      report_.requestsTo = control->name;
      return true;
    }
    auto target = ConfigMessageConference(tables);
    if (!target) return Fail("The replies cannot be read.");
    writer.Add(ConfigMessage(*content, *target, now_, ctx_.base.master.USERNAME));
    ++plan_.messages;
    plan_.requestMessages = 1;
    return true;
  }

  // The votes come last: each block's offset names its section in VOTING.DAT.
  bool WriteVotes(MessageFileWriter& writer, std::int64_t size) {
    auto votes = BuildVoteUpload(*ctx_.base.tables, size + writer.Added(), now_, LocalZoneMinutes(),
                                 ctx_.base.master.USERNAME, settings_.BoardName);
    if (!votes) {
      writer.Close();
      return Fail("The votes cannot be read: " + votes.error().message + ".");
    }
    if (votes->votes == 0) return true;
    writer.Add(votes->blocks);
    plan_.messages += votes->votes;
    report_.votes = votes->votes;
    const std::string onDisk = platform::FindFileNoCase(votingFile_).value_or(votingFile_);
    std::ofstream sections(onDisk, std::ios::binary | std::ios::app);
    sections << votes->sections;
    sections.close();
    if (sections) return true;
    writer.Close();
    return Fail("The votes could not be written.");
  }

  // Every ready reply was held: there is nothing to pack, and a packet that is there stays
  // as it was. The holds are kept, so that the user sees them in the replies conference.
  void KeepOnlyHolds() {
    RemoveFile(files_.writing);
    // Requests that no message could carry never will: the notes said why.
    if (requests_) RemoveFile(*requests_);
    if (Status committed = CommitBuild(ctx_, plan_.newlyHeld); !committed) {
      Tell(ctx_, "The replies conference could not be updated: " + committed.error().message);
      report_.result = BuildResult::Failed;
    }
  }

  bool WriteHeaderSections(const std::string& written) {
    const auto old = platform::FindFileNoCase(headersFile_);
    if (!headersDat_ && !old) return true;
    // A board that reads HEADERS.DAT refuses a message without a section: the sections of
    // an old packet appended to stay, and an old packet without any gets them now.
    const std::string sections = UploadHeaderSections(
        written, old ? fileStart_ : 0, outgoing_, Trim(ctx_.base.master.USERNAME),
        WhenWrittenWithZone(now_, LocalZoneMinutes()));
    std::ofstream out(old.value_or(headersFile_), std::ios::binary | std::ios::app);
    out << sections;
    out.close();
    if (out) return true;
    return Fail("The whole fields of the replies could not be written.");
  }

  bool MarkSent(const std::string& written) {
    if (Status marked = MarkSending(ctx_, plan_.sent, FingerprintOf(written)); !marked) {
      return Fail("The replies conference could not be updated: " + marked.error().message + ".");
    }
    Reached(UploadPoint::RepliesMarked);
    return true;
  }

  // Packing, under a temporary name: the packet keeps its old content until the new one
  // is known to be whole.
  bool Pack(const std::string& written) {
    const std::string& messageFile = files_.messageFile;
    if (!platform::RenameFile(files_.writing, messageFile)) {
      return Undo("The upload message file could not be given its name.");
    }
    RemoveFile(files_.packing);
    if (append_) {
      std::error_code error;
      fs::copy_file(packetPath_, files_.packing, fs::copy_options::overwrite_existing, error);
      if (error) return Undo("The upload packet could not be copied to add to it.");
    }
    const import::Unarchiver archiver = import::PrepareUnarchiver(settings_.ArchiveCommand);
    const auto packingWord = import::ScriptWord(files_.packing);
    const auto messageWord = import::ScriptWord(messageFile);
    const auto votingOnDisk = platform::FindFileNoCase(votingFile_);
    const auto headersOnDisk = platform::FindFileNoCase(headersFile_);
    std::string votingWord;
    for (const auto& beside : {votingOnDisk, headersOnDisk}) {
      if (!beside) continue;
      auto word = import::ScriptWord(*beside);
      if (!word) return Undo("The reply directory cannot be named in a command.");
      votingWord += " " + *word;
    }
    if (!packingWord || !messageWord) {
      return Undo("The reply directory cannot be named in a command.");
    }
    ctx_.ui.screen().ClearWindow();
    (void)import::RunCommandScript(
        ctx_,
        {"@ECHO OFF", archiver.command + " " + *packingWord + " " + *messageWord + votingWord,
         "EXIT"},
        archiver.mode);
    const auto packed = PacketMember(files_.packing, fs::path(messageFile).filename().string(),
                                     ScratchDirOf(settings_));
    if (!packed || *packed != written) {
      return Undo("Packing the replies failed: the upload packet does not hold them.");
    }
    if (!PackedAsWritten(votingOnDisk, kUploadVotingName)) {
      return Undo("Packing the votes failed: the upload packet does not hold them.");
    }
    if (!PackedAsWritten(headersOnDisk, kUploadHeadersName)) {
      return Undo("Packing the whole fields failed: the upload packet does not hold them.");
    }
    Reached(UploadPoint::PacketPacked);
    std::error_code error;
    fs::rename(files_.packing, packetPath_, error);
    if (error) return Undo("The upload packet could not be given its name.");
    Reached(UploadPoint::PacketInPlace);
    return true;
  }

  // Whether a file written beside the message file is in the packet as it was written.
  bool PackedAsWritten(const std::optional<std::string>& onDisk, std::string_view member) const {
    if (!onDisk) return true;
    const auto sections = platform::ReadWholeFile(*onDisk);
    const auto packed = PacketMember(files_.packing, std::string(member), ScratchDirOf(settings_));
    return sections && packed && *packed == *sections;
  }

  // The requests are in the packet now; from here on the packet decides.
  void Commit() {
    if (requests_) RemoveFile(*requests_);
    RemoveFile(votingFile_);
    RemoveFile(headersFile_);
    RemoveFile(files_.lastSent);
    (void)platform::RenameFile(files_.messageFile, files_.lastSent);
    if (Status committed = CommitBuild(ctx_, plan_.newlyHeld); !committed) {
      const std::string why = committed.error().message;
      Tell(ctx_, "The upload packet was built, but the replies conference could not be updated (" +
                     why + "); the next build finishes it.");
      report_.result = BuildResult::Failed;
      return;
    }
    Reached(UploadPoint::BuildCommitted);
    if (plan_.held.empty()) RemoveFile(base::FilesOf(settings_).replyStore);

    report_.result = BuildResult::Built;
    report_.packet = packetPath_;
    report_.replies = static_cast<int>(plan_.sent.size());
    report_.messages = plan_.messages;
    report_.requests = plan_.requestMessages > 0;
    report_.requestMessages = plan_.requestMessages;
  }

  import::ImportContext& ctx_;
  const UploadOptions& options_;
  const config::Settings& settings_;
  const UploadFiles files_;
  const std::string votingFile_;
  const std::string headersFile_;
  core::LocalTime now_{};
  BuildReport report_;
  RepliesConference before_;
  std::optional<std::string> requests_;
  bool append_ = false;
  bool headersDat_ = false;
  std::string packetPath_;
  std::int64_t fileStart_ = 0;
  // Offsets of header blocks written by this build, with their whole fields.
  std::map<std::int64_t, OutgoingFields> outgoing_;
  Plan plan_;
};

BuildReport Build(import::ImportContext& ctx, const UploadOptions& options) {
  return UploadBuild(ctx, options).Run();
}

}  // namespace

Result<bool> UploadWaiting(import::ImportContext& ctx) {
  if (!ctx.base.IsOpen() || Trim(ctx.settings.BoardName).empty()) return false;
  if (ConfigRequestPath(ctx.settings)) return true;
  platform::TablesFile& tables = *ctx.base.tables;
  auto conference = ReadRepliesConference(tables);
  if (!conference) return conference.error();
  if (*conference &&
      std::any_of((*conference)->replies.begin(), (*conference)->replies.end(), IsReady)) {
    return true;
  }
  return HasReadyVotes(tables);
}

BuildReport BuildReplyPacket(import::ImportContext& ctx, const UploadOptions& options) {
  const BuildReport report = Build(ctx, options);
  ShowOutcome(ctx, report);
  return report;
}

std::vector<std::string> SentPacketHistory(const std::string& replyDir, std::string_view prefix) {
  std::vector<std::pair<unsigned long long, std::string>> numbered;
  for (const std::string& name : platform::ListFiles(replyDir + std::string(prefix) + "*.REP")) {
    if (name.size() <= prefix.size() + 4) continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        digits.size() > 9) {
      continue;
    }
    if (!platform::SameNameNoCase(name.substr(0, prefix.size()), prefix)) continue;
    numbered.emplace_back(std::stoull(std::string(digits)), name);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> out;
  out.reserve(numbered.size());
  for (auto& [number, name] : numbered) out.push_back(std::move(name));
  return out;
}

namespace {

unsigned long long HistoryNumber(const std::string& name, std::size_t prefixSize) {
  return std::stoull(name.substr(prefixSize, name.size() - prefixSize - 4));
}

// The packet that went out joins the history as 01; the others move up by one, and
// those beyond the keep count go.
void KeepAsHistory(import::ImportContext& ctx, const std::string& packet) {
  const std::string& dir = ctx.settings.ReplyDir;
  const std::string prefix = Trim(ctx.settings.BoardPrefix);
  (void)platform::RenameFile(packet, dir + prefix + "00.REP");
  const std::vector<std::string> history = SentPacketHistory(dir, prefix);
  if (history.empty() || HistoryNumber(history.front(), prefix.size()) != 0) return;
  if (history.size() == 1) {
    (void)platform::RenameFile(dir + history.front(), dir + prefix + "01.REP");
    return;
  }
  const auto count = static_cast<int>(history.size());
  auto spare = [&](int n) { return dir + prefix + core::TwoDigits(n) + ".REX"; };
  for (int n = count; n >= 1; --n) {
    if (platform::FileExists(spare(n))) continue;
    (void)platform::RenameFile(dir + history[static_cast<std::size_t>(n - 1)], spare(n));
  }
  const int keep = ctx.settings.PacketBackups;
  for (int n = count; n >= 1; --n) {
    if (!platform::FileExists(spare(n))) continue;
    if (keep > 0 && keep < n) {
      RemoveFile(spare(n));
    } else {
      (void)platform::RenameFile(spare(n), dir + prefix + core::TwoDigits(n) + ".REP");
    }
  }
}

// The packet's replies back into the replies conference, ready to go again, in one commit
// with the packet's fingerprint; then the packet goes.
void TakeBack(import::ImportContext& ctx, const std::string& packet, const UploadOptions& options) {
  const UploadFiles files = UploadFilesOf(ctx.settings);
  const std::string name = platform::VisibleName(fs::path(packet).filename().string());
  const auto bytes = platform::ReadWholeFile(packet);
  if (!bytes || !UnpackUploadPacket(ctx, packet) || !platform::FindFileNoCase(files.messageFile)) {
    RemoveFile(files.messageFile);
    Tell(ctx, "The upload packet " + name + " could not be unpacked; it stays.");
    return;
  }
  if (options.atPoint) options.atPoint(UploadPoint::PacketUnpacked);
  ctx.base.replyStore.reset();
  ctx.base.mainHdr.reset();
  const Fingerprint fingerprint = FingerprintOf(*bytes);
  // Read before the load: reading it inside would commit the loaded replies on their own.
  auto state = StateBefore(*ctx.base.tables);
  if (!state) {
    RemoveFile(files.messageFile);
    Tell(ctx, "The replies conference cannot be read (" + state.error().message +
                  "); the packet stays.");
    return;
  }
  import::ImportOptions load;
  // The packet's votes are ready to go again in the same commit as its replies: their
  // cursor stays open until the state's write commits them all.
  const std::string votingFile = ctx.settings.ReplyDir + std::string(kUploadVotingName);
  std::optional<platform::TableCursor> votesBack;
  load.beforeCommit = [&](platform::TablesFile& tables) -> Status {
    auto back = TALVO_TRY(VotesReadyAgain(tables, votingFile));
    votesBack = std::move(back);
    return base::WriteBaseState(tables, WithUploadStep(*state, UploadStep::TakenBack, fingerprint));
  };
  auto loaded = LoadReplies(ctx, load);
  votesBack.reset();
  RemoveFile(votingFile);
  RemoveFile(ctx.settings.ReplyDir + std::string(kUploadHeadersName));
  if (!loaded) {
    RemoveFile(files.messageFile);
    Tell(ctx, "The replies of the upload packet " + name + " could not be loaded back (" +
                  loaded.error().message + "); the packet stays.");
    return;
  }
  if (options.atPoint) options.atPoint(UploadPoint::RepliesTakenBack);
  RemoveFile(packet);
  RemoveFile(files.messageFile);
  if (options.atPoint) options.atPoint(UploadPoint::PacketDeleted);
  auto after = StateBefore(*ctx.base.tables);
  if (Status cleared = after ? SetUploadStep(*ctx.base.tables, *after, UploadStep::None, {})
                             : Status(after.error());
      !cleared) {
    Tell(ctx, "The replies conference could not be updated: " + cleared.error().message);
  }
}

}  // namespace

void RotateSentPackets(import::ImportContext& ctx, const UploadOptions& options) {
  const config::Settings& settings = ctx.settings;
  if (Trim(settings.BoardName).empty() || !ctx.base.IsOpen()) return;
  auto left = FinishLeftUpload(ctx);
  if (!left) {
    Tell(ctx, "What an earlier run left of the upload packet could not be settled (" +
                  left.error().message + ").");
    return;
  }
  ShowNotes(ctx, *left);
  if (ctx.run.BatchMode) return;
  const auto packet = platform::FindFileNoCase(UploadFilesOf(settings).packet);
  if (!packet) return;
  const bool history = core::TestOption(config::kPacketHistory, settings.Options) &&
                       !Trim(settings.BoardPrefix).empty();
  const std::string name = platform::VisibleName(fs::path(*packet).filename().string());
  const std::string question = "~Was the upload packet " + name + " sent to the board?~~" +
                               (history ? " Y  Yes: it is kept as " + Trim(settings.BoardPrefix) +
                                              "01.REP, the newest~" + "    of the packets sent.~"
                                        : std::string(" Y  Yes: it stays as it is.~")) +
                               " N  No: its replies come back to the replies conference, to be~"
                               "    sent again, and the packet is deleted.~"
                               " Esc  Neither: the question comes again at the next start.~~"
                               "Sent to the board? (Y/N):  2";
  std::string answer;
  do {
    answer = core::Ask(ctx.ui, core::BoxStyle::Question, question, core::Echo::Yes);
  } while (answer != "Y" && answer != "N" && answer != platform::key::Esc);
  if (answer == "N") {
    TakeBack(ctx, *packet, options);
  } else if (answer == "Y" && history) {
    KeepAsHistory(ctx, *packet);
  }
}

}  // namespace talvo::packets
