// The composition with its interactive steps scripted: a reply written through the editor
// file and stored with its signature line, the answered message marked; a stored reply
// edited again; the two-file editor mode; the conference of a new message started in the
// personal or replies conference; and the failures that must store nothing.
#include "replies/compose.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/open_base.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/qwk_format.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "replies/editor_input.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::replies {
namespace {

namespace fs = std::filesystem;
using base::MainHdrRecord;
using Lines = std::vector<std::string>;
namespace key = platform::key;

const std::string kEnd = "\xE3";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A base of conferences 0 and 1 with the conference list the screens load, templates and
// messages as a test adds them, and the composition's steps scripted: the header form
// accepts (after a test's own change), the editor appends lines (or, unscripted, leaves
// the file as it is and the message is kept), the tagline is given.
class ComposeBoard {
 public:
  ComposeBoard() {
    board.CreateBase(core::TextForm::Plain, {0, 1});
    board.settings().MacroChar = '@';
    board.settings().EditorCommand = "EDITOR.BAT";
    ListConferences({0, 1});
    steps.headerForm = [this](import::ImportContext&, HeaderFields& fields,
                              const HeaderFormInputs& inputs) {
      forms.push_back(fields);
      formInputs.push_back(inputs);
      if (formChange) formChange(fields, static_cast<int>(forms.size()));
      return FormExit::Accepted;
    };
    steps.runEditor = [this](import::ImportContext&, const std::string& command) {
      commands.push_back(command);
      editorSaw = platform::EditorFileLines(ReadFile(EditorPath()));
      if (fs::exists(SecondPath())) secondSaw = platform::EditorFileLines(ReadFile(SecondPath()));
      // An editor a test does not script leaves the file as it was: the user then says
      // the message is not to be cancelled.
      if (editor) {
        editor();
      } else {
        board.console().PushKey("N");
      }
      return editorExitCode;
    };
    steps.pickTagline = [this](import::ImportContext&, int width) {
      taglineWidths.push_back(width);
      return tagline;
    };
    steps.conferencePicker = [this](import::ImportContext&, std::string_view,
                                    const std::function<void(int)>&, const std::function<void()>&) {
      ++pickerCalls;
      return picked;
    };
  }

  void ListConferences(const std::vector<int>& numbers) {
    std::vector<base::ConfListEntry> entries;
    for (int n : numbers) {
      base::ConfListEntry e;
      e.CONFNO = static_cast<std::int16_t>(n);
      e.CONFNAME = "Conf " + std::to_string(n);
      entries.push_back(e);
    }
    for (auto [n, name] : {std::pair{base::kPersonalMailConference, "Personal Mail"},
                           std::pair{base::kRepliesConference, "Replies"}}) {
      base::ConfListEntry e;
      e.CONFNO = static_cast<std::int16_t>(n);
      e.CONFNAME = name;
      entries.push_back(e);
    }
    board.conferenceList().Assign(entries);
  }

  // A message with its text in the base's text store.
  MainHdrRecord AddMessage(std::int32_t number, std::string from, char status2, const Lines& text) {
    std::string stored;
    for (const std::string& line : text) stored += line + kEnd;
    auto store = base::OpenTextStore(base::FilesOf(board.settings()).textStore,
                                     base::StoreAccess::ReadWrite);
    EXPECT_TRUE(store.ok());
    auto place = store->Store(stored, nullptr);
    EXPECT_TRUE(place.ok());
    MainHdrRecord m;
    m.CNUM = 1;
    m.MNUM = number;
    m.MFROM = core::PadOrCut(from, base::kNameWidth);
    m.MTO = core::PadOrCut("JOHN DOE", base::kNameWidth);
    m.MSUBJ = core::PadOrCut("Meeting", base::kNameWidth);
    m.STATUS = 'N';
    m.STATUS2 = status2;
    m.DATETIME = base::PackDateTime({3, 1, 25, 12, 30});
    m.MPTR = place->mptr;
    m.MLEN = place->mlen;
    auto main = board.messageBase().tables->OpenTable(base::kMainHdr);
    EXPECT_TRUE(main.ok());
    EXPECT_TRUE(main->Insert(m.ToRecord()).ok());
    EXPECT_TRUE(board.messageBase().tables->Checkpoint().ok());
    return m;
  }

