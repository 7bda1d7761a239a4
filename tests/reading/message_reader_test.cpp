// The message reader driven from a list with scripted keys on the headless screen: the
// header, the body, the read marking and its counters, the walk through the list and the
// commands that leave it.
#include "reading/message_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/conference_names.h"
#include "base/day_number.h"
#include "base/message_base.h"
#include "base/poll_tables.h"
#include "base/schema.h"
#include "base/text_store.h"
#include "base/whole_fields.h"
#include "core/text.h"
#include "import/conferences.h"
#include "import/message_text.h"
#include "import/polls.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "reading/list_board.h"
#include "reading/message_list.h"
#include "reading/reading_dialogs.h"
#include "reading/search_terms.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

using namespace test_support;

constexpr char kLineEnd = '\xE3';

// A board whose messages carry texts, and the reader's screen caught whenever help is
// asked for in it ("?" is harmless on every screen).
class ReaderBoard {
 public:
  ReaderBoard() {
    b.board().ui().help = [this](int topic, std::string_view) {
      if (topic == kReaderHelpTopic) seen.push_back(Screen());
    };
  }

  MainHdrRecord WithText(MainHdrRecord m, std::string_view text) {
    if (!store) {
      auto opened = base::OpenTextStore(base::FilesOf(b.board().settings()).textStore,
                                        base::StoreAccess::ReadWrite);
      EXPECT_TRUE(opened.ok());
      if (!opened.ok()) return m;
      store.emplace(std::move(*opened));
    }
    auto place = store->Store(text, nullptr);
    EXPECT_TRUE(place.ok());
    if (place.ok()) {
      m.MPTR = place->mptr;
      m.MLEN = place->mlen;
    }
    return m;
  }

  struct Shown {
    std::string to;
    std::string subject;
    std::string date;
    std::string status;
    std::string number;
    std::string position;
    std::vector<std::string> body;  // rows 6–25, trimmed at the right
    std::string note;               // row 5, columns 32–46
    platform::Screen grid;
  };
  Shown Screen() {
    Shown s;
    s.to = core::Trim(b.Cols(2, 6, 30));
    s.status = core::Trim(b.Cols(2, 66, 80));
    s.subject = core::Trim(b.Cols(3, 6, 30));
    s.date = core::Trim(b.Cols(3, 37, 56));
    s.number = core::Trim(b.Cols(4, 37, 42));
    s.position = core::Trim(b.Cols(4, 58, 80));
    s.note = b.Cols(kNoteRow, 32, 46);
    s.grid = b.board().screen();
    for (int row = kFirstBodyRow; row < kFirstBodyRow + kBodyRows; ++row) {
      s.body.push_back(core::TrimRight(b.Cols(row, 1, 80)));
    }
    return s;
  }

  ListBoard b;
  std::optional<base::TextStore> store;
  std::vector<Shown> seen;
};

// Lists the conference with keys given in batches: the first before the list starts, each
// next one when help shows the reader's screen (which is caught), so that no key waits
// while a message is drawn unless the test puts it there. Once the batches run out, every
// key wait is answered with Esc.
void ReadInSteps(ReaderBoard& r, int confno,
                 const std::vector<std::vector<std::string_view>>& batches) {
  auto& console = r.b.board().console();
  r.b.board().ui().help = [&r, &console, batches](int topic, std::string_view) {
    if (topic != kReaderHelpTopic) return;
    r.seen.push_back(r.Screen());
    if (r.seen.size() < batches.size()) {
      for (std::string_view k : batches[r.seen.size()]) console.PushKey(k);
    }
  };
  import::LoadConferenceList(r.b.board().ctx(), r.b.board().conferenceList(),
                             {r.b.reading().source, import::UsedOnly::No, r.b.staging()});
  const int entry = r.b.board().conferenceList().IndexOf(confno);
  ASSERT_GT(entry, 0);
  for (std::string_view k : batches.at(0)) console.PushKey(k);
  MessageList(r.b.ctx(), entry);
}

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view l : lines) {
    text += l;
    text += kLineEnd;
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// The header and the body

TEST(Reader, HeaderShowsTheFullYearAndTheBodyKeepsALastLineWithoutItsEnd) {
  ReaderBoard r;
  MainHdrRecord m = Message(1, 7, "Greetings", "Alice", 'O', kToday);
  m.MTO = "Bob";
  m.DATETIME = base::PackDateTime({3, 5, 26, 14, 7});
  // The last line has no line end of its own.
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(m, std::string("first") + kLineEnd + "second")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "?", key::Esc}));
  ASSERT_EQ(r.seen.size(), 1u);
  const ReaderBoard::Shown& s = r.seen[0];
  EXPECT_EQ(s.to, "Bob");
  EXPECT_EQ(s.subject, "Greetings");
  EXPECT_EQ(s.date, "Mar 05-2026 14:07");
  EXPECT_EQ(s.number, "7");
  EXPECT_EQ(s.position, "Message    1 of    1");
  EXPECT_EQ(s.body[0], " first");
  EXPECT_EQ(s.body[1], " second");
  EXPECT_EQ(s.body[2], "");
}

