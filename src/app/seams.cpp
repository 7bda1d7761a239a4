// Stand-ins for the functions the main menu reaches in parts still to come. Each is one
// body, replaced whole when its part arrives; the interactive ones tell the user the
// function is not there yet, the others leave everything as it is.
#include "app/seams.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/packet_hooks.h"
#include "app/program.h"
#include "app/side_file_hooks.h"
#include "base/maintenance.h"
#include "base/open_base.h"
#include "core/pickers.h"
#include "core/text_services.h"
#include "core/toolkit.h"
#include "import/import_flow.h"
#include "import/unpack.h"
#include "packets/rotation.h"
#include "platform/dosfiles.h"
#include "reading/reading_loops.h"

namespace talvo::app {

using namespace core;  // the toolkit, strings and run state the top layer is built on

void OpenMessageBase(Program& program) {
  // A table-store error met anywhere else in the program comes to the base through the
  // error report: damage is repaired and the base reopened, and "all files closed"
  // includes the base's tables.
  program.files.hooks.repairBase = [&program] {
    base::BaseContext ctx = BaseContextOf(program);
    base::RepairAndReopenBase(ctx);
  };
  program.files.hooks.closeAllFiles = [&program] { program.messageBase.Close(); };
  base::BaseContext ctx = BaseContextOf(program);
  base::OpenBase(ctx);
}

void StartupImport(Program& program, int kind) {
  import::ImportContext ctx = ImportContextOf(program);
  import::UnpackPackets(ctx, kind);
}

void RotateSentPackets(Program& program) {
  RotateUploadPacket(program);
}

void RotateDownloadPackets(Program& program) {
  import::ImportContext ctx = ImportContextOf(program);
  packets::RotateDownloadPackets(
      ctx, [](import::ImportContext& c) { return import::ImportUnpackedPacket(c).ok(); });
}

// The whole list of the base's conferences; reading screens load the view they need.
void LoadConferenceList(Program& program) {
  if (!program.messageBase.IsOpen()) {
    program.conferences.Clear();
    return;
  }
  base::BaseContext ctx = BaseContextOf(program);
  import::LoadConferenceList(
      ctx, program.conferences,
      import::ListRequest{import::ReadingSource::Base, import::UsedOnly::No, {}});
}

void ImportFlow(Program& program, const std::string& lastImportedPacket) {
  import::ImportContext ctx = ImportContextOf(program);
  (void)import::ImportFlow(ctx, lastImportedPacket);
}

void ReadBase(Program& program) {
  reading::ReadingContext ctx = ReadingContextOf(program);
  reading::ReadBase(ctx);
}

void SearchBase(Program& program) {
  reading::ReadingContext ctx = ReadingContextOf(program);
  reading::SearchBase(ctx);
}

void ReadPacket(Program& program, const std::string& lastReadPacket) {
  reading::ReadingContext ctx = ReadingContextOf(program);
  reading::ReadPacket(ctx, lastReadPacket);
}

void ComposeNewMessage(Program& program) {
  WriteNewMessage(program);
}

void ExportReplies(Program& program) {
  BuildUploadPacket(program);
}

void ExportRepliesOnLeaving(Program& program) {
  BuildAgreedUploadPacket(program);
}

bool RepliesWaiting(Program& program) {
  return UploadIsWaiting(program);
}

void ShowPacketFile(Program& program, const std::string& fileSpec, const std::string& lastPacket) {
  ShowSideFile(program, fileSpec, lastPacket);
}

void NewFilesList(Program& program, const std::string& fileSpec, const std::string& lastPacket) {
  CollectBoardNewFiles(program, fileSpec, lastPacket);
}

void ExtractPointerFiles(Program& program, const std::string& lastPointerPacket) {
  UnpackPointerFiles(program, lastPointerPacket);
}

void BaseMaintenance(Program& program) {
  base::BaseContext ctx = BaseContextOf(program);
  const auto today = base::TodayDayNumber(ctx.clock);
  if (!today) {
    // A system date outside the years the base can record: ageing by it would expire
    // everything, or nothing, wrongly.
    program.messageBase.Close();
    return;
  }
  (void)base::DailyMaintenance(ctx, *today);
}

std::string PickConfigFile(Program& program) {
  // The configuration files of the current directory, which is the home directory.
  const std::optional<core::PickedFile> picked = core::FilePicker(
      program.ui, config::CurrentDirectory(), "*.CFG", program.settings.ConfigFileName);
  return picked ? picked->name : std::string();
}

}  // namespace talvo::app