  void WriteBaseFile(const std::string& name, const std::string& text) {
    test::WriteAll(board.settings().BaseDir + name, text);
  }

  std::string EditorPath() const { return WorkFilePath(board.settings(), kEditorFile); }
  std::string SecondPath() const { return WorkFilePath(board.settings(), kSecondEditorFile); }

  // The editor appends these lines to the file it was given.
  void AppendOnEdit(const Lines& lines) {
    editor = [this, lines] {
      Lines all = platform::EditorFileLines(ReadFile(EditorPath()));
      all.insert(all.end(), lines.begin(), lines.end());
      test::WriteAll(EditorPath(), platform::EditorFileText(all));
    };
  }

  ComposeResult Reply(MainHdrRecord& answered) {
    ComposeRequest request;
    request.mode = ComposeMode::Reply;
    request.answered = &answered;
    request.copies = {{&*board.messageBase().tables, std::string(base::kMainHdr)}};
    return ComposeMessage(board.importCtx(), request, steps);
  }

  std::vector<MainHdrRecord> Records(int conference) {
    std::vector<MainHdrRecord> out;
    for (auto& m : board.All<MainHdrRecord>(base::kMainHdr)) {
      if (m.CNUM == conference) out.push_back(m);
    }
    return out;
  }

  // A stored reply's header block and its text up to the padding.
  std::string StoredBlock(const MainHdrRecord& reply) {
    return ReadFile(base::FilesOf(board.settings()).replyStore).substr(reply.MPTR - 129, 128);
  }
  std::string StoredText(const MainHdrRecord& reply) {
    const std::string text = ReadFile(base::FilesOf(board.settings()).replyStore)
                                 .substr(reply.MPTR - 1, reply.MLEN - 128);
    return core::TrimRight(text);
  }

  std::string ScreenText() const {
    std::string out;
    for (int row = 1; row <= platform::Screen::kRows; ++row) {
      out += test::TrimmedRow(board.screen(), row) + "\n";
    }
    return out;
  }