// A conference name longer than CONFNAME shows whole where the header has room for it,
// in the reader's header and in the list's tag.
TEST(Reader, TheHeadersShowALongConferenceNameWholeWhereItFits) {
  ReaderBoard r;
  {
    platform::TablesFile& tables = *r.b.board().messageBase().tables;
    auto conf = tables.OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok() && conf->SetIndex(base::kConfIndex).ok());
    ASSERT_TRUE(conf->SeekEq({platform::Value(std::int32_t{1})}).ok() && !conf->Eof());
    auto record = base::ConfHdrRecord::FromRecord(*conf->Retrieve());
    ASSERT_TRUE(record.ok());
    record->CONFNAME = "Linux Users Clu";
    ASSERT_TRUE(conf->Update(record->ToRecord()).ok());
    ASSERT_TRUE(conf->Close().ok());
    ASSERT_TRUE(base::KeepWholeConferenceName(tables, 1, "Linux Users Club").ok());
    ASSERT_TRUE(tables.Checkpoint().ok());
  }
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 7, "Greetings"), "Hello")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "?", key::Esc}));
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(core::TrimRight(r.seen[0].grid.RowText(4).substr(0, 31)),
            "CONF:   1 - Linux Users Club");
  EXPECT_NE(r.b.board().screen().RowText(2).find("1-Linux Users Club"), std::string::npos)
      << r.b.board().screen().RowText(2);
}

// "B" in the reader: a subject edited past its field shows whole at once, its rest on the
// row below.
TEST(Reader, AnEditedSubjectShowsWholeAtOnce) {
  ReaderBoard r;
  ASSERT_NO_FATAL_FAILURE(
      r.b.Add({r.WithText(Message(1, 7, "Short", "Bob", 'O', kToday), Lines({"text"}))}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
  static const std::string kTail = " grows past its field";
  std::vector<std::string_view> edit = {"B", key::End};
  for (std::size_t i = 0; i < kTail.size(); ++i)
    edit.push_back(std::string_view(kTail).substr(i, 1));
  edit.insert(edit.end(), {key::Enter, "?"});
  ReadInSteps(r, 1, {{key::Enter, "?"}, edit});
  ASSERT_EQ(r.seen.size(), 2u);
  const auto& grid = r.seen[1].grid;
  EXPECT_EQ(core::Trim(grid.RowText(3).substr(5, 25)), "Short grows past its");
  EXPECT_EQ(core::Trim(grid.RowText(4).substr(5, 10)), "field");
}

// A message of today's boards: its whole fields from their table. A subject too long for
// its place goes on in a row of its own, with the names cut above and the writer's zone;
// the board's kludge lines are hidden until Z shows them, and Z hides them again. A UTF-8
// text is shown in CP437 (the glyphs the grid gives back as UTF-8).
TEST(Reader, WholeFieldsTakeARowOfTheirOwnAndZShowsTheKludgeLines) {
  ReaderBoard r;
  MainHdrRecord m =
      Message(1, 7, "A subject of sixty charac", "Alexandra Konstantinopou", 'O', kToday);
  const std::string text = Lines({"To: Bartholomew Featherstonehaugh", "",
                                  "Subject: A subject of sixty characters that the header cuts", "",
                                  "@MSGID: <1@x>", "Caf\xC3\xA9 first line", "second line"});
  ASSERT_NO_FATAL_FAILURE(
      r.b.Add({r.WithText(m, text), Message(1, 8, "Short one", "Bob", 'O', kToday)}));
  base::WholeFields whole;
  whole.to = "Bartholomew Featherstonehaugh";
  whole.from = "Alexandra Konstantinopoulou";
  whole.subject = "A subject of sixty characters that the header cuts in half, whole";
  whole.zone = "-0800";
  whole.utf8 = true;
  {
    base::WholeFieldsTable table(*r.b.board().messageBase().tables);
    ASSERT_TRUE(table.Write(1, 7, whole).ok());
  }
  ASSERT_TRUE(r.b.board().messageBase().tables->Checkpoint().ok());
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 2));
  ReadInSteps(r, 1, {{key::Enter, "?"}, {"Z", "?"}, {"Z", "?"}, {key::Enter, "?"}});
  ASSERT_EQ(r.seen.size(), 4u);

  // The rest of the subject, then the names cut above, in the 60 columns of the row.
  const std::string wholeRow =
      "characters that the header cuts in half, whole  To: Bartholomew Featherstonehaugh  "
      "From: Alexandra Konstantinopoulou";
  struct Expected {
    const char* what;
    std::string row3;  // the subject's place
    std::string row4;  // the whole fields' row (empty: the conference row is there)
    std::string position;
    std::vector<std::string> body;  // the first body rows
  };
  const std::vector<Expected> expected = {
      {"kludge lines hidden",
       "A subject of sixty",
       wholeRow,
       "Message    1 of    2",
       {" Caf\xC3\xA9 first line", " second line"}},
      {"shown by Z",
       "A subject of sixty",
       wholeRow,
       "Message    1 of    2",
       {" To: Bartholomew Featherstonehaugh", "",
        " Subject: A subject of sixty characters that"
        " the header cuts",
        "", " @MSGID: <1@x>", " Caf\xC3\xA9 first line"}},
      {"hidden again",
       "A subject of sixty",
       wholeRow,
       "Message    1 of    2",
       {" Caf\xC3\xA9 first line", " second line"}},
      {"a message of the old shape", "Short one", "", "Message    2 of    2", {}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.what);
    const ReaderBoard::Shown& s = r.seen[i];
    EXPECT_EQ(core::Trim(s.grid.RowText(3).substr(5, 25)), e.row3);
    if (!e.row4.empty()) {
      EXPECT_EQ(core::TrimRight(s.grid.RowText(4).substr(5, 60)), e.row4.substr(0, 60));
      EXPECT_EQ(core::Trim(s.grid.RowText(4).substr(66)), "Zone: -0800");
      EXPECT_EQ(core::Trim(s.grid.RowText(5).substr(57)), e.position);
      for (std::size_t k = 0; k < e.body.size(); ++k) {
        EXPECT_EQ(core::TrimRight(s.grid.RowText(kFirstBodyRow + 1 + static_cast<int>(k))),
                  e.body[k])
            << "body row " << k;
      }
    } else {
      EXPECT_EQ(s.position, e.position);
      EXPECT_TRUE(core::Trim(s.grid.RowText(5)).find("Zone") == std::string::npos);
    }
  }
}

