// The replies as messages of the upload message file: each reply split where its number
// field asks, copied to every recipient of a carbon-copy list it is addressed to, and held
// with a note when it cannot go; the whole fields of every header block written are kept
// for the sections beside the message file.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/qwk_format.h"
#include "packets/reply_packet.h"
#include "packets/upload_header.h"
#include "packets/upload_parts.h"
#include "packets/upload_whole_fields.h"
#include "platform/archive.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"

namespace talvo::packets {
namespace {

using base::MainHdrRecord;
using core::Trim;
namespace status = base::message_status;

constexpr std::size_t kNameWidth = 25;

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

// A field is whole where the block holds its first characters: a part's subject or a
// carbon copy's recipient is the block's own.
bool StartsWhole(const std::string& whole, std::string_view shortOne) {
  return Trim(std::string_view(whole).substr(0, std::min(whole.size(), kNameWidth))) ==
         Trim(shortOne);
}

// Notes the whole fields of the messages of one reply under the offset of each of their
// header blocks (bytes start at offset in the message file); returns how many messages
// they are.
int NoteOutgoing(std::string_view bytes, const base::WholeFields& whole, std::int64_t offset,
                 std::map<std::int64_t, OutgoingFields>& outgoing) {
  int messages = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view block = bytes.substr(at);
    const auto count = FieldNumber(block, import::header_field::kBlockCount);
    OutgoingFields fields;
    if (StartsWhole(whole.to, import::HeaderFieldText(block, import::header_field::kTo))) {
      fields.to = whole.to;
    }
    if (StartsWhole(whole.subject,
                    import::HeaderFieldText(block, import::header_field::kSubject))) {
      fields.subject = whole.subject;
    }
    fields.inReplyTo = whole.inReplyTo;
    outgoing[offset + static_cast<std::int64_t>(at)] = std::move(fields);
    at += static_cast<std::size_t>(count) * static_cast<std::size_t>(upload::kBlock);
    ++messages;
  }
  return messages;
}

// A reply as the reply store holds it, with the conference its header sends it to.
struct StoredReply {
  std::string header;
  std::string text;
  std::uint16_t conference = 0;
  std::string to;  // the header's addressee, trimmed
};

// Reads a reply to be sent; an error says why it is held instead.
Result<StoredReply> ReadStoredReply(const base::ReplyStore& store, const MainHdrRecord& reply) {
  auto header = store.ReadHeader(reply.MPTR);
  auto text =
      header ? store.ReadText({reply.MPTR, reply.MLEN}) : Result<std::string>(header.error());
  if (!header || !text || header->size() < static_cast<std::size_t>(upload::kBlock)) {
    return Error::Refused("its text cannot be read");
  }
  auto parsed = import::ParseMessageHeader(*header);
  if (!parsed) return Error::Refused("its header cannot be read");
  const auto conference = static_cast<std::uint16_t>(import::HeaderConference(*parsed));
  // The header carries the board's number and the record the conference of the base: a
  // header numbered like the program's own leaves only for the board's conference kept
  // under the stored number.
  if (base::IsProgramConference(reply.EXPDATE) ||
      (base::IsProgramConference(conference) &&
       reply.EXPDATE != base::StoredConference(conference))) {
    return Error::Refused("conference " + std::to_string(conference) + " is this program's own");
  }
  return StoredReply{std::move(*header), std::move(*text), conference, Trim(parsed->to)};
}

// How the messages of a reply are written.
struct MessageForm {
  const PartTexts& texts;
  const core::LocalTime& now;
  bool kludges = false;  // the whole fields go as kludge lines at the top of the text
};

// The messages of one reply: for its conference, or one set for every recipient of the
// carbon-copy list it is addressed to; an error says why it is held instead.
Result<std::string> ReplyMessages(const config::Settings& settings, const MainHdrRecord& reply,
                                  const StoredReply& stored, const base::WholeFields& whole,
                                  const MessageForm& form) {
  const bool copies = !stored.to.empty() && stored.to.front() == '@';
  std::string kludged;
  if (form.kludges) {
    // A carbon copy's addressee is the recipient's, which fits its header block.
    kludged = UploadKludgeLines(whole.to, whole.subject, !copies);
    if (!kludged.empty()) kludged += stored.text;
  }
  const std::string& body = kludged.empty() ? stored.text : kludged;
  if (!copies) {
    return UploadMessages(stored.header, body, reply.MSUBJ, {stored.conference, std::nullopt},
                          form.texts, form.now);
  }
  auto recipients =
      TALVO_TRY(ListRecipients(settings, Trim(std::string_view(stored.to).substr(1))));
  std::string bytes;
  for (const CarbonCopy& copy : recipients) {
    bytes += UploadMessages(stored.header, body, reply.MSUBJ, {copy.conference, copy.name},
                            form.texts, form.now);
  }
  return bytes;
}

}  // namespace

namespace upload_parts {

Status WriteReplies(import::ImportContext& ctx, const std::vector<MainHdrRecord>& replies,
                    MessageFileWriter& writer, const core::LocalTime& now, Plan& plan,
                    std::int64_t fileStart, bool kludges,
                    std::map<std::int64_t, OutgoingFields>& outgoing) {
  base::WholeFieldsTable wholeFields(*ctx.base.tables);
  const PartTexts texts{ctx.GetString(kContinuedEntry), ctx.GetString(kContinuedNextEntry)};
  const MessageForm form{texts, now, kludges};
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
    auto stored = ReadStoredReply(*store, reply);
    if (!stored) {
      hold(reply, stored.error().message);
      continue;
    }
    auto whole = TALVO_TRY(wholeFields.Lookup(reply));
    auto bytes = ReplyMessages(ctx.settings, reply, *stored, whole, form);
    if (!bytes) {
      hold(reply, bytes.error().message);
      continue;
    }
    plan.messages += NoteOutgoing(*bytes, whole, fileStart + writer.Added(), outgoing);
    writer.Add(*bytes);
    plan.sent.push_back(reply);
  }
  return Ok{};
}

}  // namespace upload_parts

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

}  // namespace talvo::packets