  test::TestBoard board{"compose"};
  ComposeSteps steps;
  std::vector<HeaderFields> forms;
  std::vector<HeaderFormInputs> formInputs;
  std::function<void(HeaderFields&, int call)> formChange;
  std::function<void()> editor;
  int editorExitCode = 0;
  std::vector<std::string> commands;
  Lines editorSaw;
  Lines secondSaw;
  std::string tagline = "Bye @FIRST@";
  std::vector<int> taglineWidths;
  PickedConference picked;
  int pickerCalls = 0;
};

class ComposeTest : public ::testing::Test, public ComposeBoard {};

// A reply to a private message from JOHN SMITH: the form starts with his name, the
// subject, the conference, privacy and the reference; the editor file holds the header
// lines, the header template, the quoted text, the quote file and the footer; the second
// form holds the reply back; the stored reply carries the edited text and the signature
// line with the expanded tagline; the answered message is marked private and answered.
// Editing the reply again shows it unquoted without its signature, keeps the old tagline
// on "Y", and replaces the reply under its number.
TEST(ReplySubjectTest, ReIsAddedOnceAndTheSubjectStaysWhole) {
  const struct {
    const char* answered;
    const char* reply;
  } cases[] = {
      {"Lunch", "Re: Lunch"},
      {"Re: Lunch", "Re: Lunch"},
      {"RE: Lunch", "RE: Lunch"},
      {"re:Lunch", "re:Lunch"},
      {"  Lunch  ", "Re: Lunch"},
      {"Reunion", "Re: Reunion"},
      {"", "Re: "},
      {"exactly twenty-six chars!!", "Re: exactly twenty-six chars!!"},
      {"a subject of well over twenty-five characters, kept whole",
       "Re: a subject of well over twenty-five characters, kept whole"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplySubject(c.answered), c.reply) << c.answered;
}

TEST_F(ComposeTest, AReplyIsStoredAndMarksTheAnsweredMessageAndIsEditedAgain) {
  MainHdrRecord answered =
      AddMessage(17, "JOHN SMITH", '*', {"Hello John Doe,", "", "Can we meet?", "> earlier quote"});
  WriteBaseFile("HEADER", "Hi @FIRST@,\r\n");
  WriteBaseFile("FOOTER", "Regards, @MYFirst@\r\n");
  test::WriteAll(WorkFilePath(board.settings(), "REPLY.QOT"),
                 platform::EditorFileText({"From elsewhere"}));
  formChange = [](HeaderFields& fields, int call) {
    if (call == 2) fields.hold = Hold::Held;
  };
  AppendOnEdit({"Tuesday suits me."});

  const ComposeResult result = Reply(answered);
  ASSERT_EQ(result.outcome, ComposeOutcome::Stored);

  ASSERT_EQ(forms.size(), 2U);
  EXPECT_EQ(forms[0].to, "JOHN SMITH");
  EXPECT_EQ(forms[0].subject, "Re: Meeting");
  EXPECT_EQ(forms[0].conference, 1);
  EXPECT_EQ(forms[0].privacy, Privacy::Private);
  EXPECT_EQ(forms[0].hold, Hold::Send);
  EXPECT_EQ(forms[0].splitLines, 150);
  EXPECT_EQ(formInputs[0].reference, "17");
  EXPECT_EQ(formInputs[0].answeredAuthor, "JOHN SMITH");

  ASSERT_EQ(commands, Lines{"EDITOR.BAT " + EditorPath()});
  ASSERT_EQ(editorSaw.size(), 11U);
  EXPECT_TRUE(editorSaw[0].starts_with("  To: JOHN SMITH ")) << editorSaw[0];
  EXPECT_NE(editorSaw[0].find("03-15-2025"), std::string::npos) << editorSaw[0];
  EXPECT_TRUE(editorSaw[1].starts_with("From: JOHN DOE ")) << editorSaw[1];
  EXPECT_TRUE(editorSaw[1].ends_with("Ref: 17")) << editorSaw[1];
  EXPECT_EQ(editorSaw[2], EditorSeparator(board.ctx()));
  const Lines body(editorSaw.begin() + 3, editorSaw.end());
  EXPECT_EQ(body, (Lines{"Hi John,", "JS> Hello John Doe,", "", "JS> Can we meet?",
                         "> earlier quote", "", "From elsewhere", "Regards, John"}));

  EXPECT_EQ(taglineWidths, std::vector<int>{81 - 16});
  const auto replies = Records(base::kRepliesConference);
  ASSERT_EQ(replies.size(), 1U);
  const MainHdrRecord& reply = replies[0];
  EXPECT_EQ(core::TrimRight(reply.MTO), "JOHN SMITH");
  EXPECT_EQ(core::TrimRight(reply.MSUBJ), "Re: Meeting");
  EXPECT_EQ(reply.STATUS, base::message_status::kHeld);
  EXPECT_EQ(reply.STATUS2, '*');
  EXPECT_EQ(reply.EXPDATE, 1);
  const std::string signature = "---" + kEnd + "\xFE TALVO V1.7\xE1 \xFE Bye John" + kEnd;
  std::string expected;
  for (const std::string& line : body) expected += line + kEnd;
  EXPECT_EQ(StoredText(reply), expected + "Tuesday suits me." + kEnd + signature);
  auto block = import::ParseMessageHeader(StoredBlock(reply));
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->reference, 17);
  EXPECT_EQ(import::HeaderConference(*block), 1);

  // Marked in the table and in the record the reader shows.
  EXPECT_EQ(answered.STATUS2, '|');
  EXPECT_EQ(Records(1).at(0).STATUS2, '|');
  EXPECT_FALSE(fs::exists(EditorPath()));
  EXPECT_FALSE(fs::exists(WorkFilePath(board.settings(), "REPLY.QOT")));

  // Edited again.
  forms.clear();
  formInputs.clear();
  formChange = nullptr;
  AppendOnEdit({"PS: bring the notes."});
  board.console().PushKey("Y");
  MainHdrRecord stored = reply;
  ComposeRequest request;
  request.mode = ComposeMode::ReEdit;
  request.answered = &stored;
  ASSERT_EQ(ComposeMessage(board.importCtx(), request, steps).outcome, ComposeOutcome::Stored);
  ASSERT_EQ(forms.size(), 2U);
  EXPECT_EQ(forms[0].to, "JOHN SMITH");
  EXPECT_EQ(forms[0].conference, 1);
  EXPECT_EQ(forms[0].privacy, Privacy::Private);
  EXPECT_EQ(forms[0].hold, Hold::Held);
  EXPECT_EQ(forms[0].splitLines, 150);
  EXPECT_EQ(formInputs[0].reference, "17");
  const Lines reEdited(editorSaw.begin() + 3, editorSaw.end());
  Lines editedBefore = body;
  editedBefore.push_back("Tuesday suits me.");
  EXPECT_EQ(reEdited, editedBefore);
  const auto again = Records(base::kRepliesConference);
  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].MNUM, reply.MNUM);
  EXPECT_EQ(StoredText(again[0]),
            expected + "Tuesday suits me." + kEnd + "PS: bring the notes." + kEnd + signature);
  EXPECT_EQ(taglineWidths.size(), 1U) << "the old tagline was kept without a choice";
}