// A line that fills all 80 columns leaves the next line to start on the next row, with or
// without search terms drawn over it, before a plain line or a line with sequences (a
// message with sequences is drawn from column 1).
TEST(Reader, ALineFillingTheRowLeavesTheNextLineWhole) {
  struct Case {
    std::string name;
    std::string terms;
    std::string next;
    std::string first;  // the full row
    std::string shown;  // the row after it
    std::string last;
  };
  const std::string full = std::string(75, 'x') + " word";
  const std::vector<Case> cases{
      {"plain", "", "some words follow here.", " " + full.substr(0, 79), " some words follow here.",
       " last line"},
      {"plain, terms", "words", "some words follow here.", " " + full.substr(0, 79),
       " some words follow here.", " last line"},
      {"ansi", "", "\x1b[1mbold\x1b[0m art", full, "bold art", "last line"},
      {"ansi, terms", "art|last", "\x1b[1mbold\x1b[0m art", full, "bold art", "last line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderBoard r;
    const std::string text = Lines({full, c.next, "last line"});
    ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "S", "A", 'O', kToday), text)}));
    ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
    r.b.reading().searchTerms = ParseSearchTerms(c.terms);
    ASSERT_NO_FATAL_FAILURE(ReadInSteps(r, 1, {{key::Enter, "?"}}));
    ASSERT_EQ(r.seen.size(), 1u);
    const platform::Screen& grid = r.seen[0].grid;
    EXPECT_EQ(grid.RowBytes(kFirstBodyRow), c.first);
    EXPECT_EQ(core::TrimRight(grid.RowBytes(kFirstBodyRow + 1)), c.shown);
    EXPECT_EQ(core::TrimRight(grid.RowBytes(kFirstBodyRow + 2)), c.last);
    if (c.name == "plain, terms") {
      // " some words": the term starts in column 7 of the second row, and only there.
      EXPECT_EQ(grid.CellAt(kFirstBodyRow + 1, 7).ch, 'w');
      EXPECT_EQ(grid.CellAt(kFirstBodyRow + 1, 7).fore, 12);
      EXPECT_NE(grid.CellAt(kFirstBodyRow + 1, 6).fore, 12);
      EXPECT_NE(grid.CellAt(kFirstBodyRow + 1, 12).fore, 12);
    }
    if (c.name == "ansi, terms") {
      EXPECT_EQ(grid.CellAt(kFirstBodyRow + 2, 1).fore, 12) << "a plain line after art";
    }
  }
}

// A message with sequences is drawn from column 1 and its lines are cut by what they show:
// a colour code before every letter takes no room, and art of 80 columns fits its row.
TEST(Reader, AnsiLinesAreCutByWhatTheyShow) {
  ReaderBoard r;
  std::string letters;
  std::string coloured;
  for (int i = 0; i < 78; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    letters += c;
    coloured += "\x1b[1;3" + std::to_string(i % 7 + 1) + "m" + c;
  }
  const std::string art = "\x1b[0;32m" + std::string(80, '#');
  const std::string text = Lines({coloured, art, "plain after"});
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "S", "A", 'O', kToday), text)}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
  // ">" scrolls sideways by one shown character.
  ASSERT_NO_FATAL_FAILURE(ReadInSteps(r, 1, {{key::Enter, "?"}, {">", "?"}}));
  ASSERT_EQ(r.seen.size(), 2u);
  const platform::Screen& first = r.seen[0].grid;
  EXPECT_EQ(core::TrimRight(first.RowBytes(kFirstBodyRow)), letters);
  EXPECT_EQ(first.RowBytes(kFirstBodyRow + 1), std::string(80, '#'));
  EXPECT_EQ(core::TrimRight(first.RowBytes(kFirstBodyRow + 2)), "plain after");
  EXPECT_EQ(core::TrimRight(r.seen[1].grid.RowBytes(kFirstBodyRow)), letters.substr(1));
}

