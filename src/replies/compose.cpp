// The composition of a message: its start values, the editor files, the editor run, the
// signature line, the storing of the reply and the mark on the answered message.
#include "replies/compose.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/open_base.h"
#include "base/table_access.h"
#include "base/whole_fields.h"
#include "config/shell.h"
#include "core/pickers.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/extended_headers.h"
#include "import/message_text.h"
#include "import/qwk_format.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "replies/editor_input.h"
#include "replies/templates.h"

namespace talvo::replies {
namespace {

using base::MainHdrRecord;
namespace fs = std::filesystem;

constexpr std::size_t kNameWidth = base::kNameWidth;
constexpr std::size_t kConferenceNameWidth = 13;
constexpr int kWritingToYourselfPause = 19;
// The signature line stays within this width, tagline included.
constexpr int kSignatureWidth = 81;
// Asked when the editor's result looks like no message; Enter cancels.
constexpr std::string_view kCancelQuestion = "Cancel this message? (Y/n):  7";

// The values a composition carries from its start to the storing.
struct Composition {
  HeaderFields fields;
  HeaderFormInputs inputs;
  std::optional<MainHdrRecord> answered;            // reply and re-edit
  std::optional<base::WholeFields> answeredFields;  // its whole fields
  std::vector<std::string> answeredLines;
  UsenetTexts usenet;
  bool usenetGateway = false;
  std::string oldSignature;
  std::string inReplyTo;  // the Message-ID of the answered message, when it had one
};

// The lines of a message's text as the reader shows them: CP437 (a UTF-8 text converted),
// and, when asked, without the board's kludge lines at its top.
Result<std::vector<std::string>> MessageLines(const config::Settings& settings,
                                              import::ReadingSource source,
                                              const MainHdrRecord& message, bool utf8,
                                              bool withoutKludges) {
  auto file = TALVO_TRY(import::MessageTextFile::OpenFor(settings, source, message));
  auto index = TALVO_TRY(import::BuildLineIndex(file, file.SpanOf(message)));
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(index.LineCount()));
  for (std::int32_t k = 1; k <= index.LineCount(); ++k) {
    std::string line = core::ReadMessageText(file.stream(), index.starts, 1, k, file.form());
    lines.push_back(utf8 ? platform::Utf8ToCp437(line) : std::move(line));
  }
  if (withoutKludges) {
    lines.erase(lines.begin(), lines.begin() + import::KludgeLineCount(lines));
  }
  return lines;
}

// The header block a stored reply was filed with, when it can be read.
std::optional<import::MessageHeader> StoredHeader(const config::Settings& settings,
                                                  import::ReadingSource source,
                                                  const MainHdrRecord& reply) {
  auto file = import::MessageTextFile::Open(settings, source, reply.CNUM);
  if (!file) return std::nullopt;
  auto block = file->ReadReplyHeader(reply.MPTR);
  if (!block) return std::nullopt;
  auto header = import::ParseMessageHeader(*block);
  if (!header) return std::nullopt;
  return *header;
}

std::string Cut(std::string_view text, std::size_t width) {
  return core::TrimRight(text.substr(0, std::min(text.size(), width)));
}

// The whole fields of a message of the base, or its 25-character ones when the base has
// none for it or cannot read them. A packet read without import has no whole fields in
// the base: its messages' keys may name other messages there.
base::WholeFields WholeFieldsOf(import::ImportContext& ctx, import::ReadingSource source,
                                const MainHdrRecord& m) {
  if (source == import::ReadingSource::Base && ctx.base.IsOpen()) {
    base::WholeFieldsTable table(*ctx.base.tables);
    if (auto fields = table.Lookup(m)) return *fields;
  }
  return base::ShortFields(m);
}

// The start values of a reply, a re-edit and a new message.
void StartReply(import::ImportContext& ctx, import::ReadingSource source, const MainHdrRecord& m,
                Composition& c) {
  const base::WholeFields whole = WholeFieldsOf(ctx, source, m);
  c.fields.to = core::Trim(whole.from);
  c.fields.subject = ReplySubject(whole.subject);
  c.inReplyTo = whole.messageId;
  c.fields.conference = m.CNUM;
  c.fields.privacy = PrivateStatus(m.STATUS2) ? Privacy::Private : Privacy::Public;
  c.fields.splitLines = ctx.settings.DefaultSplitLines;
  c.inputs.reference = std::to_string(m.MNUM);
}

void StartReEdit(import::ImportContext& ctx, import::ReadingSource source, const MainHdrRecord& m,
                 Composition& c) {
  // The reply's own header block holds what its record does not: the reference and the
  // split size. Without it the record still gives the rest.
  c.fields.to = Cut(m.MTO, kNameWidth);
  c.fields.subject = Cut(m.MSUBJ, kNameWidth);
  c.fields.conference = m.EXPDATE;
  c.fields.privacy = PrivateStatus(m.STATUS2) ? Privacy::Private : Privacy::Public;
  c.fields.splitLines = ctx.settings.DefaultSplitLines;
  // A reply written under an alias keeps it; the user's own name stays the default.
  if (!core::EqualNoCase(core::Trim(m.MFROM), core::Trim(ctx.base.master.USERNAME))) {
    c.fields.from = core::Trim(m.MFROM);
  }
  if (auto header = StoredHeader(ctx.settings, source, m)) {
    c.fields.to = Cut(header->to, kNameWidth);
    c.fields.conference =
        static_cast<std::int16_t>(base::StoredConference(import::HeaderConference(*header)));
    c.fields.privacy = header->status == '*' ? Privacy::Private : Privacy::Public;
    c.fields.splitLines = header->number;
    if (header->reference != 0) c.inputs.reference = std::to_string(header->reference);
  }
  // The reply's whole addressee and subject, when they were longer than its header holds.
  const base::WholeFields whole = WholeFieldsOf(ctx, source, m);
  if (core::Trim(whole.to).starts_with(c.fields.to)) c.fields.to = core::Trim(whole.to);
  if (core::Trim(whole.subject).starts_with(c.fields.subject)) {
    c.fields.subject = core::Trim(whole.subject);
  }
  c.inReplyTo = whole.inReplyTo;
  c.fields.hold = m.STATUS == base::message_status::kHeld ? Hold::Held : Hold::Send;
}

// A new message started in the personal or the replies conference would be misfiled by
// a board under that number: it goes to conference 0 when the board lists it, or to the
// conference the user picks. Nothing when no board conference was chosen.
std::optional<int> BoardConference(import::ImportContext& ctx, int conference,
                                   const ComposeRequest& request, const ComposeSteps& steps) {
  if (conference < base::kFirstSpecialConference) return conference;
  if (ctx.conferences.IndexOf(0) > 0) return 0;
  while (true) {
    const PickedConference picked = steps.conferencePicker(
        ctx, std::to_string(base::kRepliesConference), [](int) {}, request.reloadConferences);
    if (picked.outcome == PickedConference::Outcome::Reloaded) continue;
    if (picked.outcome != PickedConference::Outcome::Chosen) return std::nullopt;
    const base::ConfListEntry* entry = ctx.conferences.At(picked.entry);
    if (entry == nullptr || entry->CONFNO >= base::kFirstSpecialConference) return std::nullopt;
    return entry->CONFNO;
  }
}

std::string ConferenceName(const import::ImportContext& ctx, int conference) {
  const base::ConfListEntry* entry = ctx.conferences.At(ctx.conferences.IndexOf(conference));
  return entry != nullptr ? Cut(entry->CONFNAME, kConferenceNameWidth) : std::string();
}

MacroInputs MacrosOf(import::ImportContext& ctx, const Composition& c, int conference) {
  MacroInputs in;
  in.macroChar = ctx.settings.MacroChar;
  in.answered = c.answered;
  in.answeredFields = c.answeredFields;
  in.conferenceNumber = c.answered ? c.answered->CNUM : conference;
  in.conferenceName = ConferenceName(ctx, in.conferenceNumber);
  in.firstName = ctx.base.names.first;
  in.lastName = ctx.base.names.last;
  in.now = TimeNow(ctx.clock);
  in.monthNames = MonthNames(ctx.files.strings());
  in.usenet = c.usenet;
  return in;
}

// A template's expanded lines; a template that cannot be read is passed over, as a
// missing one is.
void AddTemplate(const std::optional<std::string>& path, const MacroInputs& in,
                 std::vector<std::string>& out, bool& fidoTag) {
  if (!path) return;
  auto text = ReadTemplate(*path);
  if (!text) return;
  ExpandedTemplate expanded = ExpandTemplate(*text, in);
  if (expanded.fidoTag) fidoTag = true;
  out.insert(out.end(), expanded.lines.begin(), expanded.lines.end());
}

// The quote file and then the include file of the work directory, each after an empty
// line, when they are there.
void AddQuoteAndIncludeFiles(const config::Settings& settings, std::vector<std::string>& out) {
  for (std::string_view name : {kQuoteFile, kIncludeFile}) {
    auto path = platform::FindFileNoCase(WorkFilePath(settings, name));
    if (!path) continue;
    std::ifstream in(*path, std::ios::binary);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    const std::vector<std::string> lines = platform::EditorFileLines(content.str());
    out.emplace_back();
    out.insert(out.end(), lines.begin(), lines.end());
  }
}

Status WriteEditorFile(const std::string& path, const std::vector<std::string>& lines) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string text = platform::EditorFileText(lines);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) return Error::File(errno != 0 ? errno : EIO, "Cannot write " + path);
  return Ok{};
}