// While a packet is read the answered message is marked in the staging base it was
// listed from, and in the base's own copy of it when the base holds one.
// A reply to a message whose board sent whole fields starts from them: the whole author as
// the addressee, "Re: " and the whole subject, and the message's id to answer; the reply
// keeps them whole beside its record.
TEST_F(ComposeTest, AReplyStartsFromTheWholeFieldsOfTheAnsweredMessage) {
  MainHdrRecord answered = AddMessage(18, "JOHN SMITH", ' ', {"Hello"});
  base::WholeFields whole;
  whole.from = "John Smith of the Long Network Name";
  whole.to = "ALL";
  whole.subject = "Meeting about the meeting about the schedule";
  whole.messageId = "<18.1@BOARD>";
  base::WholeFieldsTable table(*board.messageBase().tables);
  ASSERT_TRUE(table.Write(answered.CNUM, answered.MNUM, whole).ok());

  const ComposeResult result = Reply(answered);
  ASSERT_EQ(result.outcome, ComposeOutcome::Stored);
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(forms[0].to, whole.from);
  EXPECT_EQ(forms[0].subject, "Re: " + whole.subject);

  const auto replies = Records(base::kRepliesConference);
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_EQ(replies[0].MSUBJ, core::PadOrCut("Re: " + whole.subject, base::kNameWidth));
  auto kept = table.Lookup(replies[0]);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->to, whole.from);
  EXPECT_EQ(kept->subject, "Re: " + whole.subject);
  EXPECT_EQ(kept->inReplyTo, whole.messageId);
}