// Keys typed while a message is drawn wait for after the drawing, in order; the clock is
// not painted over a picture that covers its row.
TEST(Reader, KeysTypedDuringADrawingAreKeptAndTheClockSparesAPicture) {
  ReaderBoard r;
  std::vector<std::string> lines{"\x1b[2J\x1b[5;70HART-ART-ART", "\x1b[7;1H\x1b[1mpage one"};
  for (int i = 2; i <= 60; ++i) lines.push_back("\x1b[0mline " + std::to_string(i));
  std::string text;
  for (const std::string& l : lines) text += l + kLineEnd;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "S", "A", 'O', kToday), text),
                                   r.WithText(Message(1, 2, "T", "A", 'O', kToday), "next")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 2));
  // Every key is waiting before the first drawing starts: the drawing polls them all.
  ASSERT_NO_FATAL_FAILURE(ReadInSteps(r, 1, {{key::Enter, "?", key::PgDn, key::PgDn, "?"}, {}}));
  ASSERT_EQ(r.seen.size(), 2u);
  EXPECT_EQ(r.seen[0].grid.RowBytes(kNoteRow).substr(69, 11), "ART-ART-ART");
  // Two pages on: the window starts at the 41st line.
  EXPECT_EQ(core::TrimRight(r.seen[1].grid.RowText(kFirstBodyRow)), "line 40");
}

// A read message's days left count down to its last day, then it shows as expired.
TEST(Reader, StatusWordCountsTheDaysLeftThenExpired) {
  struct Case {
    core::LocalTime today;
    std::int16_t dayNumber;
    std::string status;
  };
  const std::vector<Case> cases{
      {{2017, 5, 25}, 10000, "14 Days"},
      {{2017, 6, 8}, 10014, "0 Days"},
      {{2017, 6, 9}, 10015, "Expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_EQ(*base::DayNumber(c.today.year, c.today.month, c.today.day), c.dayNumber);
    ReaderBoard r;
    r.b.board().clock().Set(c.today);
    ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "S", "A", 'O', 10000), "x")}));
    ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1, 0, 0, 14));
    ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "?", key::Esc}));
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].status, c.status);
  }
}

TEST(Reader, StatusWordByAgeAndSource) {
  struct Case {
    std::string name;
    std::int16_t expdate;
    char status;
    ReadingSource source;
    std::int16_t days;
    std::string word;
  };
  const std::vector<Case> cases{
      {"archived", base::kExpArchived, 'O', ReadingSource::Base, 14, "Archived"},
      {"new", 3, 'N', ReadingSource::Base, 14, "New Mail"},
      {"deleted", base::kExpDeleted, 'C', ReadingSource::Base, 14, "Deleted"},
      {"kept for ever", 10000, 'O', ReadingSource::Base, 0, "Archived"},
      {"packet, read", 10000, 'O', ReadingSource::Packet, 14, "Old Mail"},
      {"packet, saved", 10000, 'S', ReadingSource::Packet, 14, "Saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainHdrRecord m = Message(1, 1, "S", "A", c.status, c.expdate);
    const StatusWord word = MessageStatusWord(m, c.source, c.days, 10000);
    EXPECT_EQ(core::Trim(word.text), c.word);
    EXPECT_EQ(word.text.size(), 11u) << "covers the longest word";
  }
}

// ---------------------------------------------------------------------------------------
// Read marking

TEST(Reader, ReadingANewMessageOnceCountsItReadInItsConferenceAndItsPointerConference) {
  ReaderBoard r;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "S", "A", 'N', 3), "hello")}));
  ASSERT_NO_FATAL_FAILURE(r.b.AddPointer(1, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 5, 6));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(base::kPersonalMailConference, 2, 2));
  for (int reading = 1; reading <= 2; ++reading) {
    SCOPED_TRACE(reading);
    ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, key::Esc}));
    const std::vector<MainHdrRecord> messages = r.b.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].EXPDATE, kToday);
    EXPECT_EQ(messages[0].STATUS, 'O') << "it leaves the New list at once";
    ASSERT_EQ(r.b.Pointers().size(), 1u);
    EXPECT_EQ(r.b.Pointers()[0].STATUS, 'O');
    EXPECT_EQ(r.b.Conferences()[1].NEW, 4);
    EXPECT_EQ(r.b.Conferences()[base::kPersonalMailConference].NEW, 1);
    EXPECT_TRUE(r.b.reading().messagesRead);
  }
}

