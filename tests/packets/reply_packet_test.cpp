// The upload packet: what goes into the message file (split parts, carbon copies, the
// configuration message), what stays in the replies conference, appending, packing that
// fails, taking a packet back and the history of sent packets. Packets are made and read
// with the shipped pkzip and pkunzip, and every one goes through the REP checker.
#include "packets/reply_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/poll_tables.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "core/text.h"
#include "import/board_headers.h"
#include "import/conferences.h"
#include "import/door_id.h"
#include "import/polls.h"
#include "import/voting.h"
#include "packet_generator/packet_writer.h"
#include "packets/config_message.h"
#include "packets/vote_upload.h"
#include "platform/archive.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "replies/store_reply.h"
#include "support/board_fixture.h"
#include "support/rep_checker.h"

namespace talvo::packets {
namespace {

namespace fs = std::filesystem;
using base::MainHdrRecord;

// Ends each line in the message texts the tests expect from the packet, as BodyText and Trailer
// use it.
const std::string kEnd(1, '\xE3');
// The build directory that holds the shipped pkzip, ending in a slash so program names join
// straight onto it.
const std::string kBuildHome = std::string(TALVO_HOME_BUILD_DIR) + "/";

// The tear line and the signature line the composition ends every reply with.
std::string Trailer() {
  return "---" + kEnd + " * Talvo * Test Board" + kEnd;
}

// A reply as a test asks for it.
struct Reply {
  // The defaults give a private three-line reply to JANE ROE in conference 1, ready to send. Tests
  // name only what differs, using designated initializers, which must follow the field order
  // below.
  std::string to = "JANE ROE";
  std::string subject = "Lunch";
  int conference = 1;
  int lines = 3;  // body lines "Line 1" …
  // 0 never splits; a positive value is the split size, raised to kSmallestSplit when it is
  // smaller.
  int split = 0;
  std::string inReplyTo{};
  replies::Hold hold = replies::Hold::Send;
  replies::Privacy privacy = replies::Privacy::Private;
};

std::string BodyText(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "Line " + std::to_string(i) + kEnd;
  return text;
}

// A board with conferences 0, 1 and 12, the shipped archivers, and "/EXPORT" on its
// command line, so that the build asks nothing unless a test says otherwise.
class ReplyPacketTest : public ::testing::Test {
 protected:
  // /EXPORT keeps the build from asking whether to append; tests that need the questions clear the
  // command line. CreateBase makes the message base with conferences 0, 1 and 12.
  ReplyPacketTest() {
    config::Settings& s = board.settings();
    s.ArchiveCommand = "/NS " + kBuildHome + "pkzip";
    board.CommandLine(" /EXPORT");
    board.CreateBase(core::TextForm::Plain, {0, 1, 12});
    // The replies conference gets its own entry in the conference list, whose TOTALMSGS
    // HeldRepliesStayAndAreNumberedFromOne reads after a build.
    base::ConfListEntry replies;
    replies.CONFNO = base::kRepliesConference;
    replies.CONFNAME = "Replies";
    board.conferenceList().Assign({replies});
  }

  config::Settings& settings() { return board.settings(); }
  std::string ReplyDir() { return settings().ReplyDir; }
  std::string PacketPath() { return ReplyDir() + "TALVOBBS.REP"; }

  MainHdrRecord Store(const Reply& r) {
    // The body is written to the editor's work file, and the draft's editedFile points at it when
    // StoreReply files the reply.
    const std::string edited = replies::WorkFilePath(settings(), replies::kEditorFile);
    std::vector<std::string> body;
    for (int i = 1; i <= r.lines; ++i) body.push_back("Line " + std::to_string(i));
    test::WriteAll(edited, platform::EditorFileText(body));
    replies::ReplyDraft draft;
    draft.to = r.to;
    draft.subject = r.subject;
    draft.conference = static_cast<std::int16_t>(r.conference);
    draft.inReplyTo = r.inReplyTo;
    draft.privacy = r.privacy;
    draft.hold = r.hold;
    draft.splitLines = r.split;
    draft.signatureLine = Trailer();
    draft.editedFile = edited;
    auto stored = replies::StoreReply(board.importCtx(), draft);
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : stored.error().message);
    // On failure an empty record comes back, so the caller's checks still run and report.
    return stored.ok() ? stored->record : MainHdrRecord{};
  }

  BuildReport Build() { return BuildReplyPacket(board.importCtx()); }

  // The packet's messages, after the checker found nothing wrong with it.
  std::vector<test::RepMessage> Sent() {
    // The checker unpacks into a scratch directory under the board's temporary directory. It
    // returns the messages even when it found problems, so the expectation below names them and
    // the caller's checks still run.
    const std::string scratch = board.temp().Dir() + "check/";
    const test::RepCheck check = test::CheckReplyPacket(PacketPath(), "TALVOBBS", scratch);
    EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
    return check.messages;
  }

  std::vector<MainHdrRecord> Replies() {
    std::vector<MainHdrRecord> out;
    // The rows are not assumed to come in message order, so the replies are sorted by MNUM.
    for (const MainHdrRecord& m : board.All<MainHdrRecord>(base::kMainHdr)) {
      if (m.CNUM == base::kRepliesConference) out.push_back(m);
    }
    std::sort(out.begin(), out.end(),
              [](const MainHdrRecord& a, const MainHdrRecord& b) { return a.MNUM < b.MNUM; });
    return out;
  }

  // The stored texts of the replies conference, keyed by subject.
  std::map<std::string, std::string> StoredTexts() {
    std::map<std::string, std::string> out;
    auto store =
        base::OpenReplyStore(base::FilesOf(settings()).replyStore, base::StoreAccess::Read);
    // With no reply store, as after a build that sent everything, the map is empty.
    if (!store.ok()) return out;
    for (const MainHdrRecord& m : Replies()) {
      auto text = store->ReadText({m.MPTR, m.MLEN});
      EXPECT_TRUE(text.ok());
      // Trimmed subjects are the keys, so two replies with one subject would share an entry; the
      // tests give each reply its own subject.
      out[core::Trim(m.MSUBJ)] = text.ok() ? *text : "";
    }
    return out;
  }

  // Whether the screen shows the text on one row, or the last box anywhere in its lines
  // (a long line of a box is broken into several).
  bool ScreenShows(std::string_view text) {
    for (int row = 1; row <= platform::Screen::kRows; ++row) {
      if (test::TrimmedRow(board.screen(), row).find(text) != std::string::npos) return true;
    }
    // Each '~' in the last box's text is read as a blank before the search.
    std::string box = board.ui().dialog.LastBoxText;
    std::replace(box.begin(), box.end(), '~', ' ');
    return box.find(text) != std::string::npos;
  }