TEST_F(ComposeTest, AReplyWhileAPacketIsReadMarksTheStagingRecordAndTheBaseCopy) {
  base::BaseContext& ctx = board.ctx();
  ASSERT_TRUE(base::CreateStagingBase(ctx).ok());
  auto staging = platform::TablesFile::Open(base::StagingTablesPath(board.settings()),
                                            base::StagingSchema(), platform::OpenCheck::None);
  ASSERT_TRUE(staging.ok()) << staging.error().message;
  // The packet's message file: its first block, then one text block per message.
  std::string text = "Packet text" + kEnd;
  text.resize(128, ' ');
  test::WriteAll(board.MessagesPath(), std::string(128, ' ') + text + text);
  // Message 40 was copied into the base as personal mail; message 41 was not.
  MainHdrRecord copied = AddMessage(40, "JOHN SMITH", '-', {"Copy in the base"});
  auto qwk = staging->OpenTable(base::kQWKHdr);
  ASSERT_TRUE(qwk.ok());
  std::vector<MainHdrRecord> listed;
  for (std::int32_t number : {40, 41}) {
    MainHdrRecord m = copied;
    m.MNUM = number;
    m.MPTR = 129 + (number - 40) * 128;
    m.MLEN = 128;
    ASSERT_TRUE(qwk->Insert(m.ToRecord()).ok());
    listed.push_back(m);
  }
  ASSERT_TRUE(staging->Checkpoint().ok());

  for (MainHdrRecord& answered : listed) {
    ComposeRequest request;
    request.mode = ComposeMode::Reply;
    request.answered = &answered;
    request.source = import::ReadingSource::Packet;
    request.copies = {{&*staging, std::string(base::kQWKHdr)},
                      {&*board.messageBase().tables, std::string(base::kMainHdr)}};
    ASSERT_EQ(ComposeMessage(board.importCtx(), request, steps).outcome, ComposeOutcome::Stored);
    EXPECT_EQ(Lines(editorSaw.begin() + 3, editorSaw.begin() + 4), Lines{"JS> Packet text"});
    EXPECT_EQ(answered.STATUS2, '\\') << answered.MNUM;
  }
  for (const MainHdrRecord& m : test::AllRecords<MainHdrRecord>(*staging, base::kQWKHdr)) {
    EXPECT_EQ(m.STATUS2, '\\') << "staging " << m.MNUM;
  }
  const auto inBase = Records(1);
  ASSERT_EQ(inBase.size(), 1U);
  EXPECT_EQ(inBase[0].STATUS2, '\\');
  EXPECT_EQ(Records(base::kRepliesConference).size(), 2U);
}

// Packet bytes reach the editor only as characters: an escape sequence and line art of
// the answered message are glyphs in the UTF-8 editor file, and come back as the same
// bytes in the stored reply.
TEST_F(ComposeTest, QuotedControlBytesAndArtReachTheEditorAsCharactersOnly) {
  const std::string coloured = "\x1B[31mred\x1B[0m text";
  const std::string art = "\xC9\xCD\xCD\xBB";
  MainHdrRecord answered = AddMessage(50, "JOHN SMITH", ' ', {coloured, art});
  std::string file;
  editor = [&] {
    file = ReadFile(EditorPath());
    board.console().PushKey("N");  // not to be cancelled, though left as it was
  };
  ASSERT_EQ(Reply(answered).outcome, ComposeOutcome::Stored);
  EXPECT_EQ(file.find('\x1B'), std::string::npos);
  EXPECT_NE(file.find("\u2190[31m"), std::string::npos) << file;
  EXPECT_NE(file.find("\u2554\u2550\u2550\u2557"), std::string::npos) << file;
  const std::string stored = StoredText(Records(base::kRepliesConference).at(0));
  EXPECT_NE(stored.find("JS> " + coloured + kEnd), std::string::npos);
  EXPECT_NE(stored.find(art + kEnd), std::string::npos);
}

// A reply to one's own message takes its text unquoted without the last two lines.
TEST_F(ComposeTest, AReplyToAnOwnMessageCopiesItsTextWithoutTheSignature) {
  MainHdrRecord answered = AddMessage(
      20, "JOHN DOE", ' ', {"My old words", "> a quote", "---", "\xFE TALVO V1.7\xE1 \xFE Old"});
  ASSERT_EQ(Reply(answered).outcome, ComposeOutcome::Stored);
  EXPECT_EQ(Lines(editorSaw.begin() + 3, editorSaw.end()),
            (Lines{"My old words", "> a quote", ""}));
  EXPECT_EQ(Records(1).at(0).STATUS2, '/');
}