TEST(Reader, ReadingFromPersonalMailCountsItReadInTheMessagesOwnConference) {
  ReaderBoard r;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(2, 9, "S", "A", 'N', 3), "hello")}));
  ASSERT_NO_FATAL_FAILURE(r.b.AddPointer(2, 9));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(2, 3, 3));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(base::kPersonalMailConference, 1, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(base::kPersonalMailConference, {key::Enter, key::Esc}));
  EXPECT_EQ(r.b.Messages()[0].EXPDATE, kToday);
  EXPECT_EQ(r.b.Conferences()[2].NEW, 2);
  EXPECT_EQ(r.b.Conferences()[base::kPersonalMailConference].NEW, 0);
}

// ---------------------------------------------------------------------------------------
// Walking the list

TEST(Reader, PagingPastTheLastMessageLeavesTheListToo) {
  ReaderBoard r;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'O', kToday), "one"),
                                   r.WithText(Message(1, 2, "B", "X", 'O', kToday), "two")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 2));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, key::PgDn, "?", key::PgDn}));
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].number, "2");
  // The Esc that would have left the list is still waiting: the list was left already.
  EXPECT_EQ(r.b.board().console().PendingKeys(), 1u);
}

// Past the last new message of a conference the reader names the next conference with
// new messages; Enter, Blank or "Y" reads it next, any other key goes back to the
// conferences. With no other conference to offer nothing is asked.
struct OfferCase {
  std::string answer;
  bool otherHasNew;
  std::optional<int> readNext;
};

class ReaderOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ReaderOfferTest, TheEndOfTheNewMessagesOffersTheNextConference) {
  const OfferCase& c = GetParam();
  ReaderBoard r;
  r.b.Mode(SelectionMode::New, "New");
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'N', 3), "one"),
                                   r.WithText(Message(2, 1, "B", "X", 'N', 3), "two")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 1, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(2, c.otherHasNew ? 1 : 0, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, key::PgDn, c.answer}));
  EXPECT_EQ(r.b.reading().readNewOf, c.readNext);
  const std::string& box = r.b.board().ui().dialog.LastBoxText;
  if (c.otherHasNew) {
    EXPECT_NE(box.find("That was the last new message in Conf 1."), std::string::npos) << box;
    EXPECT_NE(box.find("Next with new messages: Conf 2 (1 new)."), std::string::npos) << box;
  }
  // The answer and the Esc after it are used up when the offer was made; without it both
  // are left.
  EXPECT_EQ(r.b.board().console().PendingKeys(), c.otherHasNew ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, ReaderOfferTest,
    ::testing::Values(OfferCase{std::string(key::Enter), true, 2}, OfferCase{" ", true, 2},
                      OfferCase{"y", true, 2}, OfferCase{"n", true, std::nullopt},
                      OfferCase{std::string(key::Esc), true, std::nullopt},
                      OfferCase{std::string(key::Enter), false, std::nullopt}));

TEST(Reader, PlusSkipsTheRestOfTheThread) {
  ReaderBoard r;
  std::vector<MainHdrRecord> messages;
  for (int i = 1; i <= 4; ++i) {
    messages.push_back(r.WithText(Message(1, i, "Same thing", "X", 'O', kToday), "t"));
  }
  messages.push_back(r.WithText(Message(1, 5, "Something else", "X", 'O', kToday), "t"));
  ASSERT_NO_FATAL_FAILURE(r.b.Add(messages));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 5));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "?", "+", "?", key::Esc}));
  ASSERT_EQ(r.seen.size(), 2u);
  EXPECT_EQ(r.seen[0].number, "1");
  EXPECT_EQ(r.seen[1].number, "5");
  EXPECT_EQ(r.seen[1].position, "Message    5 of    5");
}

TEST(Reader, KillingTheOnlyNewMessageLeavesReaderAndList) {
  ReaderBoard r;
  r.b.Mode(SelectionMode::New, "New");
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'N', 3), "only")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 1, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "K", "Y", kBoxKey}));
  EXPECT_TRUE(r.b.Messages().empty());
  EXPECT_EQ(r.b.board().console().PendingKeys(), 1u);
}

// In New mode a message read leaves the list at once and the next one takes its place; the
// header counts on through the messages read and never passes the count it started with,
// and a message deleted after it was read is no second loss.
TEST(Reader, InNewModeAReadMessageLeavesTheListAndTheCountFollows) {
  ReaderBoard r;
  r.b.Mode(SelectionMode::New, "New");
  r.b.reading().sortField = std::string(kSortNumber);
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'N', 3), "one"),
                                   r.WithText(Message(1, 2, "B", "X", 'N', 3), "two"),
                                   r.WithText(Message(1, 3, "C", "X", 'N', 3), "three")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 3, 3));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "?", key::PgDn, "?", "D", kBoxKey, "?",
                                       key::PgDn, "?", key::PgUp, kBoxKey, "?", key::Esc}));
  struct Seen {
    std::string number;
    std::string position;
  };
  // The messages read still count in the reader's header: 1, 2, 3 of the 3 it started with.
  const std::vector<Seen> expected{
      {"1", "Message    1 of    3"}, {"2", "Message    2 of    3"},
      {"2", "Message    0 of    3"},  // deleted: no place in the list
      {"3", "Message    3 of    3"}, {"3", "Message    3 of    3"},  // nothing before it
  };
  ASSERT_EQ(r.seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.seen[i].number, expected[i].number);
    EXPECT_EQ(r.seen[i].position, expected[i].position);
  }
  for (const MainHdrRecord& m : r.b.Messages()) EXPECT_NE(m.STATUS, 'N') << m.MNUM;
  EXPECT_EQ(r.b.Conferences()[1].NEW, 0);
}

