// The reading runs over the base and over a packet: the conference screen and the
// message list by turns, with what each run opens before and puts right afterwards.
#include "reading/reading_loops.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/open_base.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "core/text.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/staging.h"
#include "import/unpack.h"
#include "platform/command_interpreter.h"
#include "platform/dosfiles.h"
#include "platform/table_store.h"
#include "reading/conference_screen.h"
#include "reading/message_list.h"
#include "reading/search_results.h"

namespace talvo::reading {
namespace {

using platform::Value;

// The staging base's read messages are handed to the store in stretches of this many.
constexpr std::int64_t kMarksPerCheckpoint = 20000;

// Opens MainHdr, AltHdr and the text store of the base where they are not open already;
// false after reporting a failure.
bool OpenForList(ReadingContext& ctx) {
  base::MessageBase& b = ctx.base;
  Status s = Ok{};
  for (auto [member, table] :
       {std::pair{&b.mainHdr, base::kMainHdr}, std::pair{&b.altHdr, base::kAltHdr}}) {
    if (!s || (*member && (*member)->IsOpen())) continue;
    auto cursor = b.tables->OpenTable(table);
    if (cursor) {
      *member = std::move(*cursor);
    } else {
      s = cursor.error();
    }
  }
  if (s)
    s = [&]() -> Status {
      auto store =
          base::OpenTextStore(base::FilesOf(ctx.settings).textStore, base::StoreAccess::ReadWrite);
      if (!store) return store.error();
      b.textStore = std::move(*store);
      return Ok{};
    }();
  if (!s) base::ReportBaseError(ctx, s.error());
  return s.ok();
}

// Closes what a run opened for the lists; the tables file and ConfHdr stay open.
void CloseAfterList(ReadingContext& ctx) {
  base::MessageBase& b = ctx.base;
  if (b.mainHdr) (void)b.mainHdr->Close();
  if (b.altHdr) (void)b.altHdr->Close();
  b.mainHdr.reset();
  b.altHdr.reset();
  b.textStore.reset();
}

// The entry of the conference the reading state asks to read the new messages of next,
// which the request then has done with; 0 when there is none, or it is not listed (the
// conference screen shows instead).
int TakeReadNew(ReadingContext& ctx) {
  const std::optional<int> confno = std::exchange(ctx.reading.readNewOf, std::nullopt);
  if (!confno || ctx.reading.selection != SelectionMode::New) return 0;
  const int entry = ctx.conferences.IndexOf(*confno);
  return entry != 0 && ctx.conferences.At(entry)->NEW > 0 ? entry : 0;
}

// The conference screen and the lists by turns, until the screen is left. A request to
// read a conference's new messages skips the screen and opens the reader on the first.
void ReadingLoop(ReadingContext& ctx) {
  core::Ui& ui = ctx.ui;
  for (;;) {
    const int readNew = TakeReadNew(ctx);
    const ScreenResult chosen =
        readNew != 0 ? ScreenResult{ScreenExit::ReadNew, readNew} : ConferenceScreen(ctx);
    if (chosen.exit == ScreenExit::ReadNew && readNew == 0) {
      // Alt+G on the screen: the request is taken at the top of the loop.
      ui.dialog.AbortFlag = 0;
      continue;
    }
    const bool opens = chosen.exit == ScreenExit::Chosen || chosen.exit == ScreenExit::ReadNew;
    const base::ConfListEntry* entry = opens ? ctx.conferences.At(chosen.entry) : nullptr;
    ctx.reading.previousConference =
        entry != nullptr ? std::optional<int>(entry->CONFNO) : std::nullopt;
    if (chosen.exit == ScreenExit::Leave || ui.dialog.AbortFlag != 0) break;
    if (chosen.exit == ScreenExit::Toggle) {
      ctx.settings.UsedOnly = !ctx.settings.UsedOnly;
    } else {
      const int confno = entry->CONFNO;
      ctx.reading.lastListed = confno;
      MessageList(ctx, chosen.entry,
                  chosen.exit == ScreenExit::ReadNew ? ListStart::Reader : ListStart::List);
      // The replies conference reads its texts from the reply store; the text store is
      // opened afresh for the next list.
      if (confno == base::kRepliesConference && ctx.reading.source == ReadingSource::Base &&
          ctx.base.IsOpen()) {
        ui.dialog.AbortFlag = 0;
        if (!OpenForList(ctx)) break;
      }
    }
    ui.dialog.AbortFlag = 0;
    if (!ctx.base.IsOpen()) break;
    LoadReadingList(ctx);
    if (ctx.conferences.empty() || ui.dialog.AbortFlag != 0) break;
  }
}

// The message box of a refusal, the tune, and a key to go on.
void Refuse(ReadingContext& ctx, const std::string& text) {
  core::ShowMessage(ctx.ui, core::BoxStyle::Error, text);
  core::ErrorTune(ctx.ui);
  (void)core::WaitKey(ctx.ui);
}

// A path as one word of a command line, or nothing when it cannot be one.
std::optional<std::string> CommandWord(std::string_view path) {
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '"') return std::nullopt;
  }
  return platform::QuoteForCommandLine(path);
}

