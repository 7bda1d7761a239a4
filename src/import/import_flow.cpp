// The import command and the import of an unpacked packet.
#include "import/import_flow.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text.h"
#include "core/toolkit.h"
#include "import/conferences.h"
#include "import/unpack.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace talvo::import {

namespace fs = std::filesystem;
using core::Trim;

namespace {

// A question in a box: the answer key, upper-cased and echoed.
std::string Ask(ImportContext& ctx, std::string text) {
  core::Ui& ui = ctx.ui;
  const std::string key = core::Ask(ui, core::BoxStyle::Question, std::move(text), core::Echo::Yes);
  ui.screen().SetWindow(1, platform::Screen::kRows);
  return key;
}

void Tell(ImportContext& ctx, std::string text) {
  core::ShowMessage(ctx.ui, core::BoxStyle::Error, std::move(text));
}

bool WorkHoldsMessages(const ImportContext& ctx) {
  return platform::FileExists(ctx.settings.WorkDir + "MESSAGES.DAT");
}

}  // namespace

namespace {

std::string UnfinishedImportPath(const ImportContext& ctx) {
  return ctx.settings.BaseDir + std::string(kUnfinishedImportName);
}

}  // namespace

std::optional<std::string> UnfinishedImport(const ImportContext& ctx) {
  const std::string mark = UnfinishedImportPath(ctx);
  std::string packet;
  {
    std::ifstream in(mark, std::ios::binary);
    if (!in) return std::nullopt;
    std::getline(in, packet);
  }
  packet = Trim(packet);
  if (!packet.empty() && platform::FindFileNoCase(ctx.settings.PacketDir + packet)) return packet;
  std::error_code ignored;
  fs::remove(mark, ignored);
  return std::nullopt;
}

Result<ImportStats> ImportUnpackedPacket(ImportContext& ctx) {
  // Removed when the import ends, whether it succeeded or failed and said so; a run that
  // is killed leaves it, and the next start imports the packet again.
  const std::string mark = UnfinishedImportPath(ctx);
  const std::string packet = Trim(ctx.run.CurrentPacket);
  if (!packet.empty()) {
    std::ofstream out(mark, std::ios::binary | std::ios::trunc);
    out << packet << "\n";
  }
  struct RemoveMark {
    const std::string& path;
    ~RemoveMark() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } removeMark{mark};
  const std::string spelled = ctx.settings.WorkDir + "MESSAGES.DAT";
  ImportOptions options;
  options.readControlFile = [&ctx](base::BaseContext& context) {
    ReadControlFile(context, ctx.conferences);
  };
  auto stats = ImportPacket(ctx, platform::FindFileNoCase(spelled).value_or(spelled), options);
  if (!stats) {
    ctx.run.ImportFailed = true;
    return stats;
  }
  ShowImportStatistics(ctx, *stats);
  // A message file so damaged that not one message could be taken from it is a failed
  // import, not an empty one: the packet stays where it is and a batch run says so.
  const bool damaged =
      stats->scanStop != ScanStop::EndOfFile && stats->scanStop != ScanStop::Running;
  if (damaged && stats->written == 0 && stats->duplicates == 0 && stats->excluded == 0) {
    ctx.run.ImportFailed = true;
    return Error::Format(DamageNote(*stats));
  }
  return stats;
}

std::string ImportFlow(ImportContext& ctx, const std::string& lastPacket) {
  core::Ui& ui = ctx.ui;
  ui.dialog.AbortFlag = 0;

  bool importWaiting = false;
  bool emptyFirst = false;
  if (WorkHoldsMessages(ctx)) {
    const std::string key = Ask(ctx, ctx.GetString(kUnpackedPacketWaitingEntry));
    if (key == platform::key::Esc) return {};
    if (key == "N") {
      emptyFirst = true;
    } else {
      importWaiting = true;
    }
  }

  if (!importWaiting) {
    if (platform::ListFiles(ctx.settings.PacketDir + "*.QWK").empty()) {
      Tell(ctx, "~ Hey " + ctx.base.names.first + ctx.GetString(kNoPacketEntry));
      core::ErrorTune(ui);
      (void)core::WaitKey(ui);
      ui.screen().SetWindow(1, platform::Screen::kRows);
      return {};
    }
    const std::string key = Ask(ctx, ctx.GetString(kUnpackAndImportEntry));
    if (key != "Y") return {};
    if (emptyFirst) {
      if (const Status emptied = EmptyWorkDirectory(ctx); !emptied) {
        ReportWorkDirectoryFailure(ctx, emptied.error());
        return {};
      }
    }
    if (!UnpackForReading(ctx, lastPacket).ready) return {};
    if (!WorkHoldsMessages(ctx)) {
      Tell(ctx, ctx.GetString(kUnpackFailedEntry));
      core::ErrorTune(ui);
      const std::string key = core::WaitKey(ui);
      ui.screen().SetWindow(1, platform::Screen::kRows);
      return key;
    }
  }

  (void)ImportUnpackedPacket(ctx);
  if (ui.dialog.AbortFlag != 0) return {};
  platform::Screen& screen = ui.screen();
  screen.SetWindow(1, platform::Screen::kRows);
  screen.SetColor(15, 1);
  screen.Print(kHitAKeyRow, kHitAKeyColumn, kHitAKeyText);
  return core::WaitKey(ui);
}

}  // namespace talvo::import