// ---------------------------------------------------------------------------------------
// USENET authors

// The header line is a prefix: with or without more text after it, in any case.
TEST(Reader, UsenetAuthorIsOfferedAfterTheHeaderLine) {
  struct Case {
    std::string name;
    std::string header;
    bool offered;
  };
  const std::vector<Case> cases{
      {"the header alone", "\xF9HEADER:USENET", true},
      {"more after it", "\xF9header:usenet 1.0", true},
      {"no header", "Just a line", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderBoard r;
    const std::string text = Lines({c.header, "Path: a!b", "From: joe@example.com", "", "Hi"});
    ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'O', kToday), text)}));
    ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
    const int tunes = r.b.board().tunes().TunesPlayed();
    // The file picker's blank entry stands for the default list; Enter keeps the address.
    ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "U", key::Enter, key::Enter, key::Esc}));
    const std::string path = r.b.board().settings().BaseDir + "Contacts.CCU";
    if (c.offered) {
      std::ifstream in(path, std::ios::binary);
      const std::string saved{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(saved, "joe@example.com\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_GT(r.b.board().tunes().TunesPlayed(), tunes);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Commands handed on

TEST(Reader, PrintComposeAndReplyGetTheMessageShown) {
  ReaderBoard r;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'O', kToday), "one"),
                                   r.WithText(Message(1, 2, "B", "X", 'O', kToday), "two")}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 2));
  std::vector<std::string> calls;
  r.b.hooks().printMessage = [&](ReadingContext&, const MainHdrRecord& m) {
    calls.push_back("print " + std::to_string(m.MNUM));
    return true;
  };
  r.b.hooks().composeMessage = [&](ReadingContext&, const ConfHdrRecord& c) {
    calls.push_back("compose in " + std::to_string(c.CONFNO));
    return Written::Stored;
  };
  r.b.hooks().replyToMessage = [&](ReadingContext&, MainHdrRecord& m, platform::TablesFile&) {
    calls.push_back("reply to " + std::to_string(m.MNUM));
    return Written::Stored;
  };
  // The note after printing takes a key of its own.
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, key::PgDn, "P", kBoxKey, "E", "R", key::Esc}));
  EXPECT_EQ(calls, (std::vector<std::string>{"print 2", "compose in 1", "reply to 2"}));
}

// A reply that will be split every 10 lines shows where: every 4th line (the split size
// less the lines a part's header takes) is drawn on red.
TEST(Reader, TheSplitPlacesOfAReplyAreRed) {
  ReaderBoard r;
  auto store = base::OpenReplyStore(base::FilesOf(r.b.board().settings()).replyStore,
                                    base::StoreAccess::ReadWrite);
  ASSERT_TRUE(store.ok());
  std::string header(base::kBlockSize, ' ');
  header.replace(1, 7, "10     ");
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "Line " + std::to_string(i) + kLineEnd;
  auto place = store->Append(header, text);
  ASSERT_TRUE(place.ok());
  MainHdrRecord reply = Message(base::kRepliesConference, 1, "Re: A", "Me", ' ', 1);
  reply.RECTYPE = base::kReplyMessage;
  reply.MPTR = place->mptr;
  reply.MLEN = place->mlen;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({reply}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(base::kRepliesConference, 0, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(base::kRepliesConference, {key::Enter, "?", key::Esc}));
  ASSERT_EQ(r.seen.size(), 1u);
  for (int line = 1; line <= 10; ++line) {
    SCOPED_TRACE(line);
    const platform::Cell cell = r.seen[0].grid.CellAt(kFirstBodyRow + line - 1, 2);
    EXPECT_EQ(cell.ch, 'L');
    EXPECT_EQ(cell.back == 4, line % 4 == 0);
  }
}

// ---------------------------------------------------------------------------------------
// Taglines and long messages

// With the whole message shown the strip starts on its last line; Right moves the strip's
// start, so the tagline offered is the rest of that line.
TEST(Reader, TaglineCaptureAppendsThePartOfTheLineMarked) {
  ReaderBoard r;
  const std::string path = r.b.board().settings().BaseDir + "Taglines.Tag";
  {
    std::ofstream out(path, std::ios::binary);
    out << "Old tagline\n";
  }
  const std::string text = Lines({"First line", "A fine tagline here"});
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'O', kToday), text)}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
  // Enter in the picker takes the tagline file (its blank entry stands for it too).
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "T", key::Enter, key::Right, key::Right,
                                       key::Right, key::Enter, key::Enter, key::Esc}));
  std::ifstream in(path, std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(saved, "Old tagline\nfine tagline here\n");
  EXPECT_EQ(r.b.reading().taglineFile, "Taglines.Tag");
}