  test::TestBoard board{"talvo_rep", {.home = test::Home::Build}};
};

TEST_F(ReplyPacketTest, SplitSizesGiveThePartsTheUserAskedFor) {
  // The strings that open and close split parts come from the shipped strings file, so the test
  // follows whatever wording that file holds.
  const std::string continued = board.files().strings().GetString(kContinuedEntry);
  const std::string closing = board.files().strings().GetString(kContinuedNextEntry);
  // Each row gives the split size, the body's line count and the number of parts expected. With
  // size 16 and 20 lines, the lines are shared out as two parts of 10 rather than 16 and 4.
  const struct {
    const char* what;
    int split;
    int lines;
    int parts;
  } cases[] = {
      {"the default size and 50 lines: one part", 99, 50, 1},
      {"16 lines a part and 20 lines: two parts of 10", 16, 20, 2},
      {"sizes below 7 are taken as 7: one line a part", 3, 8, 8},
      {"fewer lines than a size below 7 is taken as: one part", 1, 6, 1},
      {"no size never splits", 0, 300, 1},
      {"as many lines as the size: split", 8, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The packet is removed so each build starts a new one; with /EXPORT, a build would otherwise
    // append to the last case's packet.
    fs::remove(PacketPath());
    Store({.lines = c.lines, .split = c.split});
    ASSERT_EQ(Build().result, BuildResult::Built);
    const std::vector<test::RepMessage> sent = Sent();
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.parts));
    const int parts = c.parts;
    std::string body;
    for (int k = 1; k <= parts; ++k) {
      const test::RepMessage& m = sent[static_cast<std::size_t>(k - 1)];
      // A lone part keeps the plain subject; split parts get " #" and a two-digit number, e.g.
      // "Lunch #01".
      EXPECT_EQ(m.subject, parts == 1 ? "Lunch" : "Lunch #" + core::TwoDigits(k));
      EXPECT_EQ(m.conference, 1);
      EXPECT_EQ(m.to, "JANE ROE");
      EXPECT_EQ(m.from, "JOHN DOE");
      std::string text = m.text;
      ASSERT_TRUE(text.ends_with(Trailer())) << "every part carries the trailer";
      // Taking off the trailer, then the opening on later parts and the closing on earlier ones,
      // leaves only body lines, which must join back into BodyText.
      text.resize(text.size() - Trailer().size());
      if (k > 1) {
        // A later part opens with the continued string, ten blanks, "... Part k of n" and two end
        // marks, e.g. "... Part 2 of 2".
        const std::string opening = continued + std::string(10, ' ') + "... Part " +
                                    std::to_string(k) + " of " + std::to_string(parts) + kEnd +
                                    kEnd;
        ASSERT_TRUE(text.starts_with(opening));
        text.erase(0, opening.size());
      }
      if (k < parts) {
        ASSERT_TRUE(text.ends_with(closing));
        text.resize(text.size() - closing.size());
      }
      body += text;
    }
    EXPECT_EQ(body, BodyText(c.lines)) << "the parts hold every line once, in order";
  }
}

TEST_F(ReplyPacketTest, SplitSubjectsKeepTheirNumberWithinTheField) {
  // The subject field is 25 columns. A long subject is cut so that " #02" fits, 21 characters plus
  // four; a three-digit number costs one more, 20 plus five. Short subjects are padded to 25.
  EXPECT_EQ(PartSubject("A subject of twenty-five!", 2), "A subject of twenty-f #02");
  EXPECT_EQ(PartSubject("Short", 7), core::PadOrCut("Short #07", 25));
  EXPECT_EQ(PartSubject("A subject of twenty-five!", 100), "A subject of twenty- #100");
  EXPECT_EQ(PartSubject("Lunch", 100), core::PadOrCut("Lunch #100", 25));
  // Sizes from 1 to 6 become kSmallestSplit; 0 and negative sizes mean no splitting.
  EXPECT_EQ(EffectiveSplit(1), kSmallestSplit);
  EXPECT_EQ(EffectiveSplit(6), kSmallestSplit);
  EXPECT_EQ(EffectiveSplit(0), 0);
  EXPECT_EQ(EffectiveSplit(-4), 0);
}

TEST_F(ReplyPacketTest, AReplyOfFewerThanTwoLinesIsSentWhole) {
  // A reply loaded back from elsewhere may lack the tear and signature lines.
  MainHdrRecord stored = Store({.lines = 1, .split = 7});
  // The reply's stored header is read back so that a new text, one line without tear or signature,
  // can be appended under the same header.
  std::string header(128, ' ');
  {
    auto store =
        base::OpenReplyStore(base::FilesOf(settings()).replyStore, base::StoreAccess::Read);
    ASSERT_TRUE(store.ok());
    header = *store->ReadHeader(stored.MPTR);
  }
  auto store =
      base::OpenReplyStore(base::FilesOf(settings()).replyStore, base::StoreAccess::ReadWrite);
  ASSERT_TRUE(store.ok());
  auto place = store->Append(header, "Only this" + kEnd);
  ASSERT_TRUE(place.ok());
  // The main header row is pointed at the appended text.
  stored.MPTR = place->mptr;
  stored.MLEN = place->mlen;
  auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
  // The seek on kMessIndex takes a conference and a message number, here reply 1 in the replies
  // conference.
  ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
  ASSERT_TRUE(main->SeekEq({platform::Value(base::kRepliesConference), platform::Value(1)}).ok());
  ASSERT_TRUE(main->Update(stored.ToRecord()).ok());
  // The checkpoint comes before the build so that the build reads the changed row.
  ASSERT_TRUE(board.messageBase().tables->Checkpoint().ok());

  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // With split size 7, a one-line text goes whole and its subject gets no part number.
  EXPECT_EQ(sent[0].text, "Only this" + kEnd);
  EXPECT_EQ(sent[0].subject, "Lunch");
}