// A failure of the composition, in a box that waits for a key. The composition then ends
// with ComposeOutcome::Failed, which is how its callers learn of it.
void Tell(import::ImportContext& ctx, const std::string& text) {
  core::ShowMessage(ctx.ui, core::BoxStyle::Error, text, core::KeyWait::Yes);
}

std::string ScreenPath(const std::string& path) {
  return platform::NameForScreen(path);
}

// The signature line of the reply: the tagline kept from the reply's old one, or picked
// and expanded.
std::string BuildSignature(import::ImportContext& ctx, const ComposeRequest& request,
                           const Composition& c, const ComposeSteps& steps, const MacroInputs& in) {
  const bool fidoTag = c.fields.fidoTag;
  const std::string program = ProgramLine(fidoTag);
  if (request.mode == ComposeMode::ReEdit &&
      core::Trim(c.oldSignature).size() > core::TrimRight(program).size()) {
    const std::string answer = core::Ask(ctx.ui, core::BoxStyle::Question,
                                         ctx.GetString(kKeepTaglineEntry), core::Echo::Yes);
    if (answer != "N") {
      return SignatureLine(program, OldTagline(c.oldSignature, program.size()), fidoTag);
    }
  }
  std::string tagline = steps.pickTagline(ctx, kSignatureWidth - static_cast<int>(program.size()));
  ExpandMacros(tagline, in);
  return SignatureLine(program, tagline.empty() ? " " : tagline, fidoTag);
}

