// The conference form in both modes: what it shows, editing and adding a conference, the
// refusals, and Esc. Every change is checked by closing the base and reading the tables
// file again.
#include "reading/conference_form.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "platform/keys.h"
#include "support/conference_tables.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

namespace key = platform::key;

using ConferenceFormTest = test::ConferenceTablesTest;
using base::ConfHdrRecord;
using base::MasterRecord;
using test::Conference;
using test::Describe;
using test::Pad;

// Inserts conference 12 first so the form edits a stored row, then checks the form as it is first
// drawn. The box spans rows 8 to 14 and columns 20 to 62. Number and name are on row 9, type and
// expiry on row 11, and the comment on row 13.
TEST_F(ConferenceFormTest, ShowsTheConference) {
  ConfHdrRecord record = Conference(12, "Linux", 7, 0, 0, 'S');
  record.DAYSTOEXPIRY = 45;
  record.COMMENTS = "kernel talk";
  Insert({record});
  // The script is empty: Esc.
  EXPECT_EQ(EditConference(board.ctx(), record, EditMode::Edit), EditOutcome::Left);

  // The double vertical bar that closes both ends of rows 9, 11 and 13.
  const std::string frame = "\u2551";
  // A corner, 17 rules, a tee, 23 rules and a corner make 43 cells, which is exactly columns 20
  // through 62 inclusive. The tee is where the left fields (No, Type) meet the right ones (Name,
  // Expiry).
  EXPECT_EQ(Cols(8, 20, 62), "\u2554" + test::Repeat("\u2550", 17) + "\u2564" +
                                 test::Repeat("\u2550", 23) + "\u2557");
  // The name is padded to 15 characters, the stored name width, so a short name still fills its
  // cell up to the frame.
  EXPECT_EQ(Cols(9, 20, 62),
            frame + " No:     12      \u2502 Name: " + Pad("Linux", 15) + " " + frame);
  // The inner rule crosses at the same column as the tee above, which keeps the two halves lined
  // up.
  EXPECT_EQ(Cols(10, 20, 62), "\u255f" + test::Repeat("\u2500", 17) + "\u253c" +
                                  test::Repeat("\u2500", 23) + "\u2562");
  // The 7 given as the type is shown as Message, and the expiry set above is shown in days.
  EXPECT_EQ(Cols(11, 20, 62), frame + " Type:  Message  \u2502 Expiry:   45 days     " + frame);
  // The upward tee ends the two-column part, so the comment row below runs the full width.
  EXPECT_EQ(Cols(12, 20, 62), "\u255f" + test::Repeat("\u2500", 17) + "\u2534" +
                                  test::Repeat("\u2500", 23) + "\u2562");
  // The comment is padded to 30 characters, the same width the stored COMMENTS field has after a
  // save.
  EXPECT_EQ(Cols(13, 20, 62), frame + " Comment: " + Pad("kernel talk", 30) + " " + frame);
  // The bottom rule has 41 cells plus two corners, the same 43-cell width as the top.
  EXPECT_EQ(Cols(14, 20, 62), "\u255a" + test::Repeat("\u2550", 41) + "\u255d");
  // Each help line's column range is exactly as long as its text, so the text must start at the
  // given column. For example, 18..47 holds the 30 characters of this line.
  EXPECT_EQ(Cols(21, 18, 47), "Hit <ENTER> when you are done.");
  EXPECT_EQ(Cols(22, 10, 70), "Use TAB or the arrow keys UP and DOWN to move between fields.");
  EXPECT_EQ(Cols(23, 26, 55), "<ESC> to leave without saving.");

  // The arguments are row, first column, last column, foreground and background. The whole top
  // border shares a single pair.
  ExpectColours(8, 20, 62, 14, 1);
  // Columns 22 to 24 hold the label "No:", and labels use their own colour pair.
  ExpectColours(9, 22, 24, 14, 1);
  // Columns 27 to 31 cover the number's field. Values are drawn on the palette's BaseBack, unlike
  // the labels.
  ExpectColours(9, 27, 31, 15, board.ui().palette.BaseBack);
  ExpectColours(11, 28, 36, 10, board.ui().palette.BaseBack);  // the type, in the edit mode
  // On the help line, "Hit" (columns 18 to 20) takes the accent foreground, while "<ENTER>"
  // (columns 22 to 28) takes a different foreground on the same background.
  ExpectColours(21, 18, 20, board.ui().palette.AccentFore, 5);
  ExpectColours(21, 22, 28, 15, 5);
}

