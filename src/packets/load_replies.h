// Loading the replies of an upload message file back into the replies conference, as
// taking back an upload packet does. It shares the importer's options, statistics and
// pieces but has one caller, the upload packet.
#pragma once

#include "base/base_state.h"
#include "import/import_packet.h"
#include "platform/result.h"

namespace talvo::packets {

// LoadReplies: reads ReplyDir + BoardName + ".MSG" (an upload message file) back into
// the replies conference 9002: each header block and its text blocks are appended to
// the reply store unchanged, and a MainHdr record (RECTYPE 2, STATUS "R", ready to be
// sent again, STATUS2 the header's status byte, EXPDATE the destination conference, MNUM
// the next reply number)
// is inserted. The header's number field is rewritten to DefaultSplitLines first. The
// replies conference and the master record are updated. A missing file is an error; a
// file cut short loads what is whole (stats.Damaged()). A reply's whole addressee,
// subject and In-Reply-To come back into WholeHdr from the packet's HEADERS.DAT beside
// the file, or from the kludge lines the build put at the top of its text (which come off
// the text).
//
// Reply numbers: CURRENTREPLY is first raised to the highest number conference 9002
// holds (a base whose counter was reset still has its replies), and each reply gets the
// next number not already in 9002, looked up before the insert. When the numbers run
// past 32767 the replies loaded so far are kept and the rest is an error.
Result<import::ImportStats> LoadReplies(base::BaseContext& ctx,
                                        const import::ImportOptions& options = {});

}  // namespace talvo::packets