TEST_F(ReplyPacketTest, CarbonCopiesGoToEveryoneOnTheList) {
  // The list holds ALL, an empty line, a line of blanks, and John Doe padded to 25 columns
  // followed by conference 12 and a stray 7.
  test::WriteAll(settings().BaseDir + "FRIENDS.CCL",
                 "ALL\r\n\r\n   \r\n" + core::PadOrCut("John Doe", 25) + "  12 7\r\n");
  Store({.to = "@FRIENDS.CCL", .subject = "News"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  // Recipients keep the list's order. The copy to ALL goes out with status ' ' in conference 0
  // although the reply was private; John Doe's goes with '*' in conference 12.
  EXPECT_EQ(sent[0].to, "ALL");
  EXPECT_EQ(sent[0].status, ' ');
  EXPECT_EQ(sent[0].conference, 0);
  EXPECT_EQ(sent[1].to, "JOHN DOE");
  EXPECT_EQ(sent[1].status, '*');
  EXPECT_EQ(sent[1].conference, 12);
  for (const auto& m : sent) {
    EXPECT_EQ(m.subject, "News");
    // Each copy carries the same body and trailer.
    EXPECT_EQ(m.text, BodyText(3) + Trailer());
  }
  // The list reply leaves the replies conference once its copies are in the packet.
  EXPECT_TRUE(Replies().empty());
}

TEST_F(ReplyPacketTest, ListLinesGiveNameAndConference) {
  // A name is cut to 25 columns, trimmed and upper-cased, and the first number after it is the
  // conference, e.g. "x 44 5" gives 44. A line with no number gives conference 0; empty lines,
  // blank lines and a lone CR name nobody.
  const struct {
    std::vector<std::string> lines;
    std::vector<CarbonCopy> recipients;
  } cases[] = {
      {{"ALL"}, {{"ALL", 0}}},
      {{"  jane roe"}, {{"JANE ROE", 0}}},
      {{core::PadOrCut("JANE", 25) + "x 44 5"}, {{"JANE", 44}}},
      {{"", "   ", "\r"}, {}},
      {{"A NAME LONGER THAN THE FIELD 9"}, {{"A NAME LONGER THAN THE FI", 9}}},
      // The number in column 25, as the contact list's own writer may leave it.
      {{core::PadOrCut("JOHN DOE", 24) + "12"}, {{"JOHN DOE", 12}}},
      {{core::PadOrCut("JOHN DOE", 25) + " 7 "}, {{"JOHN DOE", 7}}},
      // Past column 34 there is no conference.
      {{core::PadOrCut("JOHN DOE", 34) + "5"}, {{"JOHN DOE", 0}}},
      // A name of 25 characters whose last one is a digit keeps it.
      {{"ROBOT NUMBER TWENTY-FOUR4 3"}, {{"ROBOT NUMBER TWENTY-FOUR4", 3}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CarbonCopyRecipients(c.lines), c.recipients) << ::testing::PrintToString(c.lines);
  }
}

TEST_F(ReplyPacketTest, RepliesThatCannotGoAreHeldWithAReason) {
  // EMPTY.CCL holds only blank lines, so a reply to it names nobody.
  test::WriteAll(settings().BaseDir + "EMPTY.CCL", "\r\n   \r\n");
  const struct {
    const char* what;
    Reply reply;
    const char* reason;
  } cases[] = {
      {"a list of blank lines", {.to = "@EMPTY.CCL", .subject = "Empty"}, "names nobody"},
      {"a missing list", {.to = "@NOBODY.CCL", .subject = "Missing"}, "is missing"},
      {"a list outside the base directory",
       {.to = "@../x.ccl", .subject = "Away"},
       "not a file name"},
      {"the personal-mail conference", {.subject = "Mine", .conference = 9001}, "own"},
      {"the replies conference", {.subject = "Ours", .conference = 9002}, "own"},
  };
  // The five replies that cannot go are stored before the one that can, so they hold messages 1 to
  // 5 both before and after the build.
  for (const auto& c : cases) Store(c.reply);
  Store({.subject = "Goes"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].subject, "Goes");
  const auto held = Replies();
  ASSERT_EQ(held.size(), std::size(cases));
  for (std::size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // The held replies keep their order and are numbered 1 to 5 once the sent reply has left.
    EXPECT_EQ(held[i].STATUS, base::message_status::kHeld);
    EXPECT_EQ(held[i].MNUM, static_cast<std::int32_t>(i + 1));
  }
  // The box names the first reasons.
  EXPECT_TRUE(ScreenShows("names nobody"));
  EXPECT_TRUE(ScreenShows("this program's own"));
  // Held, they are never sent, however often the packet is built.
  Store({.subject = "Second"});
  // A second build sends Second and leaves the five held replies as they were.
  ASSERT_EQ(Build().result, BuildResult::Built);
  EXPECT_EQ(Replies().size(), std::size(cases));
}

TEST_F(ReplyPacketTest, WhenEveryReplyIsHeldNoPacketIsMade) {
  // One reply is held by the user and one cannot go to the personal-mail conference, so the held
  // count is 2 and neither a packet nor a message file is made.
  Store({.subject = "Held", .hold = replies::Hold::Held});
  Store({.subject = "Mine", .conference = 9001});
  const BuildReport report = Build();
  EXPECT_EQ(report.result, BuildResult::NothingToSend);
  EXPECT_EQ(report.held, 2);
  EXPECT_FALSE(fs::exists(PacketPath()));
  EXPECT_FALSE(fs::exists(ReplyDir() + "TALVOBBS.MSG"));
  EXPECT_TRUE(ScreenShows("this program's own"));
  const auto held = Replies();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[1].STATUS, base::message_status::kHeld);
  // The replies conference's ARCHIVED equals the number of held replies here.
  EXPECT_EQ(board.Conferences()[base::kRepliesConference].ARCHIVED, 2);
}

TEST_F(ReplyPacketTest, HeldRepliesStayAndAreNumberedFromOne) {
  Store({.subject = "First"});
  Store({.subject = "Second"});
  Store({.subject = "Kept", .hold = replies::Hold::Held});
  Store({.subject = "Dropped"});
  // The reply list marks a reply for deletion by its status.
  {
    auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
    // Reply 4, Dropped, is marked deleted; the build leaves it out instead of sending it.
    ASSERT_TRUE(main->SeekEq({platform::Value(base::kRepliesConference), platform::Value(4)}).ok());
    auto record = MainHdrRecord::FromRecord(*main->Retrieve());
    record->STATUS = base::message_status::kDeleted;
    ASSERT_TRUE(main->Update(record->ToRecord()).ok());
    ASSERT_TRUE(board.messageBase().tables->Checkpoint().ok());
  }
  // Kept's text is read before the build to show that renumbering leaves it unchanged.
  const std::string keptText = StoredTexts()["Kept"];

  const BuildReport report = Build();
  ASSERT_EQ(report.result, BuildResult::Built);
  // replies counts First and Second and held counts Kept; the deleted reply counts in neither.
  EXPECT_EQ(report.replies, 2);
  EXPECT_EQ(report.held, 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].subject, "First");
  EXPECT_EQ(sent[1].subject, "Second");

  const auto left = Replies();
  ASSERT_EQ(left.size(), 1u);
  // Kept moves from 3 to 1. The conference's totals, the master record's CURRENTREPLY and the
  // conference list's TOTALMSGS all fall to 1.
  EXPECT_EQ(left[0].MNUM, 1);
  EXPECT_EQ(left[0].STATUS, base::message_status::kHeld);
  EXPECT_EQ(StoredTexts()["Kept"], keptText);
  const base::ConfHdrRecord replies = board.Conferences()[base::kRepliesConference];
  EXPECT_EQ(replies.TOTALMSGS, 1);
  EXPECT_EQ(replies.NEW, 1);
  EXPECT_EQ(replies.ARCHIVED, 1);
  EXPECT_EQ(board.messageBase().master.CURRENTREPLY, 1);
  EXPECT_EQ(board.conferenceList()
                .At(board.conferenceList().IndexOf(base::kRepliesConference))
                ->TOTALMSGS,
            1);
  // The next reply takes the number after the held one.
  EXPECT_EQ(Store({.subject = "Next"}).MNUM, 2);
  // The message file packed last is kept beside the packet.
  EXPECT_TRUE(fs::exists(ReplyDir() + "TALVO01.MSG"));
  EXPECT_FALSE(fs::exists(ReplyDir() + "TALVOBBS.MSG"));
}

TEST_F(ReplyPacketTest, WithoutHeldRepliesTheReplyStoreGoes) {
  // A build that leaves no reply deletes the reply store file, and the next build finds nothing to
  // send.
  Store({});
  ASSERT_EQ(Build().result, BuildResult::Built);
  EXPECT_FALSE(fs::exists(base::FilesOf(settings()).replyStore));
  EXPECT_EQ(Build().result, BuildResult::NothingToSend);
}

TEST_F(ReplyPacketTest, AppendingKeepsTheOldMessagesFirst) {
  // With /EXPORT the second build appends without asking, so the earlier packet's message comes
  // first.
  Store({.subject = "Old one"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  Store({.subject = "New one"});
  Store({.subject = "New two"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].subject, "Old one");
  EXPECT_EQ(sent[1].subject, "New one");
  EXPECT_EQ(sent[2].subject, "New two");
}

TEST_F(ReplyPacketTest, TheUserChoosesToAppendOrOverwrite) {
  // Without /EXPORT the build asks. The first key answers whether to build, and N declines, as the
  // end of the test shows. With a packet already there, Y appends, N then Y overwrites, and N then
  // N asks the append question again.
  board.CommandLine("");
  const struct {
    const char* what;
    std::vector<std::string_view> keys;
    std::vector<std::string> subjects;
  } cases[] = {
      {"append", {"Y", "Y"}, {"Old", "New"}},
      {"no, then not sure: asked again, then append", {"Y", "N", "N", "Y"}, {"Old", "New"}},
      {"overwrite", {"Y", "N", "Y"}, {"New"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PacketPath());
    Store({.subject = "Old"});
    // The first build of each case has no packet to append to and needs only the Y that lets it go
    // ahead.
    board.console().PushKey("Y");
    ASSERT_EQ(Build().result, BuildResult::Built);
    Store({.subject = "New"});
    for (auto key : c.keys) board.console().PushKey(key);
    ASSERT_EQ(Build().result, BuildResult::Built);
    std::vector<std::string> subjects;
    for (const auto& m : Sent()) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, c.subjects);
  }
  Store({.subject = "Kept back"});
  board.console().PushKey("N");
  // Declining leaves Kept back in the replies conference.
  EXPECT_EQ(Build().result, BuildResult::Declined);
  EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(ReplyPacketTest, ConferenceRequestsGoFirstAsOneMessage) {
  // QCONFIG.TXT lines become one CONFIG message from the user to QMAIL. Each line is trimmed of
  // trailing blanks and ended with an end mark, then two more end marks follow. Alone, the message
  // goes in conference 0; with a reply, it goes in that reply's conference, 12.
  const struct {
    const char* what;
    std::string file;
    bool withReply;
    std::string text;
    int conference;
  } cases[] = {
      {"Drop 123 alone goes to conference 0", "Drop 123\r\n", false,
       "Drop 123" + kEnd + kEnd + kEnd, 0},
      {"with a reply, the reply's conference", "Add 5 Yours  \nReset 7 High-20", true,
       "Add 5 Yours" + kEnd + "Reset 7 High-20" + kEnd + kEnd + kEnd, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PacketPath());
    test::WriteAll(settings().BaseDir + "QCONFIG.TXT", c.file);
    if (c.withReply) Store({.conference = 12});
    ASSERT_EQ(Build().result, BuildResult::Built);
    const auto sent = Sent();
    // The request message comes first, before the reply.
    ASSERT_EQ(sent.size(), c.withReply ? 2u : 1u);
    EXPECT_EQ(sent[0].to, "QMAIL");
    EXPECT_EQ(sent[0].from, "JOHN DOE");
    EXPECT_EQ(sent[0].subject, "CONFIG");
    EXPECT_EQ(sent[0].status, '*');
    EXPECT_EQ(sent[0].text, c.text);
    EXPECT_EQ(sent[0].conference, c.conference);
    // The request file is gone after a build that sent it.
    EXPECT_FALSE(ConfigRequestPath(settings()).has_value());
  }
  // Nothing queued and nothing ready: nothing to build.
  EXPECT_EQ(Build().result, BuildResult::NothingToSend);
}

// The board's DOOR.ID, read with the control file of its packet, decides how the queued
// requests leave: as one control message per request to the name it gives, when it
// lists ADD and DROP, else as the configuration message. Each packet says afresh: one
// without a DOOR.ID (or with one that names no usable name) goes back to the
// configuration message.
TEST_F(ReplyPacketTest, RequestsGoAsTheBoardsDoorIdAsksForThem) {
  // Six requests: two adds, one of them with Yours, a drop, two resets, and Frob 9, which is left
  // out with a note when control messages are used.
  const std::string requests =
      "Add 5\r\nAdd 12 Yours\r\nDrop 1\r\nReset 7\r\nReset 7 High-20\r\nFrob 9\r\n";
  const test::RepMessage configMessage{'*',
                                       0,
                                       "QMAIL",
                                       "JOHN DOE",
                                       "CONFIG",
                                       "Add 5" + kEnd + "Add 12 Yours" + kEnd + "Drop 1" + kEnd +
                                           "Reset 7" + kEnd + "Reset 7 High-20" + kEnd + "Frob 9" +
                                           kEnd + kEnd + kEnd};
  // The control messages for a name; without YOURS the second one adds all of 12, and
  // without RESET the resets stay out.
  const auto control = [](const std::string& name, bool yours, bool reset) {
    // Each control message goes to the control name, in the request's conference, with the
    // request's line as its text; "Reset 7 High-20" takes the subject "RESET 20".
    std::vector<test::RepMessage> out{
        {' ', 5, name, "JOHN DOE", "ADD", "Add 5" + kEnd},
        {' ', 12, name, "JOHN DOE", yours ? "ADD YOURS" : "ADD", "Add 12 Yours" + kEnd},
        {' ', 1, name, "JOHN DOE", "DROP", "Drop 1" + kEnd}};
    if (reset) {
      out.push_back({' ', 7, name, "JOHN DOE", "RESET", "Reset 7" + kEnd});
      out.push_back({' ', 7, name, "JOHN DOE", "RESET 20", "Reset 7 High-20" + kEnd});
    }
    return out;
  };
  // A DOOR.ID that lists ADD, DROP, YOURS and RESET, so every request but Frob goes as a control
  // message.
  const std::string synchronet =
      "DOOR = SBBS\r\nVERSION = 3.21\r\nSYSTEM = Synchronet\r\nCONTROLNAME = SBBS\r\n"
      "CONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\nCONTROLTYPE = YOURS\r\n"
      "CONTROLTYPE = RESET\r\nCONTROLTYPE = RESETALL\r\nCONTROLTYPE = FILES\r\n";
  // Only a usable name together with both ADD and DROP switches to control messages. Types may
  // come separated by commas or blanks, or on several lines, in any case. A name that is empty,
  // holds escape bytes, ends in a NUL, runs past 25 characters, or comes after an unusable first
  // name falls back to the configuration message, as does a name that comes after the end-of-file
  // mark.
  const struct {
    const char* what;
    std::optional<std::string> doorId;
    std::vector<test::RepMessage> sent;
    std::vector<std::string> notes;
  } cases[] = {
      {"a board's full DOOR.ID",
       synchronet,
       control("SBBS", true, true),
       {"The conference request \"Frob 9\" is not one the board can be sent; it was left out."}},
      {"a packet without one", std::nullopt, {configMessage}, {}},
      {"a name, but not both ADD and DROP",
       "CONTROLNAME = TOMCAT\r\nCONTROLTYPE = ADD\r\nCONTROLTYPE = REQUEST\r\n",
       {configMessage},
       {}},
      {"commands, but no name",
       "CONTROLNAME =   \r\nCONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\n",
       {configMessage},
       {}},
      {"odd case, blanks, tabs, lone CRs and LFs",
       "  controlname\t=  Tom Cat \rControlType=add, drop\n\tcontroltype =  Reset  \n",
       control("Tom Cat", false, true),
       {"The board takes no YOURS request: \"Add 12 Yours\" asks it to add the whole "
        "conference.",
        "The conference request \"Frob 9\" is not one the board can be sent; it was left out."}},
      {"no RESET",
       "CONTROLNAME = QMAIL\nCONTROLTYPE = ADD DROP YOURS\n",
       control("QMAIL", true, false),
       {"The board takes no RESET request: \"Reset 7\" was left out.",
        "The board takes no RESET request: \"Reset 7 High-20\" was left out.",
        "The conference request \"Frob 9\" is not one the board can be sent; it was left out."}},
      {"escape bytes in the name",
       "CONTROLNAME = SB\x1b[2JBS\r\nCONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\n",
       {configMessage},
       {}},
      {"a NUL after the name",
       std::string("CONTROLNAME = SBBS\0\r\n", 21) + "CONTROLTYPE = ADD,DROP\r\n",
       {configMessage},
       {}},
      {"a name too long for the addressee",
       "CONTROLNAME = " + std::string(26, 'N') + "\r\nCONTROLTYPE = ADD,DROP\r\n",
       {configMessage},
       {}},
      {"the first name counts",
       "CONTROLNAME = \xff\xfe\r\nCONTROLNAME = SBBS\r\nCONTROLTYPE = ADD,DROP\r\n",
       {configMessage},
       {}},
      {"the end-of-file mark ends it",
       "CONTROLTYPE = ADD,DROP\r\n\x1a"
       "CONTROLNAME = SBBS\r\n",
       {configMessage},
       {}},
  };
  import::PacketOptions packet;
  // A small download packet is written to the work directory so that ReadControlFile has a control
  // file to read along with each case's DOOR.ID.
  packet.conferences = 2;
  packet.messagesPerConference = 1;
  ASSERT_TRUE(import::WritePacket(packet, settings().WorkDir).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PacketPath());
    // Each case first removes the upper-case DOOR.ID, then writes its own as door.id.
    fs::remove(settings().WorkDir + "DOOR.ID");
    if (c.doorId) test::WriteAll(settings().WorkDir + "door.id", *c.doorId);
    import::ReadControlFile(board.ctx(), board.conferenceList());
    // The read must not abort: a packet without a DOOR.ID, or with an unusable one, is still a
    // good packet.
    ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
    // The DOOR.ID is removed once it has been read, yet the build still follows it, so the read
    // kept what it said.
    fs::remove(settings().WorkDir + "door.id");
    // QCONFIG.TXT is written afresh each time because every build uses it up.
    test::WriteAll(settings().BaseDir + "QCONFIG.TXT", requests);

    const BuildReport report = Build();
    ASSERT_EQ(report.result, BuildResult::Built);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), c.sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sent[i].status, c.sent[i].status);
      EXPECT_EQ(sent[i].conference, c.sent[i].conference);
      EXPECT_EQ(sent[i].to, c.sent[i].to);
      EXPECT_EQ(sent[i].from, c.sent[i].from);
      EXPECT_EQ(sent[i].subject, c.sent[i].subject);
      EXPECT_EQ(sent[i].text, c.sent[i].text);
    }
    EXPECT_EQ(report.notes, c.notes);
    // requestMessages counts the messages the requests became: one CONFIG message, or one per
    // control message.
    EXPECT_EQ(report.requestMessages, static_cast<int>(c.sent.size()));
    EXPECT_FALSE(ConfigRequestPath(settings()).has_value());
  }
}