// Edits name, expiry and comment, then checks two things: the edited fields reach the file, and
// the fields the form never touched stay as inserted, including those of the other conference.
TEST_F(ConferenceFormTest, EditsTheConference) {
  ConfHdrRecord record = Conference(1, "General", 7, 4, 10, 'S');
  Insert({record, Conference(2, "Other", 2)});
  // Starts on the name; F1 asks for help first.
  board.console().PushKeys({key::F1, "N", "e", "w", "s", key::Enter,  // name
                            key::Down, "4", "5", key::Enter,          // expiry
                            key::Down, "H", "i", key::Enter,          // comment
                            key::Enter});
  // The last lone Enter, given after the comment field was committed, is what saves.
  EXPECT_EQ(EditConference(board.ctx(), record, EditMode::Edit), EditOutcome::Saved);
  // A single help call shows that F1 opened help once and the form then carried on in the name
  // field.
  EXPECT_EQ(helpCalls, (std::vector<std::pair<int, std::string>>{{3, "Command;Edit Conferenc"}}));
  // Typing replaced "General" rather than adding to it, so typing into a field starts it afresh.
  // The record in memory holds the bare name, while the file holds it padded.
  EXPECT_EQ(record.CONFNAME, "News");
  const OnDisk disk = Reopened();
  const ConfHdrRecord& stored = disk.conferences.at(1);
  EXPECT_EQ(stored.CONFNAME, Pad("News", 15));
  EXPECT_EQ(stored.STATUS, 'T');  // selected, and now named by the user
  // "4" and "5" replaced the old expiry in the same way, giving 45.
  EXPECT_EQ(stored.DAYSTOEXPIRY, 45);
  EXPECT_EQ(stored.COMMENTS, Pad("Hi", 30));
  // NEW, TOTALMSGS and RECTYPE are not on the form's path, so they keep the 4, 10 and 7 that were
  // inserted.
  EXPECT_EQ(stored.NEW, 4);
  EXPECT_EQ(stored.TOTALMSGS, 10);
  EXPECT_EQ(stored.RECTYPE, 7);
  EXPECT_EQ(disk.conferences.at(2).CONFNAME, Pad("Other", 15));
}

// Moves down twice to the comment without typing a name, then saves. This shows that the status
// changes only when a name is typed.
TEST_F(ConferenceFormTest, KeepsTheStatusWhenTheNameStays) {
  ConfHdrRecord record = Conference(1, "General", 7, 0, 0, ' ');
  Insert({record});
  // The arrows arrive in their other encodings too.
  board.console().PushKeys({"\x80\x50", " \x80\x50", "O", "k", key::Enter, key::Enter});
  EXPECT_EQ(EditConference(board.ctx(), record, EditMode::Edit), EditOutcome::Saved);
  const ConfHdrRecord stored = Reopened().conferences.at(1);
  // No name was typed, so the blank status is not turned into the 'T' seen in EditsTheConference.
  EXPECT_EQ(stored.STATUS, ' ');
  EXPECT_EQ(stored.COMMENTS, Pad("Ok", 30));
}

// Add mode starts in the number field. Here "?" asks for help, "42" is typed as the number, Right
// moves to the name and the final Enter saves.
TEST_F(ConferenceFormTest, AddsAConference) {
  // NOCONFS starts at 5 rather than the 0 rows present, so the one added on save (5 to 6) cannot
  // be mistaken for a recount of rows.
  ChangeMaster([](MasterRecord& m) { m.NOCONFS = 5; });
  ConfHdrRecord record = Conference(1, "General", 7);
  board.console().PushKeys(
      {"?", "4", "2", key::Enter, key::Right, "T", "e", "c", "h", key::Enter, key::Enter});
  EXPECT_EQ(EditConference(board.ctx(), record, EditMode::Add), EditOutcome::Saved);
  // "?" opens help in the number field just as F1 does elsewhere, with the add context.
  EXPECT_EQ(helpCalls, (std::vector<std::pair<int, std::string>>{{3, "Command;Add Conferenc"}}));
  // In add mode the type cell shows Pointer, in a different foreground from the edit mode's type
  // cell.
  EXPECT_EQ(Cols(11, 28, 36), " Pointer ");
  ExpectColours(11, 28, 36, 15, board.ui().palette.BaseBack);
  EXPECT_EQ(record.CONFNO, 42);
  const OnDisk disk = Reopened();
  EXPECT_EQ(disk.master.NOCONFS, 6);
  // Conference 1, held in the record passed in, was never inserted, so the only row is the one the
  // add wrote.
  ASSERT_EQ(disk.conferences.size(), 1u);
  const ConfHdrRecord& added = disk.conferences.at(42);
  EXPECT_EQ(added.RECTYPE, base::kUserConference);
  EXPECT_EQ(added.CONFNAME, Pad("Tech", 15));
  // A new conference takes the fixed new-conference expiry, not anything from the record it was
  // handed.
  EXPECT_EQ(added.DAYSTOEXPIRY, kNewConferenceExpiryDays);
  EXPECT_EQ(added.STATUS, ' ');
  EXPECT_EQ(added.TOTALMSGS, 0);
}

