// The upload packet: the user's ready replies (and the queued subscription requests) go
// into the upload message file, split where the user asked and copied to the recipients
// of carbon-copy lists, and the file is packed into BoardName + ".REP" with the user's
// archiver. A reply leaves the base only once the packet is known to hold it. At the next
// start the packet is either taken back into the replies conference or kept as numbered
// history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "import/import_context.h"
#include "platform/result.h"

namespace talvo::packets {

// Strings-file entries used here.
inline constexpr int kPacketExistsEntry = 177;   // an upload packet is already there
inline constexpr int kSendRequestsEntry = 211;   // the question when only requests go out
inline constexpr int kSendRepliesEntry = 212;    // the question before packing
inline constexpr int kContinuedEntry = 236;      // opens every part after the first
inline constexpr int kContinuedNextEntry = 237;  // closes every part before the last

// Split sizes below this would leave no line for the text of a part: the continuation
// line, the closing line and the trailer take six.
inline constexpr int kSmallestSplit = 7;

// The files of the upload packet in the reply directory.
struct UploadFiles {
  std::string messageFile;  // BoardName + ".MSG": the message file being built
  std::string packet;       // BoardName + ".REP": the upload packet
  std::string lastSent;     // BoardPrefix + "01.MSG": the message file packed last
};
UploadFiles UploadFilesOf(const config::Settings& settings);

// One recipient of a carbon-copy list.
struct CarbonCopy {
  std::string name;  // upper case, at most 25 characters, trimmed
  std::uint16_t conference = 0;
  bool operator==(const CarbonCopy&) const = default;
};

// The recipients of a carbon-copy list file's text: for every line that is not blank
// (carriage returns dropped), the line without its leading blanks and upper-cased; its
// first 25 characters trimmed are the name, and the first number after them the
// conference (0 when there is none).
std::vector<CarbonCopy> CarbonCopyRecipients(const std::vector<std::string>& lines);

// The split size a reply's number field asks for: 0 (or less) never splits, sizes 1 to
// 6 are taken as kSmallestSplit.
int EffectiveSplit(std::int32_t requested);

// The subject of part k of a split reply: the subject's beginning, trimmed, + " #" + the
// part number in two digits (more when it needs them), never longer than 25.
std::string PartSubject(std::string_view subject, int part);

enum class BuildResult {
  NothingToSend,  // no ready reply and no queued request
  Declined,       // the user said no
  Built,          // the packet holds this build's messages; the base is up to date
  Failed,         // nothing was sent; every reply is still in the base; the user was told
};

struct BuildReport {
  BuildResult result = BuildResult::NothingToSend;
  int replies = 0;   // replies that went out
  int messages = 0;  // messages written for them (parts and copies count one each)
  int held = 0;      // replies kept in the replies conference
};

// BuildReplyPacket: builds the upload packet from the replies conference.
//  - An upload message file an earlier build left (its packing failed, or the program
//    stopped) is loaded back into the replies conference first, never thrown away.
//  - Asks before it packs, and whether to append to an upload packet that is there;
//    with "/EXPORT" on the command line nothing is asked and an existing packet is
//    appended to. Appending unpacks the old message file with the unarchiver and adds
//    the new messages after the old ones.
//  - Held replies stay; replies marked deleted go; replies to the personal-mail or the
//    replies conference, and carbon copies whose list names nobody, are held and the
//    user is told why.
//  - After the archiver has run the packet is checked: it must be there, have changed,
//    and hold exactly the message file that was written. Only then do the sent replies
//    leave the base, the held ones are numbered from 1, QCONFIG.TXT goes and the message
//    file becomes BoardPrefix + "01.MSG". Otherwise the message file is removed, the
//    base is left as it was, and the user is told (the batch log in batch mode).
// External commands run through the shell service, from a command script in the work
// directory.
BuildReport BuildReplyPacket(import::ImportContext& ctx);

// Loads an upload message file an earlier run left in the reply directory back into the
// replies conference and removes it; nothing to do when there is none. The file stays
// when the loading failed.
Status LoadLeftMessageFile(import::ImportContext& ctx);

// The sent-packet history of the reply directory: the files named prefix + digits +
// ".REP" (nothing else, so board "ABC" never takes board "ABCDEF"'s packets), ordered by
// their numbers.
std::vector<std::string> SentPacketHistory(const std::string& replyDir, std::string_view prefix);

// RotateSentPackets: at the start of an interactive run, when an upload packet of the
// board is there, asks whether it went out (entry 177; the default answer follows option
// bit 3). "No" takes it back: the packet is unpacked and its replies loaded into the
// replies conference; the packet goes only after that succeeded. Otherwise, with the
// numbered history on, it becomes BoardPrefix + "01.REP" and the older ones move up by
// one, those beyond the keep count removed.
void RotateSentPackets(import::ImportContext& ctx);

}  // namespace talvo::packets
