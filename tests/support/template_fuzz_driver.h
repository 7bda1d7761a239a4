// Runs arbitrary bytes through the template and macro engine of replies and checks what
// must hold whatever they are. The fuzz target and the replay of its corpus share it, so
// that a kept input replays exactly as it was found.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/schema.h"
#include "replies/templates.h"

namespace talvo::test {

// The input's first byte is the macro character; the rest of its first line stands for
// every text of the answered message (author, addressee, subject and the Usenet texts),
// as a packet could send them; the rest is the template's text.
inline bool ExpandTemplateFuzzInput(std::string_view bytes) {
  replies::MacroInputs in;
  if (!bytes.empty()) {
    in.macroChar = bytes.front();
    bytes.remove_prefix(1);
  }
  const auto end = bytes.find('\n');
  const std::string packetText(bytes.substr(0, end));
  bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);

  base::MainHdrRecord answered;
  answered.MTO = answered.MFROM = answered.MSUBJ = packetText;
  answered.DATETIME = base::PackDateTime({3, 7, 95, 14, 5});
  in.answered = answered;
  in.conferenceName = "FUZZ";
  in.firstName = "Ann";
  in.lastName = "Lee";
  in.monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  in.usenet = {packetText, packetText, packetText, packetText, packetText, packetText};

  const replies::ExpandedTemplate out = replies::ExpandTemplate(bytes, in);
  // Each line comes from one line of the template; only the tag line is ever dropped.
  std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (!bytes.empty() && bytes.back() != '\n') ++lines;
  if (out.lines.size() > lines) return false;
  if (out.lines.size() < lines && !out.fidoTag) return false;
  for (std::string line : out.lines) {
    if (line.find('\n') != std::string::npos) return false;
    replies::ExpandBodyMacros(line, in.macroChar, in.now);
  }
  return true;
}

}  // namespace talvo::test