// With "/TMP" in the editor command the editor gets two files: the quoted text in the
// second, the header lines and the footer in the first. The second goes afterwards.
TEST_F(ComposeTest, TwoFileModeQuotesIntoTheSecondFile) {
  board.settings().EditorCommand = "myedit /TMP /A";
  WriteBaseFile("FOOTER.", "-- footer --\r\n");
  MainHdrRecord answered = AddMessage(5, "JOHN SMITH", ' ', {"Quoted text"});
  ASSERT_EQ(Reply(answered).outcome, ComposeOutcome::Stored);
  ASSERT_EQ(commands, Lines{"myedit " + EditorPath() + " " + SecondPath()});
  ASSERT_EQ(editorSaw.size(), 4U);
  EXPECT_EQ(editorSaw[2], EditorSeparator(board.ctx()));
  EXPECT_EQ(editorSaw[3], "-- footer --");
  EXPECT_EQ(secondSaw, Lines{"JS> Quoted text"});
  EXPECT_FALSE(fs::exists(SecondPath()));
}

// A new message started in the personal or replies conference goes to conference 0 when
// the board lists it, else to the conference picked; without a pick nothing is written.
TEST_F(ComposeTest, ANewMessageFromTheRepliesConferenceGoesToABoardConference) {
  struct Case {
    const char* name;
    std::vector<int> listed;
    int startedIn;
    PickedConference picked;
    int pickerCalls;
    std::optional<int> conference;  // in the form; nothing: no form
  };
  const Case cases[] = {
      {"a board conference stays", {0, 1}, 1, {}, 0, 1},
      {"conference 0 is listed", {0, 1}, base::kRepliesConference, {}, 0, 0},
      {"from personal mail", {0, 1}, base::kPersonalMailConference, {}, 0, 0},
      {"no conference 0: the picker chooses",
       {1},
       base::kRepliesConference,
       {PickedConference::Outcome::Chosen, 1},
       1,
       1},
      {"no conference 0 and the picker cancelled",
       {1},
       base::kRepliesConference,
       {PickedConference::Outcome::Cancelled, 0},
       1,
       std::nullopt},
  };
  for (const Case& c : cases) {
    ListConferences(c.listed);
    forms.clear();
    pickerCalls = 0;
    picked = c.picked;
    ComposeRequest request;
    request.conference = c.startedIn;
    const ComposeResult result = ComposeMessage(board.importCtx(), request, steps);
    EXPECT_EQ(pickerCalls, c.pickerCalls) << c.name;
    if (!c.conference) {
      EXPECT_TRUE(forms.empty()) << c.name;
      EXPECT_EQ(result.outcome, ComposeOutcome::Cancelled) << c.name;
      continue;
    }
    ASSERT_FALSE(forms.empty()) << c.name;
    EXPECT_EQ(forms[0].conference, *c.conference) << c.name;
    EXPECT_EQ(forms[0].to, "ALL") << c.name;
    EXPECT_EQ(result.outcome, ComposeOutcome::Stored) << c.name;
    EXPECT_EQ(result.stored->record.EXPDATE, *c.conference) << c.name;
  }
}

// An editor file an earlier composition left behind (its reply could not be stored) is
// moved aside before the next one is written, so its text is not written over.
TEST_F(ComposeTest, AnEditorFileLeftBehindIsMovedAsideNotWrittenOver) {
  const std::string earlier = platform::EditorFileText({"Typed before the failure."});
  test::WriteAll(EditorPath(), earlier);
  MainHdrRecord answered = AddMessage(30, "JOHN SMITH", ' ', {"Text"});
  ASSERT_EQ(Reply(answered).outcome, ComposeOutcome::Stored);
  EXPECT_EQ(ReadFile(WorkFilePath(board.settings(), kEarlierEditorFile)), earlier);
  EXPECT_EQ(Records(base::kRepliesConference).size(), 1U);
}

// A message to oneself is written all the same, after a reminder.
TEST_F(ComposeTest, WritingToOneselfIsOnlyRemarked) {
  formChange = [](HeaderFields& fields, int) { fields.to = "JOHN DOE"; };
  AppendOnEdit({"Note to self."});
  ComposeRequest request;
  request.conference = 1;
  ASSERT_EQ(ComposeMessage(board.importCtx(), request, steps).outcome, ComposeOutcome::Stored);
  EXPECT_NE(ScreenText().find(board.ctx().GetString(kWritingToYourselfEntry)), std::string::npos)
      << ScreenText();
  EXPECT_EQ(core::TrimRight(Records(base::kRepliesConference).at(0).MTO), "JOHN DOE");
}

