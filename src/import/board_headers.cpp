// Keeping how the board sends its long fields in the base's state.
#include "import/board_headers.h"

#include "base/base_state.h"
#include "import/extended_headers.h"
#include "platform/dosfiles.h"

namespace talvo::import {

// headersDat follows only this packet, so a board that stops sending HEADERS.DAT loses it, while
// kludges once set stays set through before. Names are appended straight to workDir, so it must
// end with a separator; lookups ignore letter case.
BoardHeaders HeadersOfPacket(const std::string& workDir, bool kludgesSeen,
                             const BoardHeaders& before) {
  BoardHeaders headers;
  headers.headersDat =
      platform::FindFileNoCase(workDir + std::string(kHeadersFileName)).has_value();
  headers.kludges = kludgesSeen || before.kludges ||
                    platform::FindFileNoCase(workDir + "TOREADER.EXT").has_value();
  return headers;
}

// Decodes only the two known bits of HDRKINDS; any other bits are ignored.
BoardHeaders BoardHeadersOf(const base::BaseStateRecord& state) {
  return {(state.HDRKINDS & kSendsHeadersDat) != 0, (state.HDRKINDS & kSendsKludges) != 0};
}

base::BaseStateRecord WithBoardHeaders(base::BaseStateRecord state, const BoardHeaders& headers) {
  // HDRKINDS is rebuilt from scratch, dropping any other bits: kludges alone gives 2, both flags
  // give 3.
  state.HDRKINDS = static_cast<std::int16_t>((headers.headersDat ? kSendsHeadersDat : 0) |
                                             (headers.kludges ? kSendsKludges : 0));
  return state;
}

Status KeepBoardHeaders(platform::TablesFile& tables, const BoardHeaders& headers) {
  auto state = TALVO_TRY(base::ReadBaseState(tables));
  // Comparing the decoded flags skips the write for an unchanged board; a failed read returns
  // before anything is written.
  if (BoardHeadersOf(state) == headers) return Ok{};
  return base::WriteBaseState(tables, WithBoardHeaders(state, headers));
}

Result<BoardHeaders> KeptBoardHeaders(platform::TablesFile& tables) {
  auto state = TALVO_TRY(base::ReadBaseState(tables));
  return BoardHeadersOf(state);
}

}  // namespace talvo::import
