// Storing a reply: the bytes that reach the reply store, the record and counters of the
// replies conference, re-edits, the reply numbers, the separator of the editor file, and
// failures that must leave the base as it was.
#include "replies/store_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/qwk_format.h"
#include "platform/cp437.h"
#include "support/board_fixture.h"

namespace talvo::replies {
namespace {

namespace fs = std::filesystem;
using base::ConfHdrRecord;
using base::MainHdrRecord;

const std::string kLineEnd(1, base::kLineEnd);

// A signature line of exactly 40 bytes, ending in byte 227.
std::string Signature40() {
  std::string line = "---" + kLineEnd + " \xFE Talvo V1.0 \xFE tagline";
  line.resize(39, ' ');
  return line + kLineEnd;
}

// A board with an empty base (conferences 0 and 1) and its conference list holding the
// personal and replies conferences, and the files a composition leaves.
class ReplyBoard {
 public:
  ReplyBoard() {
    board.CreateBase(core::TextForm::Plain, {0, 1});
    base::ConfListEntry replies;
    replies.CONFNO = base::kRepliesConference;
    replies.CONFNAME = "Replies";
    base::ConfListEntry personal;
    personal.CONFNO = base::kPersonalMailConference;
    personal.CONFNAME = "Personal Mail";
    board.conferenceList().Assign({personal, replies});
  }

  std::string EditedPath() const { return WorkFilePath(board.settings(), kEditorFile); }

  // The editor file as the editor left it: the header lines, the separator, the body.
  void WriteEdited(const std::vector<std::string>& body, bool withHeader = true) {
    std::vector<std::string> lines;
    if (withHeader) {
      lines = {"  To: ALL", "  From: JOHN DOE", EditorSeparator(board.ctx())};
    }
    lines.insert(lines.end(), body.begin(), body.end());
    std::ofstream(EditedPath(), std::ios::binary) << platform::EditorFileText(lines);
  }

  ReplyDraft Draft(std::vector<std::string> body = {"Hi"}) {
    WriteEdited(body);
    ReplyDraft draft;
    draft.to = "JANE ROE";
    draft.subject = "Lunch";
    draft.conference = 1;
    draft.splitLines = 150;
    draft.signatureLine = Signature40();
    draft.editedFile = EditedPath();
    return draft;
  }

  Result<StoredReply> Store(const ReplyDraft& draft, const BodyMacros& macros = {}) {
    return StoreReply(board.importCtx(), draft, macros);
  }

  ConfHdrRecord Replies() { return board.Conferences()[base::kRepliesConference]; }
  std::vector<MainHdrRecord> Records() { return board.All<MainHdrRecord>(base::kMainHdr); }
  std::int16_t CurrentReply() {
    return board.All<base::MasterRecord>(base::kMasterRec).at(0).CURRENTREPLY;
  }
  const base::ConfListEntry& ListEntry() { return *board.conferenceList().At(2); }