// What the user typed is never half stored: a file that cannot be written or read back,
// or a reply store that cannot be written, is reported in a box and files nothing, and
// the answered message stays unmarked. An editor that removes its file drops the message
// without a word.
TEST_F(ComposeTest, FailuresStoreNothingAndSaySo) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> edit;
    ComposeOutcome outcome;
    const char* box;  // empty: no box
    bool editorRuns;
    bool fileStays;
  };
  const std::string replyStore = base::FilesOf(board.settings()).replyStore;
  const std::string workDir = board.settings().WorkDir;
  const Case cases[] = {
      {"the work directory is gone", [&] { board.settings().WorkDir = workDir + "gone/"; }, nullptr,
       ComposeOutcome::Failed, "could not be written", false, false},
      {"the editor leaves a directory in its file's place", nullptr,
       [&] {
         fs::remove(EditorPath());
         fs::create_directory(EditorPath());
       },
       ComposeOutcome::Failed, "cannot be read back", true, true},
      {"the reply store cannot be written",
       [&] {
         fs::remove(replyStore);
         fs::create_directory(replyStore);
       },
       nullptr, ComposeOutcome::Failed, "could not be stored", true, true},
      {"the editor removes its file", nullptr, [&] { fs::remove(EditorPath()); },
       ComposeOutcome::Dropped, "", true, false},
  };
  std::int32_t number = 100;
  for (const Case& c : cases) {
    board.settings().WorkDir = workDir;
    std::error_code ignored;
    fs::remove_all(EditorPath(), ignored);
    if (fs::is_directory(replyStore)) fs::remove(replyStore);
    MainHdrRecord answered = AddMessage(++number, "JOHN SMITH", ' ', {"Text"});
    board.screen().ClearRows(1, platform::Screen::kRows);
    commands.clear();
    if (c.before) c.before();
    editor = c.edit;
    EXPECT_EQ(Reply(answered).outcome, c.outcome) << c.name;
    EXPECT_EQ(!commands.empty(), c.editorRuns) << c.name;
    const std::string screen = ScreenText();
    if (*c.box != '\0') {
      EXPECT_NE(screen.find(c.box), std::string::npos) << c.name << "\n" << screen;
    } else {
      EXPECT_EQ(screen.find("stored"), std::string::npos) << c.name << "\n" << screen;
    }
    board.settings().WorkDir = workDir;
    EXPECT_EQ(fs::exists(EditorPath()), c.fileStays) << c.name;
    EXPECT_TRUE(Records(base::kRepliesConference).empty()) << c.name;
    EXPECT_EQ(answered.STATUS2, ' ') << c.name;
    for (const MainHdrRecord& m : Records(1)) EXPECT_EQ(m.STATUS2, ' ') << c.name;
    // The outcome says it; no run was stopped.
    EXPECT_EQ(board.ui().dialog.AbortFlag, 0) << c.name;
  }
}