// Why the editor's result looks like no message: empty when it looks like one.
std::string EditorTrouble(int exitCode, const std::string& editorFile,
                          const std::string& handedOver, const std::string& separator) {
  if (exitCode != 0) {
    return "~Your editor ended with the code " + std::to_string(exitCode) +
           ":~it may not have started, or not have saved your text.";
  }
  // A file that cannot be read is reported when it is stored.
  std::error_code error;
  if (!fs::is_regular_file(editorFile, error)) return {};
  const auto content = platform::ReadWholeFile(editorFile);
  if (!content) return {};
  if (*content == handedOver) return "~Your editor left the message as it was given to it.";
  const std::vector<std::string> body =
      BodyLines(platform::DecodeEditedFile(*content).lines, separator);
  if (std::all_of(body.begin(), body.end(),
                  [](const std::string& line) { return core::Trim(line).empty(); })) {
    return "~Your message has no text.";
  }
  return {};
}

}  // namespace

int ComposeSteps::RunEditor(import::ImportContext& ctx, const std::string& commandLine) {
  // The shell itself, not the context's service, so that the editor's exit code is known.
  const config::ShellContext shell{ctx.run.HomeDir, ctx.settings.Options, ctx.settings.WorkDir,
                                   ctx.settings.TextDir, ctx.settings.BaseDir};
  std::string command = commandLine;
  int mode = 0;
  return config::RunShell(ctx.ui, shell, "", command, mode);
}

std::string ComposeSteps::PickTagline(import::ImportContext& ctx, int width) {
  if (core::Trim(ctx.settings.TaglinePattern).empty()) return {};
  // Esc leaves the message without a tagline.
  return core::LinePicker(ctx.ui, ctx.settings.BaseDir, ctx.settings.TaglinePattern, width)
      .value_or("");
}