  std::string StoreBytes() {
    std::ifstream in(base::FilesOf(board.settings()).replyStore, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The text of a stored reply after its header block, padding included.
  std::string StoredText(const MainHdrRecord& record) {
    return StoreBytes().substr(record.MPTR - 1, record.MLEN - base::kBlockSize);
  }

  test::TestBoard board{"store_reply"};
};

class StoreReplyTest : public ::testing::Test, public ReplyBoard {};

TEST_F(StoreReplyTest, BlockCountsAndPadding) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    std::int32_t blocks;
    std::size_t padding;
  };
  // 128 + 216 + 40 = 384: whole blocks.
  const std::string exact(215, 'x');
  // Four hundred lines of 100 bytes: a 40 KB reply, past the 16-bit sizes.
  const std::vector<std::string> long_(400, std::string(100, 'y'));
  const Case cases[] = {
      {"Hi: 128 + 3 + 40 = 171 bytes", {"Hi"}, 2, 85},
      {"exactly 384 bytes", {exact}, 3, 0},
      // 128 + 400 x 101 + 40 = 40,568 bytes: 317 blocks, 8 blanks of padding.
      {"40 KB", long_, 317, 8},
  };
  std::int64_t storeSize = 0;
  for (const Case& c : cases) {
    auto stored = Store(Draft(c.body));
    ASSERT_TRUE(stored.ok()) << c.name << ": " << stored.error().message;
    EXPECT_EQ(stored->blockCount, c.blocks) << c.name;
    EXPECT_EQ(stored->record.MLEN, c.blocks * 128) << c.name;
    EXPECT_EQ(stored->record.MPTR, storeSize + 128 + 1) << c.name;
    storeSize += std::int64_t{c.blocks} * 128;
    EXPECT_EQ(static_cast<std::int64_t>(StoreBytes().size()), storeSize) << c.name;

    std::string expected;
    for (const std::string& line : c.body) expected += line + kLineEnd;
    expected += Signature40() + std::string(c.padding, ' ');
    EXPECT_EQ(StoredText(stored->record), expected) << c.name;

    const std::string header = StoreBytes().substr(stored->record.MPTR - 129, 128);
    auto parsed = import::ParseMessageHeader(header);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->blockCount, c.blocks) << c.name;
  }
}

TEST_F(StoreReplyTest, HeaderBlockAndRecordOfANewReply) {
  ReplyDraft draft = Draft();
  draft.privacy = Privacy::Private;
  draft.hold = Hold::Held;
  draft.reference = 4711;
  draft.mode = ComposeMode::Reply;
  auto stored = Store(draft);
  ASSERT_TRUE(stored.ok()) << stored.error().message;

  const std::string header = StoreBytes().substr(0, 128);
  auto parsed = import::ParseMessageHeader(header);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->status, '*');
  EXPECT_EQ(parsed->number, 150);  // the split size
  EXPECT_EQ(parsed->date, "03-15-25");
  EXPECT_EQ(parsed->time, "01:00");
  EXPECT_EQ(core::TrimRight(parsed->to), "JANE ROE");
  EXPECT_EQ(core::TrimRight(parsed->from), "JOHN DOE");
  EXPECT_EQ(core::TrimRight(parsed->subject), "Lunch");
  EXPECT_EQ(parsed->reference, 4711);
  EXPECT_EQ(parsed->activeFlag, 225);
  EXPECT_EQ(import::HeaderConference(*parsed), 1);
  EXPECT_EQ(header.substr(125), "H  ");

  const std::vector<MainHdrRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const MainHdrRecord& r = records[0];
  EXPECT_EQ(r, stored->record);
  EXPECT_EQ(r.RECTYPE, base::kReplyMessage);
  EXPECT_EQ(r.STATUS, 'H');
  EXPECT_EQ(r.STATUS2, '*');
  EXPECT_EQ(r.DATETIME, base::PackDateTime({3, 15, 25, 1, 0}));
  EXPECT_EQ(r.EXPDATE, 1);
  EXPECT_EQ(r.CNUM, base::kRepliesConference);
  EXPECT_EQ(r.MNUM, 1);
  EXPECT_EQ(core::TrimRight(r.MFROM), "JOHN DOE");

  const ConfHdrRecord replies = Replies();
  EXPECT_EQ(replies.TOTALMSGS, 1);
  EXPECT_EQ(replies.NEW, 1);
  EXPECT_EQ(replies.ARCHIVED, 1);
  EXPECT_EQ(CurrentReply(), 1);
  EXPECT_EQ(board.messageBase().master.CURRENTREPLY, 1);
  EXPECT_EQ(ListEntry().TOTALMSGS, 1);
  EXPECT_EQ(ListEntry().NEW, 1);
  EXPECT_EQ(ListEntry().STATUS, '*');

  // A new message has no reference: the field stays blank.
  ReplyDraft fresh = Draft();
  auto second = Store(fresh);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(StoreBytes().substr(second->record.MPTR - 1 - 128 + 108, 8), std::string(8, ' '));
  EXPECT_EQ(StoreBytes().substr(second->record.MPTR - 1 - 3, 3), "   ");
  EXPECT_EQ(second->record.MNUM, 2);
}

