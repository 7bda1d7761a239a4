// The upload packet: the user's ready replies (and the queued subscription requests) go
// into the upload message file, split where the user asked and copied to the recipients
// of carbon-copy lists, and the file is packed into BoardName + ".REP" with the user's
// archiver. A reply leaves the base only once the packet is known to hold it. At the next
// start the packet is either taken back into the replies conference or kept as numbered
// history.
#pragma once

#include <cstdint>
#include <functional>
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
  std::string packing;      // BoardName + ".RPN": the packet while the archiver builds it
  std::string writing;      // BoardName + ".MS~": the message file until its replies are marked
};
UploadFiles UploadFilesOf(const config::Settings& settings);

// What the base records about the upload packet (BaseState's UPLOADSTEP), committed
// together with the replies it concerns.
enum class UploadStep : std::int16_t {
  None = 0,
  Building = 1,   // the replies of STATUS "S" are in the packet being built
  TakenBack = 2,  // the packet's replies are back in the base; the packet is to go
};

// A file's length and a 32-bit hash of its bytes (FNV-1a): what tells the packet of a
// build, or a packet taken back, from any other.
struct Fingerprint {
  std::uint32_t sum = 0;
  std::int64_t size = 0;
  bool operator==(const Fingerprint&) const = default;
};
Fingerprint FingerprintOf(std::string_view bytes);

// The moments at which a build or a take-back has committed a step; tests kill the
// process there.
enum class UploadPoint {
  MessageFileWritten,  // the message file is whole; the base does not know of it yet
  RepliesMarked,       // the replies are marked as in the packet being built
  PacketPacked,        // the archiver's packet is checked, under its temporary name
  PacketInPlace,       // the packet has its name; the base still holds the replies
  BuildCommitted,      // the replies have left the base
  PacketUnpacked,      // a packet to take back is unpacked; nothing is loaded yet
  RepliesTakenBack,    // its replies are in the base, the packet is still there
  PacketDeleted,       // the packet taken back is gone; the base still says so
};

struct UploadOptions {
  // Called at each point (tests kill the process there).
  std::function<void(UploadPoint)> atPoint;
  // The user has already said to pack the replies (on leaving the program): nothing more
  // is asked, and an upload packet that is there is added to, which never loses a reply.
  bool agreed = false;
};

// Finishes what an earlier run left half-done with the upload packet, without asking:
//  - a build whose replies are marked: when the packet holds the build's message file
//    the replies leave the base, else they are ready again and the message file goes;
//  - a packet taken back whose replies are in the base: the packet goes;
//  - an upload message file with nothing recorded about it: when the packet holds it, it
//    is kept as BoardPrefix + "01.MSG"; any other was not written by a build (a build
//    writes BoardName + ".MS~" until its replies are marked) and its replies are loaded
//    into the replies conference, whole or not at all, and it goes.
// The temporary files of a build (".MS~", ".RPN") are deleted. The lines say what was done, for a
// box or the batch log.
Result<std::vector<std::string>> FinishLeftUpload(import::ImportContext& ctx);

// One recipient of a carbon-copy list.
struct CarbonCopy {
  std::string name;  // upper case, at most 25 characters, trimmed
  std::uint16_t conference = 0;
  bool operator==(const CarbonCopy&) const = default;
};

// The recipients of a carbon-copy list file's text: for every line that is not blank
// (carriage returns dropped), the line without its leading blanks and upper-cased; its
// first 25 characters trimmed are the name, and the first number in columns 25 to 34 the
// conference (0 when there is none). A number that starts in column 25 is the conference
// and not part of the name.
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
  std::string packet;              // the upload packet's path, when one was built
  int replies = 0;                 // replies that went out
  int messages = 0;                // messages written for them (parts and copies count one each)
  bool requests = false;           // the conference requests went out with them
  int requestMessages = 0;         // the messages they went as (among messages)
  std::string requestsTo;          // the board's control name, when they went as control
                                   // messages; empty for the configuration message
  int held = 0;                    // replies kept in the replies conference
  int votes = 0;                   // votes on polls that went out (among messages)
  std::vector<std::string> notes;  // why replies were held, what an earlier run left
};

// Whether a build would have something to send: a ready reply, a ready vote or the
// conference requests. Asks nothing and changes nothing.
Result<bool> UploadWaiting(import::ImportContext& ctx);

// BuildReplyPacket: builds the upload packet from the replies conference.
//  - What an earlier run left half-done is finished first (FinishLeftUpload).
//  - Asks before it packs, and whether to append to an upload packet that is there;
//    with "/EXPORT" on the command line nothing is asked and an existing packet is
//    appended to. Appending unpacks the old message file with the unarchiver and adds
//    the new messages after the old ones.
//  - Held replies stay; replies marked deleted go; replies to the personal-mail or the
//    replies conference, and carbon copies whose list names nobody, are held and the
//    user is told why.
//  - Every reply leaves exactly once, whenever the program stops: the message file is
//    written whole under BoardName + ".MS~", then its replies are marked "S" together
//    with its fingerprint in one commit, and it takes its name; the archiver packs into BoardName +
//    ".RPN" (a copy of the packet when appending), which must hold exactly the message file and
//    only then takes the packet's name; then, in one commit, the marked replies leave the base, the
//    held ones are numbered from 1 and the mark goes. QCONFIG.TXT goes once the packet holds it,
//    and the message file becomes BoardPrefix + "01.MSG" before that commit.
//  - The requests go as control messages, one per request, when the board's control
//    kept in the base (its DOOR.ID) takes them, else as the configuration message.
//    Requests that could not be sent are named in the notes; when none of them and no
//    reply made a message, QCONFIG.TXT goes all the same. A failure before the
//    packet has its name leaves the replies ready and the packet as it was, and the user is told
//    (the batch log in batch mode).
// External commands run through the shell service, from a command script in the work
// directory.
BuildReport BuildReplyPacket(import::ImportContext& ctx, const UploadOptions& options = {});

// The sent-packet history of the reply directory: the files named prefix + digits +
// ".REP" (nothing else, so board "ABC" never takes board "ABCDEF"'s packets), ordered by
// their numbers.
std::vector<std::string> SentPacketHistory(const std::string& replyDir, std::string_view prefix);

// RotateSentPackets: finishes what an earlier run left half-done (FinishLeftUpload, also
// in batch mode). Then, at the start of an interactive run, when an upload packet of the
// board is there, asks whether it was sent to the board, saying what each answer does;
// only "Y" and "N" answer, Esc leaves the packet for the next start. "N" takes it back:
// the packet is unpacked and its replies loaded into the replies conference, ready to go
// again, in one commit that also records the packet's fingerprint; then the packet goes.
// "Y", with the numbered history on, makes it BoardPrefix + "01.REP" and moves the older
// ones up by one, those beyond the keep count removed; without the history it stays.
void RotateSentPackets(import::ImportContext& ctx, const UploadOptions& options = {});

}  // namespace talvo::packets