// Requests of which the board can take none leave no packet behind them, and are not
// asked about again.
TEST_F(ReplyPacketTest, RequestsTheBoardCannotTakeAreToldAndGo) {
  // The board control is stored straight into the tables, naming SBBS with ADD and DROP but not
  // RESET.
  const import::BoardControl addAndDrop{
      "SBBS", static_cast<std::uint16_t>(import::kControlAdd | import::kControlDrop)};
  ASSERT_TRUE(import::KeepBoardControl(*board.messageBase().tables, addAndDrop).ok());
  test::WriteAll(settings().BaseDir + "QCONFIG.TXT", "Reset 7\r\n");
  const BuildReport report = Build();
  // Reset 7 is left out with a note. With nothing else to send no packet is made, and the request
  // file goes too, so the next build has nothing either.
  EXPECT_EQ(report.result, BuildResult::NothingToSend);
  EXPECT_EQ(report.notes, std::vector<std::string>{
                              "The board takes no RESET request: \"Reset 7\" was left out."});
  EXPECT_FALSE(fs::exists(PacketPath()));
  EXPECT_FALSE(ConfigRequestPath(settings()).has_value());
  EXPECT_EQ(Build().result, BuildResult::NothingToSend);

  // Sent with a reply, they are counted as what they went as.
  Store({.subject = "One"});
  test::WriteAll(settings().BaseDir + "QCONFIG.TXT", "Add 5\r\nDrop 1\r\n");
  // Add 5 and Drop 1 leave as two control messages to SBBS, and the summary counts them as
  // requests to that name.
  ASSERT_EQ(Build().result, BuildResult::Built);
  std::string box = board.ui().dialog.LastBoxText;
  std::replace(box.begin(), box.end(), '~', ' ');
  EXPECT_NE(box.find("TALVOBBS.REP holds 1 reply and 2 conference requests to SBBS."),
            std::string::npos)
      << box;
}