// Fields longer than the header block holds are kept whole beside the reply's record,
// while the header block and the record keep their first 25 characters; a reply that
// fits and answers no Message-ID has no such record, and a re-edit that shortens its
// fields drops the one it had.
TEST_F(StoreReplyTest, WholeFieldsLiveBesideTheRecord) {
  const std::string longTo = "Somebody With A Long Name (Dove-Net)";
  const std::string longSubject = "Re: a subject that runs well past twenty-five characters";
  struct Case {
    const char* what;
    std::string to;
    std::string subject;
    std::string inReplyTo;
    bool kept;  // a WholeHdr record exists for the reply
  };
  const Case cases[] = {
      {"short fields, no Message-ID", "JANE ROE", "Lunch", "", false},
      {"a long subject", "JANE ROE", longSubject, "", true},
      {"a long addressee", longTo, "Lunch", "", true},
      {"short fields answering a Message-ID", "JANE ROE", "Re: Lunch", "<12.1@BOARD>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplyDraft draft = Draft();
    draft.to = c.to;
    draft.subject = c.subject;
    draft.inReplyTo = c.inReplyTo;
    auto stored = Store(draft);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    const MainHdrRecord& record = stored->record;
    EXPECT_EQ(record.MTO, core::PadOrCut(c.to, 25));
    EXPECT_EQ(record.MSUBJ, core::PadOrCut(c.subject, 25));
    auto header = import::ParseMessageHeader(StoreBytes().substr(record.MPTR - 129, 128));
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header->to, core::PadOrCut(c.to, 25));
    EXPECT_EQ(header->subject, core::PadOrCut(c.subject, 25));

    base::WholeFieldsTable whole(*board.messageBase().tables);
    auto found = whole.Find(static_cast<std::int16_t>(base::kRepliesConference), record.MNUM);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->has_value(), c.kept);
    auto fields = whole.Lookup(record);
    ASSERT_TRUE(fields.ok());
    EXPECT_EQ(fields->to, c.to);
    EXPECT_EQ(fields->subject, c.subject);
    EXPECT_EQ(fields->from, "JOHN DOE");
    EXPECT_EQ(fields->inReplyTo, c.inReplyTo);
  }

  // A re-edit of the long-subject reply (number 2) down to a short one drops its record.
  ReplyDraft again = Draft();
  again.mode = ComposeMode::ReEdit;
  again.reEdited = Records().at(1);
  ASSERT_EQ(again.reEdited->MNUM, 2);
  ASSERT_TRUE(Store(again).ok());
  base::WholeFieldsTable whole(*board.messageBase().tables);
  auto found = whole.Find(static_cast<std::int16_t>(base::kRepliesConference), 2);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
}