// What the editor leaves is read line by line: UTF-8 lines as UTF-8, others as CP437, the
// separator recognised in either; characters a packet cannot carry are replaced (byte 227
// by a look-alike, never a line end) and counted in one box. A file left as it was, one
// without text, or an editor that failed asks "Cancel this message?", and Enter cancels.
TEST_F(ComposeTest, TheEditorsFileIsReadWholeOrTheUserIsAsked) {
  const std::string separator = EditorSeparator(board.ctx());
  const std::string utf8Separator = platform::EditorFileText({separator});
  const std::string cp437Separator = separator + "\r\n";
  const std::string head = platform::EditorFileText({"  To: ALL", "From: JOHN DOE"});
  struct Case {
    const char* name;
    std::string file;  // what the editor saves; empty: the file as handed over
    int exitCode;
    std::vector<std::string_view> keys;
    ComposeOutcome outcome;
    std::string text;  // stored, before the signature line
    const char* box;   // a box shown on the way; empty: none
  };
  const Case cases[] = {
      {"UTF-8",
       head + utf8Separator + "caf\xC3\xA9 \xE2\x95\x90 na\xC3\xAFve\n",
       0,
       {},
       ComposeOutcome::Stored,
       "caf\x82 \xCD na\x8Bve" + kEnd,
       ""},
      {"CP437",
       head + cp437Separator + "caf\x82 \xCD\r\n",
       0,
       {},
       ComposeOutcome::Stored,
       "caf\x82 \xCD" + kEnd,
       ""},
      {"mixed: one CP437 line among UTF-8 ones",
       head + utf8Separator + "caf\x82\n" + "\xE2\x95\x94\xE2\x95\x90 \xC3\xA9t\xC3\xA9\n",
       0,
       {},
       ComposeOutcome::Stored,
       "caf\x82" + kEnd + "\xC9\xCD \x82t\x82" + kEnd,
       ""},
      {"a separator the user broke: the whole file is the text",
       head + platform::EditorFileText({separator.substr(0, 8)}) + "Hi\n",
       0,
       {},
       ComposeOutcome::Stored,
       "  To: ALL" + kEnd + "From: JOHN DOE" + kEnd + separator.substr(0, 8) + kEnd + "Hi" + kEnd,
       ""},
      {"pi would end the line: a look-alike",
       head + utf8Separator + "2\xCF\x80r\n",
       0,
       {},
       ComposeOutcome::Stored,
       "2nr" + kEnd,
       "1 character of your text has"},
      {"emoji and the euro sign",
       head + utf8Separator +
           "Hi \xF0\x9F\x98\x80 5\xE2\x82\xAC \xC5\x82\xC3\xB3"
           "d\xC5\xBA\n",
       0,
       {},
       ComposeOutcome::Stored,
       "Hi ? 5EUR l\xA2"
       "dz" +
           kEnd,
       "4 characters of your text have"},
      {"left as it was, Enter",
       "",
       0,
       {key::Enter},
       ComposeOutcome::Cancelled,
       "",
       "left the message as it was"},
      {"no text, N sends it anyway",
       head + utf8Separator + "   \n\n",
       0,
       {"N"},
       ComposeOutcome::Stored,
       kEnd + kEnd,
       "has no text"},
      {"the editor failed, Enter",
       head + utf8Separator + "Hi\n",
       3,
       {key::Enter},
       ComposeOutcome::Cancelled,
       "",
       "ended with the code 3"},
  };
  std::int32_t number = 200;
  for (const Case& c : cases) {
    MainHdrRecord answered = AddMessage(++number, "JOHN SMITH", ' ', {"Text"});
    board.screen().ClearRows(1, platform::Screen::kRows);
    std::string shown;
    editor = [&] {
      if (!c.file.empty()) test::WriteAll(EditorPath(), c.file);
    };
    editorExitCode = c.exitCode;
    for (const std::string_view k : c.keys) board.console().PushKey(k);
    std::size_t before = Records(base::kRepliesConference).size();
    board.console().SetUnansweredHandler([&] { shown += ScreenText(); });
    const ComposeResult result = Reply(answered);
    board.console().SetUnansweredHandler({});
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(board.console().PendingKeys(), 0U) << c.name;
    const auto replies = Records(base::kRepliesConference);
    if (c.outcome == ComposeOutcome::Stored) {
      ASSERT_EQ(replies.size(), before + 1) << c.name;
      const std::string text = StoredText(replies.back());
      EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.name;
      EXPECT_EQ(text.substr(c.text.size(), 3), "---") << c.name;
    } else {
      EXPECT_EQ(replies.size(), before) << c.name;
    }
    shown += ScreenText();
    if (*c.box != '\0') {
      EXPECT_NE(shown.find(c.box), std::string::npos) << c.name << "\n" << shown;
    }
  }
}

}  // namespace
}  // namespace talvo::replies