// After a build the user learns what the packet holds, where it is and what stayed; a
// batch run writes the same lines to its log, and says when nothing was sent.
TEST_F(ReplyPacketTest, TheUserIsToldWhatThePacketHolds) {
  Store({.subject = "One"});
  // The summary counts two replies, One and Two, whatever number of parts Two takes.
  Store({.subject = "Two", .lines = 5, .split = 8});
  Store({.subject = "Kept", .hold = replies::Hold::Held});
  test::WriteAll(settings().BaseDir + "QCONFIG.TXT", "Add 1\r\n");
  ASSERT_EQ(Build().result, BuildResult::Built);
  std::string box = board.ui().dialog.LastBoxText;
  std::replace(box.begin(), box.end(), '~', ' ');
  for (const std::string& said :
       std::vector<std::string>{"TALVOBBS.REP holds 2 replies and the conference requests.",
                                "It is in " + ReplyDir().substr(0, ReplyDir().size() - 1) + "/.",
                                "1 reply stays in the replies conference, held."}) {
    EXPECT_NE(box.find(said), std::string::npos) << said << " in " << box;
  }

  // /X makes this a batch run whose lines go to KZVBAT.LOG in the temporary directory; Three, 12
  // lines split at 10, is one reply in three messages.
  board.CommandLine(" /X /EXPORT");
  Store({.subject = "Three", .lines = 12, .split = 10});
  ASSERT_EQ(Build().result, BuildResult::Built);
  EXPECT_EQ(Build().result, BuildResult::NothingToSend);
  // The log is closed before it is read.
  board.files().batchLog().Close();
  const std::string log = test::ReadAll(board.temp().path() / "KZVBAT.LOG");
  for (const char* said : {"TALVOBBS.REP holds 1 reply (3 messages).",
                           "Nothing was sent: no reply is ready and no conference request",
                           "1 reply stays in the replies conference, held."}) {
    EXPECT_NE(log.find(said), std::string::npos) << said << " in " << log;
  }
}