// Puts the messages-read flag back when the packet run ends, whichever way it ends.
class KeepMessagesRead {
 public:
  explicit KeepMessagesRead(ReadingState& state) : state_(state), saved_(state.messagesRead) {
    state_.messagesRead = false;
  }
  ~KeepMessagesRead() { state_.messagesRead = saved_; }
  KeepMessagesRead(const KeepMessagesRead&) = delete;
  KeepMessagesRead& operator=(const KeepMessagesRead&) = delete;

 private:
  ReadingState& state_;
  bool saved_;
};

// Unpacks the chosen packet and indexes it; the staging conference list, or nothing when
// the run stops here (the user was told).
std::optional<std::vector<base::ConfListEntry>> StagePacket(ReadingContext& ctx,
                                                            const std::string& packetName) {
  core::Ui& ui = ctx.ui;
  const config::Settings& settings = ctx.settings;
  const bool anyPacket =
      !platform::ListFiles(settings.PacketDir + core::Trim(settings.BoardPrefix) + "*.QW*").empty();
  if (!anyPacket && !platform::FindFileNoCase(settings.WorkDir + "MESSAGES.DAT")) {
    Refuse(ctx, "~ Hey " + ctx.base.names.first + ctx.GetString(kNoPacketHereEntry));
    return std::nullopt;
  }
  import::ReadingUnpack unpacked =
      import::UnpackForReading(ctx, packetName, import::Inflation::Alongside);
  if (!unpacked.ready) return std::nullopt;
  if (unpacked.inflating) {
    // The packet is indexed while its message file is inflated, unless it brought an index
    // of its own, which is read once the file is whole.
    std::optional<Result<import::StagingResult>> alongside;
    if (!platform::FindFileNoCase(import::StagingBasePath(settings))) {
      alongside =
          import::BuildStagingBaseFor(ctx, unpacked.inflating.get(), unpacked.inflating->Headers());
    }
    const bool whole = unpacked.inflating->Finish();
    unpacked.inflating.reset();
    if (alongside && whole) {
      if (!*alongside || ui.dialog.AbortFlag != 0) return std::nullopt;
      return std::move((*alongside)->conferences);
    }
    if (!whole) {
      // The packet did not unpack in-process as it said it would: the unarchiver's own
      // run unpacks it again and tells the user what went wrong.
      import::RemoveStagingBase(import::StagingBasePath(settings));
      ui.dialog.AbortFlag = 0;
      if (!import::UnpackPacket(ctx, core::Trim(ctx.run.CurrentPacket), unpacked.pointers)) {
        return std::nullopt;
      }
    }
  }
  if (!platform::FindFileNoCase(settings.WorkDir + "MESSAGES.DAT")) {
    Refuse(ctx, ctx.GetString(kNoMessageFileEntry));
    return std::nullopt;
  }

  Result<import::StagingResult> staged = Error{};
  if (platform::FindFileNoCase(import::StagingBasePath(settings))) {
    staged = import::LoadStagingBaseFor(ctx);
    if (ctx.run.EndRequested) {
      // The index the packet brought, or an earlier read left, cannot be read: it is built
      // afresh from the message file.
      ctx.run.EndRequested = false;
      ui.dialog.AbortFlag = 0;
      import::RemoveStagingBase(import::StagingBasePath(settings));
      staged = import::BuildStagingBaseFor(ctx);
    }
  } else {
    staged = import::BuildStagingBaseFor(ctx);
  }
  if (!staged || ui.dialog.AbortFlag != 0) return std::nullopt;
  return std::move(staged->conferences);
}

}  // namespace

void ReadBase(ReadingContext& ctx) {
  core::Ui& ui = ctx.ui;
  ui.dialog.AbortFlag = 0;
  ctx.reading.stagingConferences.clear();
  if (ctx.base.IsOpen() && OpenForList(ctx)) {
    LoadReadingList(ctx);
    if (ui.dialog.AbortFlag == 0) ReadingLoop(ctx);
  }
  CloseAfterList(ctx);
  ui.dialog.AbortFlag = 0;
  if (ctx.reloadConferenceList) ctx.reloadConferenceList();
}