Status MarkAnswered(platform::TablesFile& tables, std::string_view table, MainHdrRecord& message) {
  using base::table_access::Key;
  auto cursor = TALVO_TRY(base::table_access::Cursor(tables, table, base::kMessIndex));
  TALVO_TRY(cursor.SeekEq({Key(message.CNUM), platform::Value(message.MNUM)}));
  if (cursor.Eof()) return Ok{};
  auto record = TALVO_TRY(base::table_access::Read<MainHdrRecord>(cursor));
  record.STATUS2 = AnsweredStatus(record.STATUS2);
  TALVO_TRY(cursor.Update(record.ToRecord()));
  TALVO_TRY(tables.Checkpoint());
  message.STATUS2 = record.STATUS2;
  return Ok{};
}

std::string ReplySubject(std::string_view answered) {
  const std::string subject = core::Trim(answered);
  if (subject.size() >= 3 && core::EqualNoCase(std::string_view(subject).substr(0, 3), "Re:")) {
    return subject;
  }
  return "Re: " + subject;
}

namespace {

// The start values, and the answered message's text; a result when composing ends here.
std::optional<ComposeResult> StartComposition(import::ImportContext& ctx,
                                              const ComposeRequest& request,
                                              const ComposeSteps& steps, Composition& c) {
  const config::Settings& settings = ctx.settings;
  if (request.mode == ComposeMode::NewMessage) {
    auto conference = BoardConference(ctx, request.conference, request, steps);
    if (!conference) return ComposeResult{};
    c.fields.conference = static_cast<std::int16_t>(*conference);
    c.fields.to = "ALL";
    return std::nullopt;
  }
  const MainHdrRecord& m = *request.answered;
  c.answered = m;
  c.answeredFields = import::LookUpWholeFields(ctx.base, settings, request.source, m);
  c.inputs.answeredAuthor = core::Trim(c.answeredFields->from);
  c.inputs.answeredAddressee = core::Trim(c.answeredFields->to);
  if (request.mode == ComposeMode::ReEdit) {
    StartReEdit(ctx, request.source, m, c);
  } else {
    StartReply(ctx, request.source, m, c);
  }
  // A stored reply is edited again as it was written; a board's message is quoted as
  // it is read.
  auto lines = MessageLines(settings, request.source, m, c.answeredFields->utf8,
                            request.mode != ComposeMode::ReEdit);
  if (!lines) {
    base::ReportBaseError(ctx, lines.error());
    return ComposeResult{ComposeOutcome::Failed, {}};
  }
  c.answeredLines = std::move(*lines);
  return std::nullopt;
}

// What the editor is given: the header lines, the body and the footer in the first file,
// or the body in a second file when the editor takes two and a message is answered.
struct EditorTexts {
  std::vector<std::string> first;
  std::vector<std::string> second;
  bool twoFiles = false;
};

// The body of a reply: the Usenet address, the header template, the quoted text.
void AddReplyBody(import::ImportContext& ctx, const ComposeRequest& request, Composition& c,
                  const std::string& user, std::vector<std::string>& first,
                  std::vector<std::string>& body) {
  const config::Settings& settings = ctx.settings;
  const bool reEdit = request.mode == ComposeMode::ReEdit;
  if (!reEdit) {
    const UsenetScan scan = ScanUsenetLines(c.answeredLines);
    const std::string picked = c.fields.usenetAddress;
    c.usenet = scan.texts;
    c.usenet.UAddress = picked.empty() ? scan.texts.UFrom : picked;
    c.usenetGateway = scan.gateway;
    if (!c.usenet.UAddress.empty() && scan.gateway) {
      first.insert(first.end(), {"to: " + c.usenet.UAddress, ""});
    }
    AddTemplate(FindHeaderTemplate(settings.BaseDir, base::BoardNumber(c.fields.conference),
                                   IsUsenetMail(c.fields.to, c.fields.subject), ctx.run.HomeDir),
                MacrosOf(ctx, c, c.fields.conference), first, c.fields.fidoTag);
  }
  QuoteRules rules;
  rules.author = c.answeredFields->from;
  rules.own = reEdit || (!user.empty() && core::EqualNoCase(core::Trim(c.answered->MFROM), user));
  rules.boxQuotes = core::TestOption(config::kBoxQuotes, settings.Options);
  QuotedText quoted = QuoteLines(c.answeredLines, rules);
  c.oldSignature = std::move(quoted.oldSignature);
  body.insert(body.end(), quoted.lines.begin(), quoted.lines.end());
  AddQuoteAndIncludeFiles(settings, body);
}

EditorTexts EditorTextsOf(import::ImportContext& ctx, const ComposeRequest& request, Composition& c,
                          const core::LocalTime& now, const std::string& user) {
  const config::Settings& settings = ctx.settings;
  const bool reply = request.mode != ComposeMode::NewMessage;
  HeaderLineValues header;
  header.to = c.fields.to;
  header.date =
      core::TwoDigits(now.month) + "-" + core::TwoDigits(now.day) + "-" + std::to_string(now.year);
  header.conference = c.fields.conference;
  header.privacy = c.fields.privacy;
  header.userName = core::Trim(c.fields.from).empty() ? user : core::Trim(c.fields.from);
  header.subject = c.fields.subject;
  header.reference = c.inputs.reference;
  EditorTexts texts;
  texts.first = EditorHeaderLines(ctx.files.strings(), header);
  texts.twoFiles = TwoFileMode(settings.EditorCommand);
  std::vector<std::string>& first = texts.first;
  if (reply) {
    AddReplyBody(ctx, request, c, user, first, texts.twoFiles ? texts.second : first);
  } else {
    c.usenet.UAddress = c.fields.usenetAddress;
    if (!c.fields.usenetAddress.empty()) {
      first.insert(first.end(), {"to: " + c.fields.usenetAddress, ""});
    }
    AddQuoteAndIncludeFiles(settings, first);
    first.emplace_back();
  }

  // The footer, unless a stored reply is edited again.
  if (request.mode != ComposeMode::ReEdit) {
    const std::size_t before = first.size();
    AddTemplate(FindFooterTemplate(settings.BaseDir, base::BoardNumber(c.fields.conference),
                                   IsUsenetMail(c.fields.to, c.fields.subject)),
                MacrosOf(ctx, c, c.fields.conference), first, c.fields.fidoTag);
    if (first.size() == before) first.emplace_back();
  }
  return texts;
}

// Writes the editor's files (an earlier message's file moved aside) and runs the editor on
// them; a result when composing ends here.
std::optional<ComposeResult> RunEditorOn(import::ImportContext& ctx, const ComposeRequest& request,
                                         const ComposeSteps& steps, Composition& c,
                                         const EditorTexts& texts) {
  const config::Settings& settings = ctx.settings;
  const bool reply = request.mode != ComposeMode::NewMessage;
  const std::string editorFile = WorkFilePath(settings, kEditorFile);
  const std::string secondFile = WorkFilePath(settings, kSecondEditorFile);
  std::vector<std::string> paths{editorFile};
  std::error_code ignored;
  Status written = Ok{};
  if (fs::exists(editorFile, ignored)) {
    std::error_code moved;
    fs::rename(editorFile, WorkFilePath(settings, kEarlierEditorFile), moved);
    if (moved) written = Error::File(moved.value(), "Cannot move " + editorFile);
  }
  if (written) written = WriteEditorFile(editorFile, texts.first);
  if (written && texts.twoFiles) {
    paths.push_back(secondFile);
    written = WriteEditorFile(secondFile, texts.second);
  }
  if (!written) {
    Tell(ctx, "~The file for your editor could not be written:~" +
                  ScreenPath(written.error().message) + "~~Nothing was stored.~");
    return ComposeResult{ComposeOutcome::Failed, {}};
  }
  c.usenet.UAddress.clear();
  c.usenet.UFrom.clear();
  const std::string handedOver = platform::EditorFileText(texts.first);
  const int exitCode = steps.runEditor(ctx, EditorCommandLine(settings.EditorCommand, paths));
  if (texts.twoFiles && reply) fs::remove(secondFile, ignored);
  if (!fs::exists(editorFile, ignored)) return ComposeResult{ComposeOutcome::Dropped, {}};
  // An editor that failed, or a file left as it was handed over or with no text, is most
  // likely no message the user means to send: he is asked, and Enter cancels.
  if (const std::string why = EditorTrouble(exitCode, editorFile, handedOver, EditorSeparator(ctx));
      !why.empty()) {
    const std::string answer =
        core::Ask(ctx.ui, core::BoxStyle::Question, why + "~~" + std::string(kCancelQuestion),
                  core::Echo::Yes);
    if (answer != "N") return ComposeResult{ComposeOutcome::Cancelled, {}};
  }
  return std::nullopt;
}

ReplyDraft DraftOf(const ComposeRequest& request, const Composition& c,
                   const std::string& editorFile) {
  const bool reply = request.mode != ComposeMode::NewMessage;
  ReplyDraft draft;
  draft.to = core::TrimRight(c.fields.to);
  draft.from = Cut(c.fields.from, kNameWidth);
  draft.subject = core::TrimRight(c.fields.subject);
  draft.inReplyTo = reply ? c.inReplyTo : std::string();
  draft.conference = c.fields.conference;
  draft.privacy = c.fields.privacy;
  draft.hold = c.fields.hold;
  draft.splitLines = c.fields.splitLines;
  draft.reference = reply ? import::TextFieldNumber(c.inputs.reference) : 0;
  draft.mode = request.mode;
  if (request.mode == ComposeMode::ReEdit) draft.reEdited = c.answered;
  draft.editedFile = editorFile;
  return draft;
}

// The answered message is marked in every copy of it, now that its reply is stored.
void MarkAnsweredCopies(import::ImportContext& ctx, const ComposeRequest& request) {
  for (const AnsweredCopy& copy : request.copies) {
    if (copy.tables == nullptr) continue;
    MainHdrRecord record = *request.answered;
    if (Status s = MarkAnswered(*copy.tables, copy.table, record); !s) {
      base::ReportBaseError(ctx, s.error());
      break;
    }
    if (&copy == &request.copies.front()) request.answered->STATUS2 = record.STATUS2;
  }
}

}  // namespace