// Sets the process's time zone (a POSIX TZ value) while it lives.
class ScopedZone {
 public:
  // The old TZ is saved only if it is set, so the destructor can tell restoring it from unsetting
  // it.
  explicit ScopedZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // tzset after each change makes the C library's local time follow TZ at once.
  ~ScopedZone() {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Copying is deleted so that only one object restores the zone.
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> before_;
};

// The user's votes on polls leave as the boards read them: after the replies, a header
// block of status V and block count 1 in the poll's conference for each, and in the
// packet's VOTING.DAT an empty section named by the block's offset followed by the vote's
// own section. A vote leaves once; the poll then shows it as sent.
TEST_F(ReplyPacketTest, VotesLeaveAsStatusVBlocksWithTheirSections) {
  Store({.subject = "One"});
  platform::TablesFile& tables = *board.messageBase().tables;
  ASSERT_TRUE(base::AddPollTables(tables).ok());
  struct Vote {
    std::string poll;
    int conference;
    std::uint32_t answers;
  };
  // The answer bit sets are compared, unchanged, with the VOTING.DAT sections below.
  const std::vector<Vote> votes = {{"10.1@BBS", 1, 0x5}, {"3.12@BBS", 12, 0x2}};
  for (const Vote& v : votes) {
    base::PollRecord poll;
    poll.POLLID = v.poll;
    poll.CNUM = static_cast<std::int16_t>(v.conference);
    poll.MAXVOTES = 2;
    poll.answers = {"A", "B", "C"};
    auto cast = import::CastOwnVote(tables, poll, v.answers);
    // CastOwnVote reports whether a vote was recorded, and both votes must be.
    ASSERT_TRUE(cast.ok() && *cast);
  }
  // The votes are dated in the local zone, as the replies' sections are: a zone of
  // half hours east shows whether the zone is the system's or a fixed one.
  BuildReport report;
  {
    // The POSIX zone "<+0530>-5:30" is five and a half hours ahead of UTC, so a time written in
    // local time ends in +0530.
    const ScopedZone zone("<+0530>-5:30");
    report = Build();
  }
  ASSERT_EQ(report.result, BuildResult::Built);
  EXPECT_EQ(report.votes, 2);
  std::string box = board.ui().dialog.LastBoxText;
  std::replace(box.begin(), box.end(), '~', ' ');
  EXPECT_NE(box.find("TALVOBBS.REP holds 1 reply and 2 votes."), std::string::npos) << box;

  const std::string scratch = board.temp().Dir() + "votes/";
  auto extracted = platform::ExtractArchive(PacketPath(), {"TALVOBBS.MSG", "VOTING.DAT"}, scratch,
                                            platform::Existing::Replace);
  ASSERT_TRUE(extracted.ok());
  ASSERT_EQ(extracted->extracted.size(), 2u);
  const std::string bytes = test::ReadAll(scratch + "TALVOBBS.MSG");
  // The packet's VOTING.DAT must parse without problems and hold votes only, no polls.
  const import::VotingFile voting = import::ParseVotingFile(test::ReadAll(scratch + "VOTING.DAT"));
  EXPECT_EQ(voting.problems, 0) << voting.problem;
  EXPECT_TRUE(voting.polls.empty());
  ASSERT_EQ(voting.votes.size(), votes.size());

  // The blocks after the board id: the reply's, then one per vote.
  std::vector<std::size_t> voteBlocks;
  // Block 0 is the board id. From byte 128 on, each message's header block gives its block count
  // in bytes 116 to 121, and the walk steps by that count, by at least one block so that a zero
  // count cannot stall it.
  for (std::size_t at = 128; at + 128 <= bytes.size();) {
    const std::string block = bytes.substr(at, 128);
    const long count = std::stol(block.substr(116, 6));
    // A vote block has status V and a count of 1, and every reply block must come before the first
    // vote block.
    if (block[0] == 'V') {
      EXPECT_EQ(count, 1);
      voteBlocks.push_back(at);
    } else {
      EXPECT_TRUE(voteBlocks.empty()) << "a vote comes after every reply";
    }
    at += static_cast<std::size_t>(std::max(count, 1L)) * 128;
  }
  ASSERT_EQ(voteBlocks.size(), votes.size());
  for (std::size_t i = 0; i < votes.size(); ++i) {
    SCOPED_TRACE(votes[i].poll);
    const std::string block = bytes.substr(voteBlocks[i], 128);
    const import::VoteSection& section = voting.votes[i];
    // Each section is named by the byte offset of its vote's block in the message file.
    EXPECT_EQ(section.blockOffset, static_cast<std::int64_t>(voteBlocks[i]));
    EXPECT_EQ(section.inReplyTo, votes[i].poll);
    EXPECT_EQ(section.kind, import::VoteKind::Answers);
    EXPECT_EQ(section.answers, votes[i].answers);
    EXPECT_EQ(section.conference, votes[i].conference);
    EXPECT_EQ(section.sender, "John Doe") << "the user's name as the base keeps it";
    EXPECT_TRUE(std::regex_match(section.whenWritten, std::regex("[0-9]{14}\\+0530")))
        << section.whenWritten;
    EXPECT_FALSE(section.id.empty());
    // The conference appears both as text in bytes 1 to 7 and as a little-endian number in bytes
    // 123 and 124.
    EXPECT_EQ(std::stol(block.substr(1, 7)), votes[i].conference);
    EXPECT_EQ(static_cast<unsigned char>(block[123]) | static_cast<unsigned char>(block[124]) << 8,
              votes[i].conference);
    EXPECT_EQ(static_cast<unsigned char>(block[122]), 225);
    auto own = import::OwnVoteOn(tables, votes[i].poll);
    ASSERT_TRUE(own.ok() && own->has_value());
    // The vote is marked as sent and keeps the id its section carries.
    EXPECT_EQ((*own)->STATE, base::kOwnVoteSent);
    EXPECT_EQ("<" + (*own)->VOTEID + ">", "<" + section.id + ">");
  }
  EXPECT_EQ(Build().result, BuildResult::NothingToSend) << "a vote leaves once";

  // A packet that did not reach the board is taken back: its votes are ready to go again,
  // under the Message-IDs they left with.
  board.CommandLine("");
  board.console().PushKey("N");
  RotateSentPackets(board.importCtx());
  EXPECT_FALSE(fs::exists(PacketPath()));
  EXPECT_FALSE(fs::exists(ReplyDir() + "VOTING.DAT"));
  for (std::size_t i = 0; i < votes.size(); ++i) {
    auto own = import::OwnVoteOn(tables, votes[i].poll);
    ASSERT_TRUE(own.ok() && own->has_value());
    EXPECT_EQ((*own)->STATE, base::kOwnVoteReady) << votes[i].poll;
    EXPECT_EQ((*own)->VOTEID, voting.votes[i].id);
  }
}

// The whole fields leave as the board's last packet showed it reads them: in HEADERS.DAT,
// in kludge lines at the top of the text, or not at all; the header block keeps their
// first 25 characters in every case.
TEST_F(ReplyPacketTest, LongFieldsLeaveAsTheBoardReadsThem) {
  const std::string longTo = "Bartholomew Maximilian Fairweather";
  const std::string longSubject = "Re: A subject much longer than a header block holds";
  const std::string body = BodyText(3) + Trailer();
  enum class Kind { HeadersDat, Kludges, Neither };
  // HeadersDat keeps the whole fields in HEADERS.DAT and writes no kludges. Kludges writes kludge
  // lines only when a field is longer than 25. Neither sends the first 25 characters.
  const struct {
    const char* what;
    std::string to;
    std::string subject;
    Kind kind;
    std::string sentTo;       // as the board reads it
    std::string sentSubject;  // as the board reads it
    bool kludged;
  } cases[] = {
      {"short fields, HEADERS.DAT", "JANE ROE", "Lunch", Kind::HeadersDat, "JANE ROE", "Lunch",
       false},
      {"long subject, HEADERS.DAT", "JANE ROE", longSubject, Kind::HeadersDat, "JANE ROE",
       longSubject, false},
      {"long addressee, HEADERS.DAT", longTo, "Lunch", Kind::HeadersDat, longTo, "Lunch", false},
      {"short fields, kludges", "JANE ROE", "Lunch", Kind::Kludges, "JANE ROE", "Lunch", false},
      {"long subject, kludges", "JANE ROE", longSubject, Kind::Kludges, "JANE ROE", longSubject,
       true},
      {"long addressee, kludges", longTo, "Lunch", Kind::Kludges, longTo, "Lunch", true},
      {"both long, kludges", longTo, longSubject, Kind::Kludges, longTo, longSubject, true},
      {"both long, neither", longTo, longSubject, Kind::Neither, longTo.substr(0, 25),
       longSubject.substr(0, 25), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PacketPath());
    // The board's headers choice is stored before each build and decides the form the build uses.
    ASSERT_TRUE(import::KeepBoardHeaders(*board.messageBase().tables,
                                         {c.kind == Kind::HeadersDat, c.kind == Kind::Kludges})
                    .ok());
    Store({.to = c.to, .subject = c.subject, .inReplyTo = "<7@BBS>"});
    ASSERT_EQ(Build().result, BuildResult::Built);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, c.sentTo);
    EXPECT_EQ(sent[0].subject, c.sentSubject);
    EXPECT_EQ(sent[0].kludged, c.kludged);
    // The checker reports kludge lines through kludged and gives the text back without them, so
    // the text equals the body and trailer.
    EXPECT_EQ(sent[0].text, body);

    const std::string scratch = board.temp().Dir() + "fields/";
    auto extracted = platform::ExtractArchive(PacketPath(), {"TALVOBBS.MSG", "HEADERS.DAT"},
                                              scratch, platform::Existing::Replace);
    ASSERT_TRUE(extracted.ok());
    EXPECT_EQ(extracted->extracted.size(), c.kind == Kind::HeadersDat ? 2u : 1u);
    // The header block after the board id keeps the addressee at bytes 21 to 45 and the subject at
    // 71 to 95, 25 columns each.
    const std::string block = test::ReadAll(scratch + "TALVOBBS.MSG").substr(128, 128);
    EXPECT_EQ(core::Trim(block.substr(21, 25)), core::Trim(c.to.substr(0, 25)));
    EXPECT_EQ(core::Trim(block.substr(71, 25)), core::Trim(c.subject.substr(0, 25)));
    if (c.kind == Kind::HeadersDat) {
      // Sender is the user's name as the master record holds it, trimmed.
      EXPECT_EQ(sent[0].headers.at("Sender"), core::Trim(board.importCtx().base.master.USERNAME));
      EXPECT_EQ(sent[0].headers.at("In-Reply-To"), "<7@BBS>");
      EXPECT_TRUE(
          std::regex_match(sent[0].headers.at("WhenWritten"), std::regex("[0-9]{14}[+-][0-9]{4}")))
          << sent[0].headers.at("WhenWritten");
    }
    fs::remove_all(scratch);
  }
}

// A packet taken back brings its replies' whole fields back with them, from its
// HEADERS.DAT or from the kludge lines at the top of their texts (which come off the text),
// so that the next packet carries them as the first did.
TEST_F(ReplyPacketTest, RepliesTakenBackKeepTheirWholeFields) {
  const std::string longTo = "Bartholomew Maximilian Fairweather";
  const std::string longSubject = "Re: A subject much longer than a header block holds";
  const std::string body = BodyText(3) + Trailer();
  const struct {
    const char* what;
    bool headersDat;
    std::string inReplyTo;  // as it comes back: kludge lines do not carry it
  } cases[] = {{"HEADERS.DAT", true, "<7@BBS>"}, {"kludge lines", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds with /EXPORT, then clears the command line so that RotateSentPackets asks
    // and N takes the packet back.
    board.CommandLine(" /EXPORT");
    fs::remove(PacketPath());
    ASSERT_TRUE(
        import::KeepBoardHeaders(*board.messageBase().tables, {c.headersDat, !c.headersDat}).ok());
    Store({.to = longTo, .subject = longSubject, .inReplyTo = "<7@BBS>"});
    ASSERT_EQ(Build().result, BuildResult::Built);

    board.CommandLine("");
    board.console().PushKey("N");
    RotateSentPackets(board.importCtx());
    ASSERT_FALSE(fs::exists(PacketPath()));
    const std::vector<MainHdrRecord> back = Replies();
    ASSERT_EQ(back.size(), 1u);
    // The header row holds only 25 characters of the subject; the whole fields come back through
    // WholeFieldsTable.
    EXPECT_EQ(core::TrimRight(back[0].MSUBJ), longSubject.substr(0, 25));
    {
      base::WholeFieldsTable whole(*board.messageBase().tables);
      auto fields = whole.Lookup(back[0]);
      ASSERT_TRUE(fields.ok());
      EXPECT_EQ(fields->to, longTo);
      EXPECT_EQ(fields->subject, longSubject);
      // In-Reply-To comes back only from HEADERS.DAT; kludge lines leave it empty.
      EXPECT_EQ(fields->inReplyTo, c.inReplyTo);
    }

    board.CommandLine(" /EXPORT");
    // Built again with the same headers choice, the packet carries the whole fields in the same
    // form.
    ASSERT_EQ(Build().result, BuildResult::Built);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, longTo);
    EXPECT_EQ(sent[0].subject, longSubject);
    EXPECT_EQ(sent[0].kludged, !c.headersDat);
    EXPECT_EQ(sent[0].text, body) << "the kludge lines start the text once";
    if (c.headersDat) {
      EXPECT_EQ(sent[0].headers.at("In-Reply-To"), "<7@BBS>");
    }
  }
}

