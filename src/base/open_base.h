// Opening the message base at every start: creating it when its text store is missing,
// repairing damaged tables, checking that it belongs to the board of the settings, and
// reading the user's names. Also the creation of an empty base and of an empty staging
// base, which TALVO does itself.
//
// Whether the text store of a new base is compressed is the creator's choice:
//   - the environment variable TALVO_TEXT_STORE decides when it is "compressed" or
//     "plain" (letters in any case), for scripted and unattended set-ups;
//   - otherwise an interactive run asks (strings-file entry 330), and Enter, Esc or any
//     answer but "N" keeps the default;
//   - otherwise (batch mode) the default.
// The default is compressed: message mail is full of common words, quote indents and
// separator lines, so the store is markedly smaller, and texts are decoded for display
// at no noticeable cost. A plain store only helps someone who reads the ".FIL" with other
// tools.
#pragma once

#include <string>
#include <string_view>

#include "base/message_base.h"
#include "core/text_services.h"
#include "platform/result.h"

namespace talvo::base {

inline constexpr std::string_view kTextStoreFormVariable = "TALVO_TEXT_STORE";

// Strings-file entries shown here.
inline constexpr int kTextStoreMissingEntry = 207;  // + 67 + " " + base name + 6
inline constexpr int kOldTablesKeptEntry = 67;
inline constexpr int kNewBaseCreatedEntry = 6;
inline constexpr int kOtherBoardEntry = 175;
inline constexpr int kCompressQuestionEntry = 330;

// How often a base that keeps coming back damaged is repaired before the program gives
// up and ends.
inline constexpr int kRepairTries = 3;

// The characters a board id may hold: capital letters, digits (real ids such as "VERT2"
// have them) and these signs. A base whose id holds anything else has its master record
// reset at every opening, so a packet with such an id is refused before it is taken.
inline constexpr std::string_view kBoardNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789(){}@#$%^&-_'~";

// True when the trimmed, upper-cased text holds only allowed characters (or nothing).
bool IsValidBoardName(std::string_view bbsname);

// OpenBase: opens the base of the settings, creating it when its text store is missing
// (the old tables are kept as ".HDB" and the user is told). On return the tables file and
// ConfHdr (all columns) are open and ctx.base.master holds the master record, unless the
// base belongs to another board (entry 175; files closed, AbortFlag -1), a table-store
// error was reported (AbortFlag -1), or the tables stayed damaged after kRepairTries
// repairs (the table-store report of code 88) or could not be repaired (EndRequested).
// A text store shorter than the length recorded with the tables' last checkpoint has
// lost texts: that is reported, and the base stays open for reading but counts as failed.
// BaseFailed tells afterwards whether this opening failed. Each failure is reported as
// core/error_report.h says: until a key is pressed, or once in the batch log.
void OpenBase(BaseContext& ctx);

// The tables file of a base as every opening takes it. MainHdr's indexes other than
// MessIndex may be missing: an import of a large packet drops them while it runs, and a
// crash in between leaves them dropped. They are built again here from the records, as
// are the indexes an opening adds to a base made before them (AddedBaseIndexes), and
// checkpointed before the file is returned.
Result<platform::TablesFile> OpenBaseTables(const std::string& path, platform::OpenCheck check);
// Builds MainHdr's indexes that the open tables file lacks; pending until the next checkpoint.
Status RestoreMainHdrIndexes(platform::TablesFile& tables);

// The repair of the tables file after "needs repair" met outside OpenBase: closes the
// base, repairs it and opens it again. The operation that met the damage is abandoned
// (AbortFlag -1); EndRequested when the repair could not run.
void RepairAndReopenBase(BaseContext& ctx);

// CreateBase: a new, empty base in the files of the settings: the tables file with every
// table and index and one master record (blank BBSNAME), an empty reply store unless one
// is there, and a text store holding only its header block, compressed or not as
// ChooseTextForm says. A free list left from an earlier text store is removed (its
// extents would point into texts that no longer exist). The text store is written last,
// so a base whose creation was cut short is created again at the next opening.
Status CreateBase(BaseContext& ctx);
// The same files without asking.
Status CreateBaseFiles(const BaseFiles& files, core::TextForm form);

// CreateStagingBase: WorkDir + "Messages.HDR" with empty QWKHdr and QWKAltHdr tables and
// their indexes, replacing any older one.
Status CreateStagingBase(BaseContext& ctx);

// The form of a new base's text store (see the top of this file).
core::TextForm ChooseTextForm(BaseContext& ctx);

// A failure met by an operation on the base (its tables, text store, reply store or free
// list): "needs repair" repairs and reopens the base (RepairAndReopenBase); any other
// error is reported with its number (ErrorNumber) through core::ReportTableStoreError
// (entry 15 + ".. Error Number: " + the number, AbortFlag).
void ReportBaseError(BaseContext& ctx, const Error& error);

}  // namespace talvo::base