TEST(Reader, AMessageOfTooManyLinesIsShownCutWithABox) {
  ReaderBoard r;
  std::string text;
  for (std::int32_t i = 0; i <= import::kMaxMessageLines; ++i) text += std::string("x") + kLineEnd;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'O', kToday), text)}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 1));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, kBoxKey, key::End, "?", key::Esc}));
  const std::string box = r.b.board().ui().dialog.LastBoxText;
  EXPECT_NE(box.find("Message longer than"), std::string::npos) << box;
  EXPECT_NE(box.find("Display Truncated"), std::string::npos) << box;
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].body.back(), " x") << "the last page of what is shown";
}

// ---------------------------------------------------------------------------------------
// The search walk

// The keys that type a search input into the box ("F" opens it; its first key replaces the
// text offered).
std::vector<std::string> Typed(std::string_view text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  keys.emplace_back(key::Enter);
  return keys;
}

class ReaderSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<MainHdrRecord> messages;
    const std::vector<std::string> subjects{"Hello", "Printer woes", "Lunch", "New printer", "Bye"};
    for (int i = 1; i <= 5; ++i) {
      messages.push_back(
          r.WithText(Message(1, i, subjects[static_cast<std::size_t>(i - 1)], "X", 'O', kToday),
                     Lines({"Some text", "about the driver"})));
    }
    ASSERT_NO_FATAL_FAILURE(r.b.Add(messages));
    ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 5));
    r.b.reading().sortField = std::string(kSortNumber);
  }

  // Reads message 1, runs the keys there, asks for help (the screen is caught) and goes
  // back to the list.
  void Read(const std::vector<std::string>& keys) {
    auto& console = r.b.board().console();
    console.PushKey(key::Enter);
    for (const std::string& k : keys) console.PushKey(k);
    console.PushKeys({"?", key::Esc});
    ASSERT_NO_FATAL_FAILURE(r.b.List(1, {}));
  }

  std::vector<std::string> Numbers() const {
    std::vector<std::string> out;
    for (const ReaderBoard::Shown& s : r.seen) out.push_back(s.number);
    return out;
  }

  ReaderBoard r;
};

TEST_F(ReaderSearch, FindsTheNextMatchAndF3GoesOnFromThere) {
  std::vector<std::string> keys{"F"};
  for (const std::string& k : Typed("printer")) keys.push_back(k);
  keys.insert(keys.end(), {"?", std::string(key::F3), "?", std::string(key::F3), "~"});
  ASSERT_NO_FATAL_FAILURE(Read(keys));
  // The third search runs off the end: the message it started from stays.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2", "4", "4"}));
  EXPECT_EQ(r.seen[1].position, "Message    4 of    5");
  EXPECT_EQ(r.b.reading().lastSearchText, "printer");
  ASSERT_EQ(r.b.reading().searchTerms.size(), 1u) << "the terms stay active";
}

TEST_F(ReaderSearch, NothingFoundGoesBackToTheStartingMessage) {
  std::vector<std::string> keys{std::string(key::PgDn)};
  keys.push_back("F");
  for (const std::string& k : Typed("nowhere")) keys.push_back(k);
  keys.push_back("~");  // taken by the note
  ASSERT_NO_FATAL_FAILURE(Read(keys));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2"}));
  // The row of notes is whole again.
  std::string rule;
  for (int i = 0; i < 15; ++i) rule += "\u2550";
  EXPECT_EQ(r.seen[0].note, rule);
}

TEST_F(ReaderSearch, AnEmptyInputFindsNothingAndMovesNowhere) {
  ASSERT_NO_FATAL_FAILURE(Read({"F", std::string(key::Esc), "~"}));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(r.b.reading().searchTerms.empty());
}

// The matched subject blinks, and the term stands out in the body where it occurs.
TEST_F(ReaderSearch, TheTermsAreHighlightedInHeaderAndBody) {
  std::vector<std::string> keys{"F"};
  for (const std::string& k : Typed("printer&driver")) keys.push_back(k);
  ASSERT_NO_FATAL_FAILURE(Read(keys));
  ASSERT_EQ(Numbers(), (std::vector<std::string>{"2"}));
  const platform::Screen& screen = r.seen[0].grid;
  EXPECT_TRUE(screen.CellAt(3, 6).blink);
  EXPECT_FALSE(screen.CellAt(2, 6).blink) << "the addressee did not match";
  // " about the driver": the term starts in column 12 of the second body row.
  const platform::Cell driver = screen.CellAt(kFirstBodyRow + 1, 12);
  EXPECT_EQ(driver.ch, 'd');
  EXPECT_EQ(driver.fore, 12);
  EXPECT_EQ(driver.back, r.b.board().ui().palette.BoxBack);
  EXPECT_NE(screen.CellAt(kFirstBodyRow + 1, 11).fore, 12);
}