// Every message of the message file has its section, the old packet's among them when the
// build appends to it: the configuration message, split parts, and votes too.
TEST_F(ReplyPacketTest, EveryMessageHasItsHeaderSectionWhenAppending) {
  platform::TablesFile& tables = *board.messageBase().tables;
  // The first build runs before the board is marked as reading HEADERS.DAT, so the appending build
  // must give the old message a section too.
  Store({.subject = "Old one"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  ASSERT_FALSE(Sent().empty());
  ASSERT_TRUE(import::KeepBoardHeaders(tables, {true, false}).ok());
  // Thirty lines at split 20 make three parts, as the count below shows.
  Store({.subject = "Second build, a long subject for the board", .lines = 30, .split = 20});
  test::WriteAll(settings().BaseDir + "QCONFIG.TXT", "Drop 12\r\n");
  ASSERT_TRUE(base::AddPollTables(tables).ok());
  base::PollRecord poll;
  poll.POLLID = "10.1@BBS";
  poll.CNUM = 1;
  poll.MAXVOTES = 1;
  poll.answers = {"A", "B"};
  auto cast = import::CastOwnVote(tables, poll, 0x1);
  ASSERT_TRUE(cast.ok() && *cast);
  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto sent = Sent();
  // The old reply, the configuration message, three parts and the vote.
  ASSERT_EQ(sent.size(), 6u);
  std::vector<std::string> subjects;
  for (const auto& m : sent) {
    EXPECT_FALSE(m.headers.empty()) << m.offset;
    subjects.push_back(m.subject);
  }
  EXPECT_EQ(subjects[0], "Old one");
  EXPECT_EQ(subjects[1], "CONFIG");
  EXPECT_TRUE(sent[5].vote);

  // A third build appends to a packet that has the file: its sections stay as they were.
  const std::string scratch = board.temp().Dir() + "again/";
  auto before =
      platform::ExtractArchive(PacketPath(), {"HEADERS.DAT"}, scratch, platform::Existing::Replace);
  ASSERT_TRUE(before.ok());
  // The old file's bytes are saved so that the next build can be checked to keep them as its
  // start.
  const std::string oldSections = test::ReadAll(scratch + "HEADERS.DAT");
  Store({.to = "Bartholomew Maximilian Fairweather", .subject = "Third"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto again = Sent();
  // Third goes seventh, with its whole addressee, after the six messages already there.
  ASSERT_EQ(again.size(), 7u);
  EXPECT_EQ(again[6].to, "Bartholomew Maximilian Fairweather");
  auto after =
      platform::ExtractArchive(PacketPath(), {"HEADERS.DAT"}, scratch, platform::Existing::Replace);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(test::ReadAll(scratch + "HEADERS.DAT").starts_with(oldSections));
}

TEST_F(ReplyPacketTest, DropOneTwoThreeTakesTwoBlocks) {
  // "Drop 123" and three end marks take 11 bytes of the second block, which is padded with 117
  // blanks, 128 - 11. The first block's count field reads 2 and its conference 0.
  const std::string message = ConfigMessage("Drop 123\r\n", 0, test::kFixedNow, "John Doe");
  ASSERT_EQ(message.size(), 256u);
  EXPECT_EQ(message.substr(116, 6), "2     ");
  EXPECT_EQ(message.substr(1, 7), "0      ");
  EXPECT_EQ(message.substr(108, 8), " 0      ");
  EXPECT_EQ(message.substr(8, 13), "03-15-2501:00");
  EXPECT_EQ(message.substr(128 + 11), std::string(117, ' '));
}

TEST_F(ReplyPacketTest, APackingFailureLosesNothing) {
  // A script that puts the message file where the packet should be: a packet that is
  // there and new, but holds nothing a board could unpack.
  test::WriteAll(board.temp().Dir() + "badzip.bat", "@ECHO OFF\r\nCOPY %2 %1\r\n");
  const struct {
    const char* what;
    std::string archiver;
  } cases[] = {
      {"an archiver that is not there", "nosuchpacker"},
      {"an archiver that writes no archive", board.temp().Dir() + "badzip.bat"},
  };
  // One goes, Two is held and a request is queued, so a failed packing has replies, a held reply
  // and a request to lose.
  Store({.subject = "One"});
  Store({.subject = "Two", .hold = replies::Hold::Held});
  test::WriteAll(settings().BaseDir + "QCONFIG.TXT", "Add 1\r\n");
  // Headers and texts are taken before the attempts so they can be compared field by field after
  // each failure.
  const auto before = Replies();
  const auto texts = StoredTexts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings().ArchiveCommand = c.archiver;
    EXPECT_EQ(Build().result, BuildResult::Failed);
    EXPECT_TRUE(ScreenShows("Packing the replies failed"));
    const auto after = Replies();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
      EXPECT_EQ(after[i].ToRecord(), before[i].ToRecord());
    EXPECT_EQ(StoredTexts(), texts);
    // The request file survives, and no message file is left in the reply directory.
    EXPECT_TRUE(ConfigRequestPath(settings()).has_value());
    EXPECT_FALSE(fs::exists(ReplyDir() + "TALVOBBS.MSG"));
    // Whatever a failed run left at the packet's path is removed before the next case.
    fs::remove(PacketPath());
  }
  // With a working archiver the same replies go out.
  settings().ArchiveCommand = "/NS " + kBuildHome + "pkzip";
  ASSERT_EQ(Build().result, BuildResult::Built);
  // Two messages go: One and the configuration message, while Two stays held.
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(ReplyPacketTest, AMessageFileLeftBehindGoesOutOnce) {
  Store({.subject = "Earlier"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  // TALVO01.MSG is the message file of the first packet, kept beside it after the build.
  const std::string sent = test::ReadAll(ReplyDir() + "TALVO01.MSG");
  // A message file with nothing recorded about it. The packet's own (a build stopped
  // before it was tidied away) stays its copy; one no packet holds came from elsewhere,
  // and its replies join the replies conference. Either way each reply goes out once.
  const struct {
    const char* what;
    bool packetThere;
    std::vector<std::string> subjects;
  } cases[] = {
      {"the packet's own", true, {"Earlier", "Later"}},
      {"one from elsewhere", false, {"Again", "Earlier"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.packetThere) fs::remove(PacketPath());
    fs::remove(ReplyDir() + "TALVO01.MSG");
    // The first packet's message file is put back under the name a build writes, with nothing
    // recorded about it.
    test::WriteAll(ReplyDir() + "TALVOBBS.MSG", sent);
    Store({.subject = c.packetThere ? "Later" : "Again"});
    ASSERT_EQ(Build().result, BuildResult::Built);
    std::vector<std::string> subjects;
    for (const auto& m : Sent()) subjects.push_back(m.subject);
    // A file from elsewhere has its reply taken into the replies conference, and that reply goes
    // after Again; with the packet there, the reply is not added twice.
    EXPECT_EQ(subjects, c.subjects);
    EXPECT_FALSE(fs::exists(ReplyDir() + "TALVOBBS.MSG"));
    // Either way the leftover file is gone and no reply is left waiting.
    EXPECT_TRUE(Replies().empty());
  }
}

TEST_F(ReplyPacketTest, APacketTakenBackRestoresTheSameReplies) {
  board.CommandLine("");
  // Alpha is private, in conference 1, with 12 lines; Beta is public, to ALL in conference 12,
  // with one line, so the take-back covers both kinds.
  Store({.subject = "Alpha", .lines = 12});
  Store({.to = "ALL",
         .subject = "Beta",
         .conference = 12,
         .lines = 1,
         .privacy = replies::Privacy::Public});
  const auto texts = StoredTexts();
  const auto before = Replies();
  // Y lets the build go ahead, and the replies leave the conference.
  board.console().PushKey("Y");
  ASSERT_EQ(Build().result, BuildResult::Built);
  ASSERT_TRUE(Replies().empty());

  // N takes the sent packet back: the packet and message file go, and every reply returns with the
  // same fields and text, ready again.
  board.console().PushKey("N");
  RotateSentPackets(board.importCtx());
  EXPECT_FALSE(fs::exists(PacketPath()));
  EXPECT_FALSE(fs::exists(ReplyDir() + "TALVOBBS.MSG"));
  EXPECT_EQ(StoredTexts(), texts);
  const auto after = Replies();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].MTO, before[i].MTO);
    EXPECT_EQ(after[i].MSUBJ, before[i].MSUBJ);
    EXPECT_EQ(after[i].EXPDATE, before[i].EXPDATE);
    EXPECT_EQ(after[i].STATUS2, before[i].STATUS2);
    EXPECT_EQ(after[i].STATUS, base::message_status::kReady);
  }
}

// A board numbering by group and sub has a conference 9001 of its own, which the base
// keeps under its stored number: a reply to it leaves under the board's number, and a
// packet taken back files it under the stored number again, not in personal mail.
TEST_F(ReplyPacketTest, AReplyToABoardConferenceNumberedLikePersonalMailLeavesUnderItsNumber) {
  board.CommandLine("");
  const int stored = base::StoredConference(base::kPersonalMailConference);
  Store({.subject = "Group nine", .conference = stored});
  board.console().PushKey("Y");
  ASSERT_EQ(Build().result, BuildResult::Built);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].conference, base::kPersonalMailConference);
  EXPECT_EQ(sent[0].subject, "Group nine");

  board.console().PushKey("N");
  RotateSentPackets(board.importCtx());
  const auto back = Replies();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].EXPDATE, stored);
  EXPECT_EQ(back[0].STATUS, base::message_status::kReady);
}