// What a re-edit and a new message do to the replies conference, starting from one held
// reply number 1.
TEST(StoreReply, ReEditsAndNewMessagesInTheRepliesConference) {
  struct Case {
    const char* name;
    ComposeMode mode;
    bool recordMissing;
    Hold hold;
    std::int32_t mnum;
    std::size_t records;
    std::int32_t total, archived;
    std::int16_t currentReply;
  };
  const Case cases[] = {
      {"held reply re-edited and sent", ComposeMode::ReEdit, false, Hold::Send, 1, 1, 1, 0, 1},
      {"held reply re-edited and kept held", ComposeMode::ReEdit, false, Hold::Held, 1, 1, 1, 1, 1},
      {"re-edit whose record is gone", ComposeMode::ReEdit, true, Hold::Send, 2, 2, 2, 1, 2},
      // The reader stands in the replies conference, but a new message is a new reply.
      {"new message while replies are read", ComposeMode::NewMessage, false, Hold::Send, 2, 2, 2, 1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyBoard b;
    ReplyDraft first = b.Draft({"first"});
    first.hold = Hold::Held;
    auto stored = b.Store(first);
    ASSERT_TRUE(stored.ok());
    MainHdrRecord reEdited = stored->record;
    if (c.recordMissing) reEdited.MNUM = 77;

    ReplyDraft again = b.Draft({"second"});
    again.mode = c.mode;
    again.hold = c.hold;
    if (c.mode == ComposeMode::ReEdit) again.reEdited = reEdited;
    auto second = b.Store(again);
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(second->record.MNUM, c.mnum);

    const std::vector<MainHdrRecord> records = b.Records();
    ASSERT_EQ(records.size(), c.records);
    EXPECT_EQ(b.StoredText(records.back()).substr(0, 7), "second" + kLineEnd);
    EXPECT_EQ(records.back().STATUS, c.hold == Hold::Held ? 'H' : 'R');
    const ConfHdrRecord replies = b.Replies();
    EXPECT_EQ(replies.TOTALMSGS, c.total);
    EXPECT_EQ(replies.NEW, c.total);
    EXPECT_EQ(replies.ARCHIVED, c.archived);
    EXPECT_EQ(b.ListEntry().TOTALMSGS, c.total);
    EXPECT_EQ(b.CurrentReply(), c.currentReply);
  }
}

TEST_F(StoreReplyTest, ReEditOfADeletedReplyBringsItBack) {
  auto stored = Store(Draft());
  ASSERT_TRUE(stored.ok());
  // The list deletes it: STATUS "D", one deleted, none left.
  MainHdrRecord deleted = stored->record;
  deleted.STATUS = 'D';
  {
    auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(main->SetIndex(base::kMessIndex).ok());
    ASSERT_TRUE(
        main->SeekEq({platform::Value(std::int32_t{9002}), platform::Value(std::int32_t{1})}).ok());
    ASSERT_TRUE(main->Update(deleted.ToRecord()).ok());
    ConfHdrRecord replies = Replies();
    replies.TOTALMSGS = 0;
    replies.NEW = 0;
    replies.DELETED = 1;
    auto conf = board.messageBase().tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    ASSERT_TRUE(conf->SetIndex(base::kConfIndex).ok());
    ASSERT_TRUE(conf->SeekEq({platform::Value(std::int32_t{9002})}).ok());
    ASSERT_TRUE(conf->Update(replies.ToRecord()).ok());
  }
  ReplyDraft again = Draft();
  again.mode = ComposeMode::ReEdit;
  again.reEdited = deleted;
  ASSERT_TRUE(Store(again).ok());
  const ConfHdrRecord replies = Replies();
  EXPECT_EQ(replies.TOTALMSGS, 1);
  EXPECT_EQ(replies.NEW, 1);
  EXPECT_EQ(replies.DELETED, 0);
  EXPECT_EQ(Records().at(0).STATUS, 'R');
}

// A counter behind the stored replies (a base whose counter was reset) must not give out a
// number a stored reply has.
TEST_F(StoreReplyTest, NewNumberIsAboveEveryStoredReply) {
  MainHdrRecord existing;
  existing.RECTYPE = base::kReplyMessage;
  existing.STATUS = 'R';
  existing.CNUM = base::kRepliesConference;
  existing.MNUM = 7;
  {
    auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    ASSERT_TRUE(main->Insert(existing.ToRecord()).ok());
  }
  auto stored = Store(Draft());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->record.MNUM, 8);
  EXPECT_EQ(CurrentReply(), 8);
}