ComposeResult ComposeMessage(import::ImportContext& ctx, const ComposeRequest& request,
                             const ComposeSteps& steps) {
  const config::Settings& settings = ctx.settings;
  const std::string user = core::TrimRight(ctx.base.master.USERNAME);
  Composition c;
  c.inputs.reloadConferences = request.reloadConferences;
  c.fields.fidoTag = core::TestOption(config::kTaggedSignature, settings.Options);
  c.fields.splitLines = settings.DefaultSplitLines;
  if (request.mode != ComposeMode::NewMessage && request.answered == nullptr) return {};
  if (auto ended = StartComposition(ctx, request, steps, c)) return std::move(*ended);

  // The header form.
  if (steps.headerForm(ctx, c.fields, c.inputs) == FormExit::Cancelled) return {};

  // Writing to oneself is allowed; the user is only reminded.
  if (!user.empty() && core::EqualNoCase(core::Trim(c.fields.to), user)) {
    core::ShowMessage(ctx.ui, core::BoxStyle::Notice, ctx.GetString(kWritingToYourselfEntry));
    core::Pause(ctx.ui, kWritingToYourselfPause);
  }

  const core::LocalTime now = TimeNow(ctx.clock);
  const EditorTexts texts = EditorTextsOf(ctx, request, c, now, user);
  if (auto ended = RunEditorOn(ctx, request, steps, c, texts)) return std::move(*ended);
  if (request.mode == ComposeMode::ReEdit && TaggedSignature(c.oldSignature)) {
    c.fields.fidoTag = true;
  }

  // The second header form.
  if (steps.headerForm(ctx, c.fields, c.inputs) == FormExit::Cancelled) return {};

  // The signature line, and the reply stored.
  const std::string editorFile = WorkFilePath(settings, kEditorFile);
  ReplyDraft draft = DraftOf(request, c, editorFile);
  std::error_code ignored;
  if (!fs::is_regular_file(editorFile, ignored)) {
    Tell(ctx, "~Your editor's file cannot be read back:~" + ScreenPath(editorFile) +
                  "~~Nothing was stored.~");
    return {ComposeOutcome::Failed, {}};
  }
  const MacroInputs in = MacrosOf(ctx, c, c.fields.conference);
  draft.signatureLine = BuildSignature(ctx, request, c, steps, in);
  const char macroChar = settings.MacroChar;
  auto stored = StoreReply(ctx, draft, [macroChar, now](std::string line) {
    ExpandBodyMacros(line, macroChar, now);
    return line;
  });
  if (!stored) {
    Tell(ctx, "~Your message could not be stored:~" + ScreenPath(stored.error().message) +
                  "~~Your text stays in~" + ScreenPath(editorFile) +
                  "~(the next message you write moves it to " + std::string(kEarlierEditorFile) +
                  ")~");
    return {ComposeOutcome::Failed, {}};
  }
  if (request.mode == ComposeMode::Reply) MarkAnsweredCopies(ctx, request);
  return {ComposeOutcome::Stored, std::move(*stored)};
}

}  // namespace talvo::replies