void SearchBase(ReadingContext& ctx) {
  core::Ui& ui = ctx.ui;
  ui.dialog.AbortFlag = 0;
  ctx.reading.source = ReadingSource::Base;
  ctx.reading.stagingConferences.clear();
  if (ctx.base.IsOpen() && OpenForList(ctx)) WholeBaseSearch(ctx);
  CloseAfterList(ctx);
  ui.dialog.AbortFlag = 0;
  if (ctx.reloadConferenceList) ctx.reloadConferenceList();
}

void ReadPacket(ReadingContext& ctx, const std::string& packetName) {
  core::Ui& ui = ctx.ui;
  const KeepMessagesRead keep(ctx.reading);
  ui.dialog.AbortFlag = 0;
  if (!ctx.base.IsOpen()) return;

  auto staged = StagePacket(ctx, packetName);
  if (!staged) return;
  const bool archive = !platform::SameNameNoCase(core::Trim(ctx.run.CurrentPacket), "messages.dat");

  ctx.reading.stagingConferences = std::move(*staged);
  ctx.reading.previousConference.reset();
  LoadReadingList(ctx);
  if (ui.dialog.AbortFlag == 0) ReadingLoop(ctx);

  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(15, ui.palette.TitleBack);
  screen.ClearWindow();
  const std::string stagingPath = import::StagingBasePath(ctx.settings);
  if (ctx.reading.messagesRead) {
    core::ShowMessage(ui, core::BoxStyle::Notice, ctx.GetString(kUpdatingStatesEntry));
    auto marked = MarkReadMessages(stagingPath);
    if (!marked) base::ReportBaseError(ctx, marked.error());
  }

  CloseAfterList(ctx);
  if (ctx.reading.modeLabel.size() > 3) ctx.reading.modeLabel.resize(3);
  ctx.reading.source = ReadingSource::Base;
  ctx.reading.stagingConferences.clear();
  ctx.reading.previousConference.reset();
  ui.dialog.AbortFlag = 0;
  if (ctx.reloadConferenceList) ctx.reloadConferenceList();

  if (archive && core::TestOption(config::kStoreIndexInPacket, ctx.settings.Options) &&
      ctx.runShell) {
    if (const auto command =
            StoreIndexCommand(ctx.settings, core::Trim(ctx.run.CurrentPacket), stagingPath)) {
      ctx.runShell("", *command, 0);
    }
  }
}

Result<std::int64_t> MarkReadMessages(const std::string& stagingPath) {
  auto staging = TALVO_TRY(platform::TablesFile::OpenForeign(stagingPath, base::StagingSchema()));
  // One cursor walks the new messages and is always a step ahead of the one that changes
  // them: a changed message leaves the group of new ones, and the walk must not lose its
  // place with it.
  auto walk = TALVO_TRY(staging.OpenTable(base::kQWKHdr, base::MainHdrRecord::Columns()));
  auto change = TALVO_TRY(staging.OpenTable(base::kQWKHdr, base::MainHdrRecord::Columns()));
  TALVO_TRY(walk.SetIndex(base::kStatIndex));
  TALVO_TRY(change.SetIndex(base::kMessIndex));
  const std::string kNewStatus(1, base::message_status::kNew);
  TALVO_TRY(walk.SeekEq({Value{kNewStatus}}));
  std::int64_t marked = 0;
  while (!walk.Eof()) {
    auto record = TALVO_TRY(walk.Retrieve());
    auto message = TALVO_TRY(base::MainHdrRecord::FromRecord(record));
    if (message.STATUS != base::message_status::kNew) break;
    TALVO_TRY(walk.MoveNext());
    if (base::IsNewCount(message.EXPDATE)) continue;
    if (Status s = change.SeekEq({Value{std::int32_t{message.CNUM}}, Value{message.MNUM}}); !s) {
      return s.error();
    }
    // A staging base holds each (conference, number) once; the first of them is this one.
    if (change.Eof()) continue;
    message.STATUS = base::message_status::kOld;
    TALVO_TRY(change.Update(message.ToRecord()));
    if (++marked % kMarksPerCheckpoint == 0) {
      TALVO_TRY(staging.Checkpoint());
    }
  }
  TALVO_TRY(staging.Close());
  return marked;
}

std::optional<std::string> StoreIndexCommand(const config::Settings& settings,
                                             const std::string& packetName,
                                             const std::string& stagingPath) {
  const auto packet = CommandWord(settings.PacketDir + packetName);
  const auto staging = CommandWord(stagingPath);
  if (!packet || !staging || core::IsBlank(settings.ArchiveCommand)) return std::nullopt;
  return settings.ArchiveCommand + " " + *packet + " " + *staging;
}

}  // namespace talvo::reading