TEST_F(ReplyPacketTest, APacketThatCannotBeTakenBackStays) {
  board.CommandLine("");
  // The packet file holds text, not an archive, so taking it back fails and the file is kept byte
  // for byte.
  test::WriteAll(PacketPath(), "not an archive");
  board.console().PushKey("N");
  RotateSentPackets(board.importCtx());
  EXPECT_EQ(test::ReadAll(PacketPath()), "not an archive");
  EXPECT_TRUE(ScreenShows("could not be unpacked"));
}

TEST_F(ReplyPacketTest, APacketWhoseRepliesCannotBeLoadedStays) {
  board.CommandLine("");
  Store({.subject = "Alpha"});
  board.console().PushKey("Y");
  ASSERT_EQ(Build().result, BuildResult::Built);
  const std::string packet = test::ReadAll(PacketPath());
  // The reply store cannot be opened: nothing can be loaded into it.
  const std::string store = base::FilesOf(settings()).replyStore;
  // A directory in the reply store's place makes the store impossible to open.
  fs::remove(store);
  fs::create_directories(store);

  board.console().PushKey("N");
  RotateSentPackets(board.importCtx());
  // The failed take-back leaves the packet untouched and restores no reply.
  EXPECT_EQ(test::ReadAll(PacketPath()), packet);
  EXPECT_TRUE(ScreenShows("could not be loaded back"));
  EXPECT_TRUE(Replies().empty());

  // Once the store is usable the packet can be taken back.
  fs::remove(store);
  board.console().PushKey("N");
  RotateSentPackets(board.importCtx());
  EXPECT_FALSE(fs::exists(PacketPath()));
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(core::Trim(Replies()[0].MSUBJ), "Alpha");
}

TEST_F(ReplyPacketTest, LongDirectoryNamesReachTheArchiverWhole) {
  // Well past the 128 characters a command line of the old systems held.
  std::string deep = board.temp().Dir() + "replies";
  while (deep.size() < 200) deep += "/a directory with a long name";
  // Both the reply directory and the packet path inside it are over 200 characters, yet the build
  // must still pack the packet and the checker read it.
  settings().ReplyDir = deep + "/";
  fs::create_directories(settings().ReplyDir);
  Store({.subject = "Far away"});
  ASSERT_EQ(Build().result, BuildResult::Built);
  ASSERT_TRUE(fs::exists(PacketPath()));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].subject, "Far away");
}

TEST_F(ReplyPacketTest, SentPacketsBecomeNumberedHistory) {
  board.CommandLine("");
  // With kPacketHistory set, a sent packet becomes numbered history when the user answers Y.
  settings().Options = config::OptionValue(config::kPacketHistory);
  const struct {
    const char* what;
    int keep;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {"the first", 0, {}, {"TALVO01.REP"}},
      {"the others move up",
       0,
       {"TALVO01.REP", "TALVO02.REP"},
       {"TALVO01.REP", "TALVO02.REP", "TALVO03.REP"}},
      {"beyond the keep count they go",
       2,
       {"TALVO01.REP", "TALVO02.REP"},
       {"TALVO01.REP", "TALVO02.REP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every file in the reply directory is removed so that each case starts from its own history.
    for (const auto& name : platform::ListFiles(ReplyDir() + "*.*")) fs::remove(ReplyDir() + name);
    // PacketBackups 0 keeps every packet; 2 keeps TALVO01 and TALVO02 and drops what moves past
    // them.
    settings().PacketBackups = static_cast<std::int16_t>(c.keep);
    for (const auto& name : c.before) test::WriteAll(ReplyDir() + name, name);
    test::WriteAll(PacketPath(), "newest");
    // TALVOBBS1.REP shares the prefix but is not a history name, and must come through untouched.
    test::WriteAll(ReplyDir() + "TALVOBBS1.REP", "another board's");
    board.console().PushKey("Y");
    RotateSentPackets(board.importCtx());
    EXPECT_EQ(SentPacketHistory(ReplyDir(), "TALVO"), c.after);
    // The newest packet becomes TALVO01 in every case.
    EXPECT_EQ(test::ReadAll(ReplyDir() + "TALVO01.REP"), "newest");
    if (c.before.size() == 2 && c.keep == 0) {
      // The old TALVO02 moved up to TALVO03 with its content.
      EXPECT_EQ(test::ReadAll(ReplyDir() + "TALVO03.REP"), "TALVO02.REP");
    }
    EXPECT_EQ(test::ReadAll(ReplyDir() + "TALVOBBS1.REP"), "another board's");
  }
}

TEST_F(ReplyPacketTest, HistoryNamesAreTheShortIdAndANumber) {
  // Only the short id followed by digits alone counts: ABC.REP, ABC1X.REP and ABCDEF01.REP stay
  // out, while ABC00 and ABC100 are in.
  for (const char* name : {"ABC100.REP", "ABC11.REP", "ABC02.REP", "ABCDEF01.REP", "ABC.REP",
                           "ABC1X.REP", "ABC00.REP"}) {
    test::WriteAll(ReplyDir() + name, name);
  }
  // The names come back in number order, so ABC100 follows ABC11.
  EXPECT_EQ(SentPacketHistory(ReplyDir(), "ABC"),
            (std::vector<std::string>{"ABC00.REP", "ABC02.REP", "ABC11.REP", "ABC100.REP"}));
}

}  // namespace
}  // namespace talvo::packets
