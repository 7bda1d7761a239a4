// The packet picker: the download packet a command works on, chosen from the packet
// directory, with a freshly arrived packet put at the head of the numbered history.
#pragma once

#include <string_view>

#include "config/settings.h"
#include "core/run_state.h"
#include "core/ui.h"

namespace talvo::import {

// Lets the user choose the download packet to work on and makes it the run state's
// CurrentPacket (the file name in the packet directory, without padding). fileName is
// the side file the caller is after ("BBSNEWS", "BLT*.*"; may be empty): in ZIP packets
// only those that hold such a file are offered, and a copy of it already taken out into
// the work directory is offered first. With the numbered packet history, a fresh
// BoardName.QWK is named BoardPrefix + "00.QWK" and, when it sorts first, the history is
// renumbered so that it becomes 01. One qualifying entry is taken without asking. False
// when no packet qualifies, or when the user leaves the list with Esc (which empties
// CurrentPacket); true once an entry is chosen (the blank one empties CurrentPacket).
// marking is the packet used last for the same command; it stands out in the list.
[[nodiscard]] bool PacketPicker(core::Ui& ui, const config::Settings& settings, core::RunState& run,
                                std::string_view fileName, std::string_view marking);

}  // namespace talvo::import