// In New mode the walk passes over a message that is no longer new, even where its
// pointer still lists it as new.
TEST(ReaderSearchInNewMode, PassesAMessageThatIsNotNew) {
  ReaderBoard r;
  r.b.Mode(SelectionMode::New, "New");
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "Hello", "X", 'N', 3), "a"),
                                   r.WithText(Message(1, 2, "Printer", "X", 'O', kToday), "b"),
                                   r.WithText(Message(1, 3, "Printer too", "X", 'N', 3), "c")}));
  for (int n = 1; n <= 3; ++n) ASSERT_NO_FATAL_FAILURE(r.b.AddPointer(1, n, 'N'));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(base::kPersonalMailConference, 3, 3));
  auto& console = r.b.board().console();
  console.PushKeys({key::Enter, "F"});
  for (const std::string& k : Typed("printer")) console.PushKey(k);
  console.PushKeys({"?", key::Esc});
  ASSERT_NO_FATAL_FAILURE(r.b.List(base::kPersonalMailConference, {}));
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].number, "3");
}

// ---------------------------------------------------------------------------------------
// Polls and votes

// V on a message that is no poll is told so; on a poll the answers typed are kept as the
// user's vote, ready to leave, and the poll is shown again with them marked. Up- and
// down-votes read on a message show as arrows beside its number.
TEST(Reader, AVoteOnAPollIsKeptAndShownWithThePoll) {
  ReaderBoard r;
  platform::TablesFile& tables = *r.b.board().messageBase().tables;
  ASSERT_TRUE(base::AddPollTables(tables).ok());
  base::PollRecord poll;
  poll.POLLID = "1.poll@bbs";
  poll.CNUM = 1;
  poll.MNUM = 2;
  poll.MAXVOTES = 2;
  poll.SUBJECT = "Which editor?";
  poll.SENDER = "Sam Sysop";
  poll.answers = {"Vi", "Emacs", "Nano"};
  {
    auto polls = tables.OpenTable(base::kPolls);
    ASSERT_TRUE(polls.ok());
    ASSERT_TRUE(polls->Insert(poll.ToRecord()).ok());
    auto votes = tables.OpenTable(base::kVotes);
    ASSERT_TRUE(votes.ok());
    for (const base::VoteRecord& vote : {base::VoteRecord{"v1", "m1@bbs", 1, 1, 1, 0},
                                         base::VoteRecord{"v2", "m1@bbs", 1, 1, 1, 0},
                                         base::VoteRecord{"v3", "m1@bbs", 1, 1, 2, 0},
                                         base::VoteRecord{"v4", "1.poll@bbs", 1, 0, 0, 2}}) {
      ASSERT_TRUE(votes->Insert(vote.ToRecord()).ok());
    }
  }
  MainHdrRecord shown = import::PollMessage(poll, 0);
  shown.STATUS = 'O';
  shown.EXPDATE = kToday;
  import::PollTally tally;
  tally.perAnswer = {0, 1, 0};
  tally.ballots = 1;
  ASSERT_NO_FATAL_FAILURE(r.b.Add({r.WithText(Message(1, 1, "A", "X", 'O', kToday), "one"),
                                   r.WithText(shown, import::PollMessageText(poll, tally))}));
  ASSERT_NO_FATAL_FAILURE(r.b.Counts(1, 0, 2));
  ASSERT_NO_FATAL_FAILURE(r.b.List(1, {key::Enter, "?", "V", kBoxKey, key::PgDn, "V", "1", " ", "3",
                                       key::Enter, kBoxKey, "?", key::Esc}));
  ASSERT_EQ(r.seen.size(), 2u) << r.b.board().ui().dialog.LastBoxText;
  const std::string arrows = r.seen[0].grid.RowBytes(4).substr(44, 12);
  EXPECT_EQ(core::TrimRight(arrows),
            "\x18"
            "2 \x19"
            "1");

  const std::vector<std::string>& body = r.seen[1].body;
  const auto line = [&body](std::string_view start) {
    for (const std::string& l : body) {
      if (l.find(start) != std::string::npos) return l;
    }
    return std::string();
  };
  EXPECT_EQ(line("1. "), "  * 1.      0 votes Vi");
  EXPECT_EQ(line("2. "), "    2.      1 vote  Emacs");
  EXPECT_EQ(line("3. "), "  * 3.      0 votes Nano");
  EXPECT_EQ(line("Your vote"), " Your vote (*) leaves with the next upload packet.");

  auto own = import::OwnVoteOn(tables, poll.POLLID);
  ASSERT_TRUE(own.ok());
  ASSERT_TRUE(own->has_value());
  EXPECT_EQ((*own)->BITS, 5);
  EXPECT_EQ((*own)->STATE, base::kOwnVoteReady);
  EXPECT_EQ((*own)->CNUM, 1);
}

}  // namespace
}  // namespace talvo::reading