// Types the number of a conference that is already stored, in add mode on a default record.
TEST_F(ConferenceFormTest, RefusesANumberInUse) {
  Insert({Conference(7, "Taken", 2)});
  ConfHdrRecord record;
  // The refusal's tune swallows the keys typed after it; the empty script then answers Esc.
  board.console().PushKeys({"7", key::Enter, key::Enter, key::Enter});
  EXPECT_EQ(EditConference(board.ctx(), record, EditMode::Add), EditOutcome::Left);
  // Exactly one tune is played, for the refused number.
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  const OnDisk disk = Reopened();
  // Nothing is added and the master count stays 0, so a refusal writes neither table.
  EXPECT_EQ(disk.conferences.size(), 1u);
  EXPECT_EQ(disk.master.NOCONFS, 0);
}

// Runs the same typing in both modes, then Esc. Nothing may change in memory, in the conference
// table or in the master record.
TEST_F(ConferenceFormTest, EscLeavesEverythingAsItWas) {
  for (const EditMode mode : {EditMode::Edit, EditMode::Add}) {
    SCOPED_TRACE(mode == EditMode::Edit ? "edit" : "add");
    const ConfHdrRecord original = Conference(3, "Chat", 8, 1, 2, 'S');
    Insert({original});
    ConfHdrRecord record = original;
    board.console().PushKeys({"9", key::Enter, key::Down, "9", "9", key::Enter, key::Esc});
    EXPECT_EQ(EditConference(board.ctx(), record, mode), EditOutcome::Left);
    // Describe renders every field, so any field changed in memory would show up here.
    EXPECT_EQ(Describe(record), Describe(original));
    const OnDisk disk = Reopened();
    ASSERT_EQ(disk.conferences.size(), 1u);
    EXPECT_EQ(Describe(disk.conferences.at(3)), Describe(original));
    // In add mode an Esc must not count a conference either.
    EXPECT_EQ(disk.master.NOCONFS, 0);
    // A fresh base for the next mode.
    ASSERT_NO_FATAL_FAILURE(board.CreateBaseFiles(core::TextForm::Plain));
    // Opens the fresh files, so that the next pass's Insert and Reopened work on them and not on
    // the files of this pass.
    Open();
  }
}

// One refusal case: a conference of the given type and number is opened in edit mode, and keys are
// pushed that end on a key the form refuses.
struct RefusedStart {
  const char* what;
  int rectype;
  int confno;
  std::vector<std::string> keys;  // the moves to the field, then the refused key
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const RefusedStart& c, std::ostream* os) {
  *os << c.what;
}

class FormRefusalTest : public ConferenceFormTest,
                        public ::testing::WithParamInterface<RefusedStart> {};

// Each case must play exactly one tune, for its last key, and leave both the record and the stored
// row unchanged.
TEST_P(FormRefusalTest, SoundsTheTuneAndChangesNothing) {
  const RefusedStart& c = GetParam();
  const ConfHdrRecord original = Conference(c.confno, "Some Name", c.rectype);
  Insert({original});
  ConfHdrRecord record = original;
  // Pushed one by one. When the script runs dry, the console answers Esc, which leaves the form.
  for (const std::string& k : c.keys) board.console().PushKey(k);
  // After the refused key: Esc.
  EXPECT_EQ(EditConference(board.ctx(), record, EditMode::Edit), EditOutcome::Left);
  // One tune, so the moves before the refused key were accepted.
  EXPECT_EQ(board.tunes().TunesPlayed(), 1);
  EXPECT_EQ(Describe(record), Describe(original));
  EXPECT_EQ(Describe(Reopened().conferences.at(c.confno)), Describe(original));
}

// The lambda turns each case's name into the test's name. Left from the name reaches the number,
// Down reaches the expiry, two Downs reach the comment, and the conference with number 9001
// refuses its first typed letter in the name field.
INSTANTIATE_TEST_SUITE_P(
    Starts, FormRefusalTest,
    ::testing::Values(
        RefusedStart{"NumberOfABoardConference", 7, 1, {std::string(key::Left), "5"}},
        RefusedStart{"NumberStartedByALetter", 3, 1, {std::string(key::Left), "a"}},
        RefusedStart{"Type", 3, 1, {std::string(key::Left), std::string(key::Down), "a"}},
        RefusedStart{"ExpiryStartedByALetter", 7, 1, {std::string(key::Down), "x"}},
        RefusedStart{"NameOfAKeptConference", 5, 9001, {"a"}},
        RefusedStart{
            "KeyPastTheEditingRange", 7, 1, {std::string(key::Down), std::string(key::Down), "~"}},
        RefusedStart{"ExtendedKeyWithoutMeaning", 7, 1, {std::string(key::F9)}}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.what; });

}  // namespace
}  // namespace talvo::reading
