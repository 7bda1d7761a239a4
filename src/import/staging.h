// The staging base of a packet read without import: the tables QWKHdr and QWKAltHdr of
// WorkDir + "Messages.HDR", indexing the messages of the unpacked MESSAGES.DAT (whose
// texts stay where they are), and the staging conference list the conference screen
// shows for the packet. Built from the message file, or taken over from an earlier build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_base.h"
#include "base/schema.h"
#include "import/import_context.h"
#include "import/qwk_format.h"
#include "platform/result.h"

namespace talvo::import {

// Strings-file entries shown here.
inline constexpr int kIndexingPacketEntry = 218;       // first line of the build box
inline constexpr int kLoadingIndexEntry = 217;         // first line of the load box
inline constexpr int kIndexingConferenceEntry = 34;    // build progress: + number + "... "
inline constexpr int kWorkingOnConferenceEntry = 199;  // load progress: + number + "... "
inline constexpr int kSameMessageTwiceEntry = 176;     // a (conference, number) staged twice
inline constexpr int kSecondSkippedEntry = 50;         //   ... and the second is skipped

// Where the progress of both is shown.
inline constexpr int kStagingProgressRow = 24;
inline constexpr int kStagingProgressColumn = 42;

// How often a staging base that stays damaged is repaired before LoadStagingBase gives up
// (EndRequested: the caller builds it afresh).
inline constexpr int kStagingRepairTries = 2;

// The counts of one staging build (the load counts only messages and conferences).
struct StagingCounts {
  std::int64_t read = 0;            // headers with text looked at, and polls staged
  std::int64_t staged = 0;          // QWKHdr records inserted (the polls' included)
  std::int64_t duplicates = 0;      // a (conference, number) met a second time
  std::int64_t excluded = 0;        // messages of excluded conferences
  std::int64_t personal = 0;        // personal-mail pointers in QWKAltHdr
  std::int64_t copied = 0;          // messages to or from the user copied into the base
  std::int64_t personalCopies = 0;  // personal-mail pointers added to the base's AltHdr
};

// The staging conference list (entries in the ConfHdr projection layout, the STATUS
// position holding the new-mail flag) with the counts behind it.
struct StagingResult {
  std::vector<base::ConfListEntry> conferences;
  StagingCounts counts;
};

struct StagingOptions {
  // The control-file step run first (the conference part's ReadControlFile); it sets
  // AbortFlag to stop. Empty: no step.
  std::function<void(base::BaseContext&)> readControlFile;
  // The message file when it is read as it is being inflated (it must outlive the build);
  // none: WorkDir + "MESSAGES.DAT".
  const ByteSource* messages = nullptr;
  // HEADERS.DAT when it is read as it is being inflated (it must outlive the build); none:
  // WorkDir + "HEADERS.DAT", when there is one.
  const ByteSource* headers = nullptr;
};

// What a build's staging base is called until it is whole: the staging base's name and this.
inline constexpr std::string_view kStagingBuildingSuffix = "-building";

// The path of the staging base, as spelled on disk when it exists.
std::string StagingBasePath(const config::Settings& settings);

// Removes a staging tables file and the companions the store keeps beside it, and what a
// build of it left unfinished.
void RemoveStagingBase(const std::string& path);

// BuildStagingBase: indexes WorkDir + "MESSAGES.DAT" into the staging base (created
// empty when missing) and gives the staging conference list: personal mail (when any
// message is to the user or an alias) first, then replies, then one entry per run of
// messages of one conference in file order, each counted new and total. Votes (status
// "V") are no messages: they are neither staged nor counted. A conference the
// base does not know is named "Unknown 1", "Unknown 2" …; a known board conference is
// marked used and selected in ConfHdr. Excluded conferences are counted and left out; a
// (conference, number) met again is shown to the user and skipped. With option bit 5
// messages to or from the user or an alias are also copied into the base (texts at the
// end of the text store; archived with option bit 30) and counted under personal mail.
// When the message file is larger than the free space of the work directory the user is
// asked whether to go on. An error (AbortFlag -1) when the control-file step stopped, the
// user declined, a file cannot be opened, or a table-store failure was reported.
Result<StagingResult> BuildStagingBase(base::BaseContext& ctx, const StagingOptions& options = {});

// LoadStagingBase: the staging conference list from the existing staging base: messages
// per run of one conference, those with EXPDATE 1 counted new, personal mail first: the
// staged messages addressed to USERNAME (any case), mail to an alias not counted. A
// damaged staging base is repaired and read again; when the repair cannot run, or the
// base stays damaged, EndRequested is set and the caller removes it and builds it afresh.
Result<StagingResult> LoadStagingBase(base::BaseContext& ctx, const StagingOptions& options = {});

// The program's calls: the control-file step of the conference part, the conference
// count kept in the ctx.
Result<StagingResult> BuildStagingBaseFor(ImportContext& ctx, const ByteSource* messages = nullptr,
                                          const ByteSource* headers = nullptr);
Result<StagingResult> LoadStagingBaseFor(ImportContext& ctx);

}  // namespace talvo::import
