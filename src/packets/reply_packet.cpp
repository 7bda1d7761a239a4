// Building the upload packet and dealing with it at the next start. The base changes
// only after the packet is verified, so every failure on the way (an archiver that does
// not run, a disk that fills, a packet that lacks the message file) leaves every reply
// where it was.
#include "packets/reply_packet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/schema.h"
#include "base/table_access.h"
#include "base/text_store.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/conferences.h"
#include "import/import_packet.h"
#include "import/qwk_format.h"
#include "import/unpack.h"
#include "packets/config_message.h"
#include "packets/upload_header.h"
#include "platform/archive.h"
#include "platform/command_interpreter.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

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

// What a file was like, to tell whether the archiver changed it. An archiver may keep
// the packet's date (pkzip -k) and a new packet may be as long as the old one, so the
// file's identity and its status-change time count as well: writing or replacing the
// file changes them.
struct FileState {
  bool exists = false;
  std::uintmax_t size = 0;
  std::uintmax_t inode = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState state;
  const auto found = platform::FindFileNoCase(path);
  struct stat info {};
  if (!found || ::stat(found->c_str(), &info) != 0) return state;
  state.exists = true;
  state.size = static_cast<std::uintmax_t>(info.st_size);
  state.inode = static_cast<std::uintmax_t>(info.st_ino);
  state.modified = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  state.changed = std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
  return state;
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
std::int32_t FieldNumber(std::string_view block, std::size_t at, std::size_t width) {
  return import::TextFieldNumber(block.substr(at, width));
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

  const int split =
      EffectiveSplit(FieldNumber(storedHeader, upload::kNumber, upload::kNumberWidth));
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

    std::string block(storedHeader.substr(0, static_cast<std::size_t>(upload::kBlock)));
    block.resize(static_cast<std::size_t>(upload::kBlock), ' ');
    if (destination.recipient) {
      block[upload::kStatus] = *destination.recipient == "ALL" ? ' ' : '*';
      upload::Put(block, upload::kTo, *destination.recipient, upload::kNameWidth);
    }
    upload::PutConference(block, destination.conference);
    upload::PutDateTime(block, now);
    upload::Put(block, upload::kSubject,
                parts > 1 ? PartSubject(subject, static_cast<int>(k)) : std::string(subject),
                upload::kNameWidth);
    upload::Put(block, upload::kPassword, "", upload::kPasswordWidth);
    upload::PutNumber(block, upload::kBlockCount, import::MessageBlockCount(size),
                      upload::kBlockCountWidth);
    block[upload::kActiveFlag] = upload::kActive;
    block.replace(upload::kTail, 3, 3, '\0');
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
  auto content = platform::ReadWholeFile(*path);
  if (!content) return content.error();
  std::vector<CarbonCopy> recipients = CarbonCopyRecipients(platform::EditorFileLines(*content));
  if (recipients.empty()) {
    return Error::Refused("its carbon-copy list " + std::string(listName) + " names nobody");
  }
  return recipients;
}

// Whether the archive holds a member of the name whose bytes are those of the file.
bool PacketHolds(const std::string& packet, const std::string& memberName, const std::string& file,
                 const std::string& scratchDir) {
  std::error_code error;
  const fs::path check =
      fs::path(scratchDir) / ("REPCHECK." + std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(check, error);
  const std::string dest = check.string() + "/";
  auto extracted =
      platform::ExtractArchive(packet, {memberName}, dest, platform::Existing::Replace);
  bool same = false;
  if (extracted && extracted->extracted.size() == 1) {
    const auto a = platform::ReadWholeFile(dest + extracted->extracted.front());
    const auto b = platform::ReadWholeFile(file);
    same = a && b && *a == *b;
  }
  fs::remove_all(check, error);
  return same;
}

// The replies conference as it stands: its record and its replies in number order.
struct RepliesConference {
  ConfHdrRecord conference;
  std::vector<MainHdrRecord> replies;
};

Result<std::optional<RepliesConference>> ReadRepliesConference(platform::TablesFile& tables) {
  auto conf = base::table_access::Cursor(tables, base::kConfHdr, base::kConfIndex);
  if (!conf) return conf.error();
  TALVO_TRY(conf->SeekEq({Key(base::kRepliesConference)}));
  if (conf->Eof()) return std::optional<RepliesConference>{};
  auto record = Read<ConfHdrRecord>(*conf);
  if (!record) return record.error();
  RepliesConference out{*record, {}};
  auto main = base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex);
  if (!main) return main.error();
  TALVO_TRY(main->SeekEq({Key(base::kRepliesConference)}));
  while (!main->Eof()) {
    auto reply = Read<MainHdrRecord>(*main);
    if (!reply) return reply.error();
    if (reply->CNUM != base::kRepliesConference) break;
    out.replies.push_back(*reply);
    TALVO_TRY(main->MoveNext());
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
};

// The message file grows through this, in large writes.
class MessageFileWriter {
 public:
  explicit MessageFileWriter(const std::string& path)
      : out_(path, std::ios::binary | std::ios::app) {}
  bool ok() const { return static_cast<bool>(out_); }
  void Add(std::string_view bytes) {
    pending_ += bytes;
    if (pending_.size() >= kWriteChunk) Flush();
  }
  bool Close() {
    Flush();
    out_.close();
    return !out_.fail();
  }

 private:
  void Flush() {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
  }
  std::ofstream out_;
  std::string pending_;
};

// Writes the ready replies; fills the plan.
Status WriteReplies(import::ImportContext& ctx, const std::vector<MainHdrRecord>& replies,
                    MessageFileWriter& writer, const core::LocalTime& now, Plan& plan) {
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
      auto opened = base::OpenReplyStore(storePath, base::StoreAccess::Read);
      if (!opened) return opened.error();
      store = std::move(*opened);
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
    if (base::IsProgramConference(conference) || base::IsProgramConference(reply.EXPDATE)) {
      hold(reply, "conference " + std::to_string(conference) + " is this program's own");
      continue;
    }
    const std::string to = Trim(parsed->to);
    std::string bytes;
    if (!to.empty() && to.front() == '@') {
      auto recipients = ListRecipients(ctx.settings, Trim(std::string_view(to).substr(1)));
      if (!recipients) {
        hold(reply, recipients.error().message);
        continue;
      }
      for (const CarbonCopy& copy : *recipients) {
        bytes +=
            UploadMessages(*header, *text, reply.MSUBJ, {copy.conference, copy.name}, texts, now);
      }
    } else {
      bytes = UploadMessages(*header, *text, reply.MSUBJ, {conference, std::nullopt}, texts, now);
    }
    for (std::size_t at = 0; at < bytes.size();) {
      const auto count = FieldNumber(bytes, at + upload::kBlockCount, upload::kBlockCountWidth);
      at += static_cast<std::size_t>(count) * static_cast<std::size_t>(upload::kBlock);
      ++plan.messages;
    }
    writer.Add(bytes);
    plan.sent.push_back(reply);
  }
  return Ok{};
}

// The base after a verified packet: the sent and deleted replies go, the held ones are
// numbered 1 … held, the replies conference and the reply counter say so.
Status CommitBuild(import::ImportContext& ctx, const RepliesConference& before, const Plan& plan) {
  platform::TablesFile& tables = *ctx.base.tables;
  auto main = base::table_access::Cursor(tables, base::kMainHdr, base::kMessIndex);
  if (!main) return main.error();
  auto remove = [&main](const MainHdrRecord& reply) -> Status {
    TALVO_TRY(main->SeekEq({Key(base::kRepliesConference), platform::Value(reply.MNUM)}));
    if (!main->Eof()) TALVO_TRY(main->Delete());
    return Ok{};
  };
  for (const MainHdrRecord& reply : plan.sent) TALVO_TRY(remove(reply));
  for (const MainHdrRecord& reply : plan.dropped) TALVO_TRY(remove(reply));
  // In number order every held reply's new number is at most its old one, and every
  // number below it is taken only by a held reply already moved.
  std::int32_t number = 0;
  for (const MainHdrRecord& reply : plan.held) {
    ++number;
    const bool newlyHeld =
        std::binary_search(plan.newlyHeld.begin(), plan.newlyHeld.end(), reply.MNUM);
    if (reply.MNUM == number && !newlyHeld) continue;
    TALVO_TRY(remove(reply));
    MainHdrRecord moved = reply;
    moved.MNUM = number;
    TALVO_TRY(main->Insert(moved.ToRecord()));
  }
  const auto held = static_cast<std::int32_t>(plan.held.size());

  auto conf = base::table_access::Cursor(tables, base::kConfHdr, base::kConfIndex);
  if (!conf) return conf.error();
  TALVO_TRY(conf->SeekEq({Key(base::kRepliesConference)}));
  if (!conf->Eof()) {
    ConfHdrRecord record = before.conference;
    record.TOTALMSGS = held;
    record.NEW = held;
    record.ARCHIVED = held;
    record.DELETED = 0;
    record.EXPIRED = 0;
    TALVO_TRY(conf->Update(record.ToRecord()));
  }
  auto master = base::table_access::Cursor(tables, base::kMasterRec, {});
  if (!master) return master.error();
  TALVO_TRY(master->MoveFirst());
  if (!master->Eof()) {
    auto record = Read<base::MasterRecord>(*master);
    if (!record) return record.error();
    record->CURRENTREPLY = static_cast<std::int16_t>(held);
    TALVO_TRY(master->Update(record->ToRecord()));
  }
  TALVO_TRY(tables.Checkpoint());

  ctx.base.master.CURRENTREPLY = static_cast<std::int16_t>(held);
  if (auto* entry = ctx.conferences.At(ctx.conferences.IndexOf(base::kRepliesConference))) {
    entry->TOTALMSGS = held;
    entry->NEW = held;
    entry->STATUS = import::NewMailFlag(held);
  }
  return Ok{};
}

// Whether the build goes on into an existing packet (true) or replaces it (false).
bool AskAppend(import::ImportContext& ctx) {
  if (ctx.run.HasOption("/EXPORT")) return true;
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

void ShowNotes(import::ImportContext& ctx, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  if (ctx.run.BatchMode) {
    for (const std::string& note : notes) ctx.files.batchLog().WriteLine(note);
    return;
  }
  constexpr std::size_t kShown = 8;
  std::string text = "~";
  for (std::size_t i = 0; i < notes.size() && i < kShown; ++i) text += notes[i] + "~";
  if (notes.size() > kShown) {
    text += "... and " + std::to_string(notes.size() - kShown) + " more held.~";
  }
  core::ShowMessage(ctx.ui, core::BoxStyle::Question, text, core::KeyWait::Yes);
}

}  // namespace

UploadFiles UploadFilesOf(const config::Settings& settings) {
  const std::string board = Trim(settings.BoardName);
  return {settings.ReplyDir + board + ".MSG", settings.ReplyDir + board + ".REP",
          settings.ReplyDir + Trim(settings.BoardPrefix) + "01.MSG"};
}

std::vector<CarbonCopy> CarbonCopyRecipients(const std::vector<std::string>& lines) {
  std::vector<CarbonCopy> out;
  for (const std::string& raw : lines) {
    std::string line = raw;
    std::erase(line, '\r');
    line = core::Upper(core::TrimLeft(line));
    CarbonCopy copy;
    copy.name = Trim(std::string_view(line).substr(0, std::min(line.size(), kNameWidth)));
    if (copy.name.empty()) continue;
    if (line.size() > kNameWidth) {
      const std::string_view rest = std::string_view(line).substr(kNameWidth);
      const auto digit = std::find_if(rest.begin(), rest.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      });
      unsigned value = 0;
      const char* first = rest.data() + (digit - rest.begin());
      const auto [end, error] = std::from_chars(first, rest.data() + rest.size(), value);
      (void)end;
      if (error == std::errc() && value <= std::numeric_limits<std::uint16_t>::max()) {
        copy.conference = static_cast<std::uint16_t>(value);
      }
    }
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

Status LoadLeftMessageFile(import::ImportContext& ctx) {
  const UploadFiles files = UploadFilesOf(ctx.settings);
  const auto left = platform::FindFileNoCase(files.messageFile);
  if (!left) return Ok{};
  auto loaded = import::LoadReplies(ctx);
  if (!loaded) return loaded.error();
  RemoveFile(*left);
  return Ok{};
}

BuildReport BuildReplyPacket(import::ImportContext& ctx) {
  BuildReport report;
  const config::Settings& settings = ctx.settings;
  if (!ctx.base.IsOpen() || Trim(settings.BoardName).empty()) return report;
  const UploadFiles files = UploadFilesOf(settings);
  ctx.base.replyStore.reset();
  ctx.base.mainHdr.reset();

  if (Status left = LoadLeftMessageFile(ctx); !left) {
    Tell(ctx, "The upload message file an earlier run left could not be loaded back (" +
                  left.error().message + "); no packet was built.");
    report.result = BuildResult::Failed;
    return report;
  }

  platform::TablesFile& tables = *ctx.base.tables;
  auto conference = ReadRepliesConference(tables);
  if (!conference) {
    Tell(ctx, "The replies cannot be read: " + conference.error().message);
    report.result = BuildResult::Failed;
    return report;
  }
  if (!*conference) return report;
  const RepliesConference& before = **conference;
  const auto requests = ConfigRequestPath(settings);
  const auto ready = std::count_if(before.replies.begin(), before.replies.end(), IsReady);
  if (ready == 0 && !requests) return report;

  if (!ctx.run.HasOption("/EXPORT")) {
    const int question =
        before.replies.size() < 2 && requests ? kSendRequestsEntry : kSendRepliesEntry;
    if (core::Ask(ctx.ui, core::BoxStyle::Question, ctx.GetString(question), core::Echo::Yes) !=
        "Y") {
      report.result = BuildResult::Declined;
      return report;
    }
  }

  const auto packet = platform::FindFileNoCase(files.packet);
  if (packet && AskAppend(ctx)) {
    if (!UnpackUploadPacket(ctx, *packet) || !platform::FindFileNoCase(files.messageFile)) {
      Tell(ctx, "The upload packet " +
                    platform::VisibleName(fs::path(*packet).filename().string()) +
                    " could not be unpacked to add to it. Every reply is still in the replies "
                    "conference.");
      report.result = BuildResult::Failed;
      return report;
    }
  }
  const std::string packetPath = packet.value_or(files.packet);
  const FileState packetBefore = StateOf(packetPath);
  const std::string messageFile =
      platform::FindFileNoCase(files.messageFile).value_or(files.messageFile);

  auto fail = [&](const std::string& why) {
    RemoveFile(messageFile);
    Tell(ctx, why + " Every reply is still in the replies conference.");
    report.result = BuildResult::Failed;
    return report;
  };

  const core::LocalTime now = ctx.clock.Now().value_or(core::LocalTime{});
  Plan plan;
  {
    std::error_code error;
    const auto size = fs::exists(messageFile, error) ? fs::file_size(messageFile, error) : 0;
    MessageFileWriter writer(messageFile);
    if (!writer.ok()) return fail("The upload message file cannot be written.");
    if (size == 0) writer.Add(core::PadOrCut(Trim(settings.BoardName), upload::kBlock));
    if (requests) {
      auto content = platform::ReadWholeFile(*requests);
      if (!content) return fail("The conference requests cannot be read.");
      auto target = ConfigMessageConference(tables);
      if (!target) return fail("The replies cannot be read.");
      writer.Add(ConfigMessage(*content, *target, now, ctx.base.master.USERNAME));
      ++plan.messages;
    }
    if (Status written = WriteReplies(ctx, before.replies, writer, now, plan); !written) {
      writer.Close();
      return fail("The replies cannot be read: " + written.error().message + ".");
    }
    if (!writer.Close()) return fail("The upload message file could not be written.");
  }

  // Every ready reply was held: there is nothing to pack, and a packet that is there stays
  // as it was. The holds are kept, so that the user sees them in the replies conference.
  if (plan.messages == 0) {
    RemoveFile(messageFile);
    if (Status committed = CommitBuild(ctx, before, plan); !committed) {
      Tell(ctx, "The replies conference could not be updated: " + committed.error().message);
      report.result = BuildResult::Failed;
      return report;
    }
    ShowNotes(ctx, plan.notes);
    report.held = static_cast<int>(plan.held.size());
    return report;
  }

  // Packing.
  const import::Unarchiver archiver = import::PrepareUnarchiver(settings.ArchiveCommand);
  const auto packetWord = import::ScriptWord(packetPath);
  const auto messageWord = import::ScriptWord(messageFile);
  if (!packetWord || !messageWord) return fail("The reply directory cannot be named in a command.");
  ctx.ui.screen().ClearWindow();
  (void)import::RunCommandScript(
      ctx, {"@ECHO OFF", archiver.command + " " + *packetWord + " " + *messageWord, "EXIT"},
      archiver.mode);
  const FileState packetAfter = StateOf(packetPath);
  if (!packetAfter.exists || packetAfter == packetBefore ||
      !PacketHolds(packetPath, fs::path(messageFile).filename().string(), messageFile,
                   settings.WorkDir.empty() ? settings.ReplyDir : settings.WorkDir)) {
    return fail("Packing the replies failed: the upload packet does not hold them.");
  }

  if (Status committed = CommitBuild(ctx, before, plan); !committed) {
    // The packet is complete; the replies stay in the base and would go out again.
    RemoveFile(messageFile);
    Tell(ctx, "The upload packet was built, but the replies conference could not be updated: " +
                  committed.error().message);
    report.result = BuildResult::Failed;
    return report;
  }
  if (plan.held.empty()) RemoveFile(base::FilesOf(settings).replyStore);
  if (requests) RemoveFile(*requests);
  RemoveFile(files.lastSent);
  (void)platform::RenameFile(messageFile, files.lastSent);
  ShowNotes(ctx, plan.notes);

  report.result = BuildResult::Built;
  report.replies = static_cast<int>(plan.sent.size());
  report.messages = plan.messages;
  report.held = static_cast<int>(plan.held.size());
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

// The packet's replies back into the replies conference; the packet goes only once they
// are there.
void TakeBack(import::ImportContext& ctx, const std::string& packet) {
  const UploadFiles files = UploadFilesOf(ctx.settings);
  if (Status left = LoadLeftMessageFile(ctx); !left) {
    Tell(ctx, "The upload message file an earlier run left could not be loaded back (" +
                  left.error().message + "); the packet stays.");
    return;
  }
  if (!UnpackUploadPacket(ctx, packet) || !platform::FindFileNoCase(files.messageFile)) {
    Tell(ctx, "The upload packet " + platform::VisibleName(fs::path(packet).filename().string()) +
                  " could not be unpacked; it stays.");
    return;
  }
  ctx.base.replyStore.reset();
  ctx.base.mainHdr.reset();
  if (Status loaded = LoadLeftMessageFile(ctx); !loaded) {
    Tell(ctx, "The replies of the upload packet could not be loaded back (" +
                  loaded.error().message + "); the packet stays.");
    return;
  }
  RemoveFile(packet);
}

}  // namespace

void RotateSentPackets(import::ImportContext& ctx) {
  const config::Settings& settings = ctx.settings;
  if (ctx.run.BatchMode || Trim(settings.BoardName).empty() || !ctx.base.IsOpen()) return;
  const auto packet = platform::FindFileNoCase(UploadFilesOf(settings).packet);
  if (!packet) return;
  const bool history = core::TestOption(config::kPacketHistory, settings.Options);
  const std::string answer = core::Ask(
      ctx.ui, core::BoxStyle::Question,
      ctx.GetString(kPacketExistsEntry) + (history ? " (y/N):  5" : " (Y/n):  7"), core::Echo::Yes);
  const bool sent = history ? answer == "Y" : answer != "N";
  if (!sent) {
    TakeBack(ctx, *packet);
  } else if (history && !Trim(settings.BoardPrefix).empty()) {
    KeepAsHistory(ctx, *packet);
  }
}

}  // namespace talvo::packets
