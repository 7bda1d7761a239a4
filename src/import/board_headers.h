// How a board sends the fields that do not fit a header block: in a HEADERS.DAT beside the
// message file, or as kludge lines at the top of the texts. The upload packet answers in
// the same way, so the base keeps what the board's last packet showed.
#pragma once

#include <cstdint>
#include <string>

#include "base/schema.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::import {

// The bits of the base state's HDRKINDS.
enum HeaderKind : std::uint16_t {
  kSendsHeadersDat = 1,  // its packets carry a HEADERS.DAT
  kSendsKludges = 2,     // its texts start with kludge lines, or it sends a TOREADER.EXT
};

struct BoardHeaders {
  bool headersDat = false;
  bool kludges = false;
  bool operator==(const BoardHeaders&) const = default;
};

// What a packet unpacked in workDir shows: a HEADERS.DAT there, and kludge lines when its
// texts had them (kludgesSeen) or a TOREADER.EXT is there. A board that sent kludge lines
// before still does: a packet whose fields all fit has none, and says nothing against it.
BoardHeaders HeadersOfPacket(const std::string& workDir, bool kludgesSeen,
                             const BoardHeaders& before);

BoardHeaders BoardHeadersOf(const base::BaseStateRecord& state);
base::BaseStateRecord WithBoardHeaders(base::BaseStateRecord state, const BoardHeaders& headers);

// Keeps what the packet showed in the base's state; the state is written only when it
// changed. Writing it closes a cursor, which commits what is pending: it is done when
// nothing is.
Status KeepBoardHeaders(platform::TablesFile& tables, const BoardHeaders& headers);
// What the base's state says.
Result<BoardHeaders> KeptBoardHeaders(platform::TablesFile& tables);

}  // namespace talvo::import