TEST_F(StoreReplyTest, OnlyTheSeparatorLineEndsTheHeaderPart) {
  const std::string rule15(15, '\xCD');
  struct Case {
    const char* name;
    bool withHeader;
    std::vector<std::string> body;
    std::string text;  // stored, before the signature line
  };
  const Case cases[] = {
      {"a quoted rule of fifteen",
       true,
       {"above", "JS> " + rule15, " " + rule15, "below"},
       "above" + kLineEnd + "JS> " + rule15 + kLineEnd + " " + rule15 + kLineEnd + "below" +
           kLineEnd},
      {"the separator with trailing blanks from the editor", true, {"text   "}, "text" + kLineEnd},
      {"no separator: the whole file", false, {"one", "two"}, "one" + kLineEnd + "two" + kLineEnd},
  };
  for (const Case& c : cases) {
    ReplyDraft draft = Draft();
    WriteEdited(c.body, c.withHeader);
    auto stored = Store(draft);
    ASSERT_TRUE(stored.ok()) << c.name;
    EXPECT_EQ(StoredText(stored->record).substr(0, c.text.size() + Signature40().size()),
              c.text + Signature40())
        << c.name;
  }
}

TEST_F(StoreReplyTest, MacrosAndWorkFiles) {
  const std::string work = board.settings().WorkDir;
  std::ofstream(work + "REPLY.QOT") << "quoted\n";
  std::ofstream(work + "Reply.INC") << "included\n";
  ReplyDraft draft = Draft({"Hi @NAME@   ", "bye"});
  auto stored = Store(draft, [](std::string line) {
    const auto at = line.find("@NAME@");
    if (at != std::string::npos) line.replace(at, 6, "Jane");
    return line;
  });
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(StoredText(stored->record).substr(0, 12), "Hi Jane" + kLineEnd + "bye" + kLineEnd);
  // The stored text is left in the work directory; the edited, quote and include files go.
  std::ifstream out(work + "Reply.Out", std::ios::binary);
  std::ostringstream content;
  content << out.rdbuf();
  EXPECT_EQ(content.str(), "Hi Jane\nbye\n");
  EXPECT_FALSE(fs::exists(EditedPath()));
  EXPECT_FALSE(fs::exists(work + "REPLY.QOT"));
  EXPECT_FALSE(fs::exists(work + "Reply.INC"));
}

TEST_F(StoreReplyTest, TooManyLinesAreDroppedAndTheEditedFileIsKept) {
  std::vector<std::string> body(kMaxReplyLines + 2, "line");
  auto stored = Store(Draft(body));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->linesDropped, 2);
  EXPECT_TRUE(fs::exists(EditedPath()));
  EXPECT_EQ(stored->record.MLEN, ReplyBlockCount(std::int64_t{kMaxReplyLines} * 5 + 40) * 128);
}

// A failure files nothing: no record, no counter, no reply number, and the user's text
// stays in the edited file.
TEST(StoreReply, FailuresFileNothing) {
  struct Case {
    const char* name;
    void (*spoil)(ReplyBoard&);
    bool editedKept;
  };
  const Case cases[] = {
      {"the edited file is gone", [](ReplyBoard& b) { fs::remove(b.EditedPath()); }, false},
      {"the reply store cannot be opened",
       [](ReplyBoard& b) {
         const std::string store = base::FilesOf(b.board.settings()).replyStore;
         fs::remove(store);
         fs::create_directories(store);
       },
       true},
  };
  for (const Case& c : cases) {
    ReplyBoard b;
    ReplyDraft draft = b.Draft();
    c.spoil(b);
    EXPECT_FALSE(b.Store(draft).ok()) << c.name;
    EXPECT_TRUE(b.Records().empty()) << c.name;
    EXPECT_EQ(b.Replies().TOTALMSGS, 0) << c.name;
    EXPECT_EQ(b.CurrentReply(), 0) << c.name;
    EXPECT_EQ(b.ListEntry().TOTALMSGS, 0) << c.name;
    EXPECT_EQ(fs::exists(b.EditedPath()), c.editedKept) << c.name;
  }
}

TEST(StoreReplyPaths, EditorFilesLiveInTheWorkDirectory) {
  config::Settings settings;
  settings.WorkDir = "/data/work";
  EXPECT_EQ(WorkFilePath(settings, kEditorFile), "/data/work/Reply.In");
  settings.WorkDir = "/data/work/";
  EXPECT_EQ(WorkFilePath(settings, kStoredTextFile), "/data/work/Reply.Out");
}

}  // namespace
}  // namespace talvo::replies
