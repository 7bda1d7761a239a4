// The state changes of the message list on chosen messages: kill, delete, archive and
// extend with the records and counters they leave (read back from the tables), the
// replies conference's hold, delete and restore, killing in and around personal mail,
// and saving messages of a packet read without import into the base.
#include "reading/message_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
#include "core/text.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "reading/list_board.h"
#include "reading/message_list.h"

namespace talvo::reading {
namespace {

using namespace test_support;

struct Counts {
  std::int32_t newCount = 0;
  std::int32_t total = 0;
  std::int32_t deleted = 0;
  std::int32_t archived = 0;
  bool operator==(const Counts&) const = default;
};

Counts CountsOf(const ConfHdrRecord& c) {
  return {c.NEW, c.TOTALMSGS, c.DELETED, c.ARCHIVED};
}

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "NEW " << c.newCount << ", TOTALMSGS " << c.total << ", DELETED " << c.deleted
      << ", ARCHIVED " << c.archived;
}

std::optional<MainHdrRecord> Stored(ListBoard& b, int cnum, std::int32_t mnum) {
  for (const MainHdrRecord& m : b.Messages()) {
    if (m.CNUM == cnum && m.MNUM == mnum) return m;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Kill, delete, archive and extend in a board conference

struct ChangeCase {
  std::string name;
  char status;
  std::int16_t expdate;
  Counts before;
  std::vector<std::string_view> keys;
  // Nothing: the message is gone.
  std::optional<std::pair<char, std::int16_t>> after;
  Counts counts;
};

TEST(ChangeMessageStatus, RecordsAndCountersOfEachChange) {
  const std::vector<ChangeCase> cases{
      {"KillNew", 'N', 1, {1, 1, 0, 0}, {"K", "Y", kBoxKey}, std::nullopt, {0, 0, 0, 0}},
      {"KillRead", 'O', 2000, {0, 1, 0, 0}, {"K", "Y", kBoxKey}, std::nullopt, {0, 0, 0, 0}},
      {"KillDeleted", 'C', -1, {0, 0, 1, 0}, {"K", "Y", kBoxKey}, std::nullopt, {0, 0, 0, 0}},
      {"KillAnsweredNo", 'O', 2000, {0, 1, 0, 0}, {"K", "N"}, {{'O', 2000}}, {0, 1, 0, 0}},
      // Archived messages cannot be killed.
      {"KillArchived", 'O', 0, {0, 1, 0, 1}, {"K", "Y", kBoxKey}, {{'O', 0}}, {0, 1, 0, 1}},
      // Deleted, archived or extended, a message leaves the New list at once.
      {"DeleteNew", 'N', 1, {1, 1, 0, 0}, {"D"}, {{'C', -1}}, {0, 0, 1, 0}},
      {"DeleteArchived", 'O', 0, {0, 1, 0, 1}, {key::Del}, {{'C', -1}}, {0, 0, 1, 0}},
      {"DeleteTwice", 'O', 2000, {0, 1, 0, 0}, {"D", "D"}, {{'C', -1}}, {0, 0, 1, 0}},
      {"ArchiveNew", 'N', 1, {1, 1, 0, 0}, {"A", kBoxKey}, {{'O', 0}}, {0, 1, 0, 1}},
      {"ArchiveDeleted", 'C', -1, {0, 0, 1, 0}, {key::Ins, kBoxKey}, {{'O', 0}}, {0, 1, 0, 1}},
      {"ArchiveTwice", 'O', 2000, {0, 1, 0, 0}, {"A", kBoxKey, "A"}, {{'O', 0}}, {0, 1, 0, 1}},
      // Extend: one more expiry period of 14 days for a message read on day 1000; today
      // for a new, archived or deleted one.
      {"ExtendRead", 'O', 1000, {0, 1, 0, 0}, {"X", kBoxKey}, {{'O', 1014}}, {0, 1, 0, 0}},
      {"ExtendNew", 'N', 1, {1, 1, 0, 0}, {"X", kBoxKey}, {{'O', kToday}}, {0, 1, 0, 0}},
      {"ExtendArchived", 'O', 0, {0, 1, 0, 1}, {"X", kBoxKey}, {{'O', kToday}}, {0, 1, 0, 0}},
      {"ExtendDeleted", 'C', -1, {0, 0, 1, 0}, {"X", kBoxKey}, {{'O', kToday}}, {0, 1, 0, 0}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListBoard b;
    MainHdrRecord m = Message(1, 5, "The one", "Alice", c.status, c.expdate);
    m.MPTR = 257;
    m.MLEN = 300;
    ASSERT_NO_FATAL_FAILURE(b.Add({m, Message(2, 5, "Another conference")}));
    ASSERT_NO_FATAL_FAILURE(
        b.Counts(1, c.before.newCount, c.before.total, c.before.deleted, c.before.archived, 14));
    ASSERT_NO_FATAL_FAILURE(b.Counts(2, 1, 1));
    for (std::string_view k : c.keys) b.board().console().PushKey(k);
    ASSERT_NO_FATAL_FAILURE(b.List(1, {}));

    const auto stored = Stored(b, 1, 5);
    ASSERT_EQ(stored.has_value(), c.after.has_value());
    if (stored) {
      EXPECT_EQ(stored->STATUS, c.after->first);
      EXPECT_EQ(stored->EXPDATE, c.after->second);
    }
    auto conferences = b.Conferences();
    EXPECT_EQ(CountsOf(conferences[1]), c.counts);
    EXPECT_EQ(CountsOf(conferences[2]), (Counts{1, 1, 0, 0}));
    EXPECT_TRUE(Stored(b, 2, 5).has_value());
    // The conference list's entry follows the record.
    const base::ConfListEntry* entry =
        b.board().conferenceList().At(b.board().conferenceList().IndexOf(1));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->TOTALMSGS, c.counts.total);
    EXPECT_EQ(entry->NEW, c.counts.newCount);
    // A killed message's text goes to the free list: one entry, its place and length.
    const std::string freeList = base::FilesOf(b.board().settings()).freeList;
    if (!c.after.has_value()) {
      std::ifstream in(freeList, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes, base::SerializeFreeExtents({{257, 300}}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(freeList));
    }
  }
}

TEST(ChangeMessageStatus, KillOfAnArchivedMessageSaysWhy) {
  ListBoard b;
  ASSERT_NO_FATAL_FAILURE(b.Add({Message(1, 5, "Kept", "Alice", 'O', 0)}));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 1, 0, 1));
  ASSERT_NO_FATAL_FAILURE(b.List(1, {"K", "Y", kBoxKey}));
  EXPECT_EQ(core::Trim(b.board().ui().dialog.LastBoxText),
            b.board().files().strings().GetString(kKillArchivedEntry));
}

// The list counted past its conference (its counter one too high): the commands act only
// on messages of the listed conference.
TEST(ChangeMessageStatus, NeverTouchesAnotherConferencesMessage) {
  ListBoard b;
  ASSERT_NO_FATAL_FAILURE(b.Add(
      {Message(1, 5, "Mine", "Alice", 'O', 2000), Message(2, 1, "Theirs", "Bob", 'O', 2000)}));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 0, 2));
  ASSERT_NO_FATAL_FAILURE(b.Counts(2, 0, 1));
  b.Mode(SelectionMode::Old, "Old");
  ASSERT_NO_FATAL_FAILURE(b.List(1, {key::Down, "K", "Y", kBoxKey}));
  EXPECT_FALSE(Stored(b, 1, 5).has_value());
  EXPECT_TRUE(Stored(b, 2, 1).has_value());
  EXPECT_EQ(CountsOf(b.Conferences()[2]), (Counts{0, 1, 0, 0}));
}

// ---------------------------------------------------------------------------------------
// Personal mail

TEST(ChangeMessageStatus, KillInAndAroundPersonalMail) {
  struct Case {
    std::string name;
    int listed;
    std::vector<std::string_view> keys;
    bool messageStays;
  };
  const std::vector<Case> cases{
      // Killed in personal mail: the pointer goes, the message stays.
      {"KillThePointer", base::kPersonalMailConference, {"K", "Y", kBoxKey}, true},
      // Deleted there: the same, without a box.
      {"DeleteThePointer", base::kPersonalMailConference, {"D"}, true},
      // Killed in its own conference: the message and every pointer to it.
      {"KillTheMessage", 1, {"K", "Y", kBoxKey}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBoard b;
    MainHdrRecord mine = Message(1, 10, "For me");
    mine.MTO = "JOHN DOE";
    MainHdrRecord also = Message(2, 4, "Also for me");
    also.MTO = "JOHN DOE";
    ASSERT_NO_FATAL_FAILURE(b.Add({mine, also}));
    ASSERT_NO_FATAL_FAILURE(b.AddPointer(1, 10));
    ASSERT_NO_FATAL_FAILURE(b.AddPointer(2, 4));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, 1, 1));
    ASSERT_NO_FATAL_FAILURE(b.Counts(2, 1, 1));
    ASSERT_NO_FATAL_FAILURE(b.Counts(base::kPersonalMailConference, 2, 2));
    b.Mode(SelectionMode::New, "New");
    // Personal mail in New mode lists by number: the pointer to (1, 10) comes second.
    std::vector<std::string_view> keys = c.keys;
    if (c.listed == base::kPersonalMailConference) keys.insert(keys.begin(), key::Down);
    for (std::string_view k : keys) b.board().console().PushKey(k);
    ASSERT_NO_FATAL_FAILURE(b.List(c.listed, {}));

    EXPECT_EQ(Stored(b, 1, 10).has_value(), c.messageStays);
    const std::vector<AltHdrRecord> pointers = b.Pointers();
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_EQ(pointers[0].CNUM, 2);
    auto conferences = b.Conferences();
    // Personal mail loses the pointer from its total and, the message being new, from NEW.
    EXPECT_EQ(CountsOf(conferences[base::kPersonalMailConference]), (Counts{1, 1, 0, 0}));
    EXPECT_EQ(CountsOf(conferences[1]),
              c.messageStays ? (Counts{1, 1, 0, 0}) : (Counts{0, 0, 0, 0}));
    const base::ConfListEntry* personal = b.board().conferenceList().At(
        b.board().conferenceList().IndexOf(base::kPersonalMailConference));
    ASSERT_NE(personal, nullptr);
    EXPECT_EQ(personal->TOTALMSGS, 1);
    EXPECT_EQ(personal->NEW, 1);
  }
}

// Archive and Extend in personal mail change the message in its own conference, which
// counts it; personal mail keeps the pointer and counts the change as that conference does.
TEST(ChangeMessageStatus, ArchiveAndExtendInPersonalMailCountInTheOwnConference) {
  struct Case {
    std::string name;
    std::string_view key;
    std::int16_t expdate;
    Counts own;
    Counts personal;
  };
  const std::vector<Case> cases{
      {"Archive", "A", 0, {0, 1, 0, 1}, {0, 1, 0, 1}},
      {"Extend", "X", kToday, {0, 1, 0, 0}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBoard b;
    MainHdrRecord mine = Message(1, 10, "For me");
    mine.MTO = "JOHN DOE";
    ASSERT_NO_FATAL_FAILURE(b.Add({mine, Message(1, 11, "Not for me")}));
    ASSERT_NO_FATAL_FAILURE(b.AddPointer(1, 10));
    ASSERT_NO_FATAL_FAILURE(b.Counts(1, 1, 1));
    ASSERT_NO_FATAL_FAILURE(b.Counts(base::kPersonalMailConference, 1, 1));
    ASSERT_NO_FATAL_FAILURE(b.List(base::kPersonalMailConference, {c.key, kBoxKey}));
    const auto stored = Stored(b, 1, 10);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->EXPDATE, c.expdate);
    auto conferences = b.Conferences();
    EXPECT_EQ(CountsOf(conferences[1]), c.own);
    EXPECT_EQ(CountsOf(conferences[base::kPersonalMailConference]), c.personal);
    ASSERT_EQ(b.Pointers().size(), 1u);
    EXPECT_EQ(b.Pointers()[0].STATUS, 'O') << "the pointer leaves the New list with it";
  }
}

// ---------------------------------------------------------------------------------------
// Counters against the records

// The counts a conference should hold, from the records themselves: every message of the
// conference, or for personal mail every message a pointer of it points at.
Counts Recount(ListBoard& b, int confno) {
  Counts counts;
  const auto count = [&](const MainHdrRecord& m) {
    if (m.EXPDATE == base::kExpDeleted) {
      ++counts.deleted;
      return;
    }
    ++counts.total;
    if (base::IsNewCount(m.EXPDATE)) ++counts.newCount;
    if (m.EXPDATE == base::kExpArchived) ++counts.archived;
  };
  const std::vector<MainHdrRecord> messages = b.Messages();
  if (confno != base::kPersonalMailConference) {
    for (const MainHdrRecord& m : messages) {
      if (m.CNUM == confno) count(m);
    }
    return counts;
  }
  for (const AltHdrRecord& p : b.Pointers()) {
    for (const MainHdrRecord& m : messages) {
      if (m.CNUM == p.CNUM && m.MNUM == p.MNUM) count(m);
    }
  }
  return counts;
}

// A walk through reading and every state change, in a message's own conference and in
// personal mail: after each step the counters of both conferences (records and list
// entries) are what the records add up to, the New list holds exactly the unread
// messages, and every pointer has its message's status letter.
TEST(Counters, FollowTheRecordsThroughEveryChange) {
  struct Step {
    std::string name;
    int listed;
    SelectionMode mode;
    std::vector<std::string_view> keys;
  };
  constexpr int kPersonal = base::kPersonalMailConference;
  const std::vector<Step> steps{
      {"read 1 in its conference", 1, SelectionMode::All, {key::Enter, key::Esc}},
      {"delete 2, new", 1, SelectionMode::All, {key::Down, "D"}},
      {"kill 2, deleted", 1, SelectionMode::All, {key::Down, "K", "Y", kBoxKey}},
      {"archive 3, new", 1, SelectionMode::All, {key::Down, "A", kBoxKey}},
      {"extend 4 in personal mail",
       kPersonal,
       SelectionMode::All,
       {key::Down, key::Down, "X", kBoxKey}},
      {"read 5 in personal mail, New", kPersonal, SelectionMode::New, {key::Enter, key::Esc}},
      {"delete 1 from personal mail", kPersonal, SelectionMode::All, {"D"}},
      {"kill 6 in New mode", 1, SelectionMode::New, {"K", "Y", kBoxKey}},
      {"delete 3, archived", 1, SelectionMode::All, {key::Down, "D"}},
      {"kill 3, deleted", 1, SelectionMode::All, {key::Down, "K", "Y", kBoxKey}},
      {"archive 5 in the Old list", 1, SelectionMode::Old, {key::End, "A", kBoxKey}},
  };
  ListBoard b;
  std::vector<MainHdrRecord> messages;
  for (int n = 1; n <= 7; ++n) {
    messages.push_back(Message(1, n, "Message " + std::to_string(n), "Alice", 'N', 1));
  }
  ASSERT_NO_FATAL_FAILURE(b.Add(messages));
  for (int n = 1; n <= 6; ++n) ASSERT_NO_FATAL_FAILURE(b.AddPointer(1, n));
  ASSERT_NO_FATAL_FAILURE(b.Counts(1, 7, 7, 0, 0, 14));
  ASSERT_NO_FATAL_FAILURE(b.Counts(kPersonal, 6, 6));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    b.Mode(step.mode, "Mode");
    for (std::string_view k : step.keys) b.board().console().PushKey(k);
    ASSERT_NO_FATAL_FAILURE(b.List(step.listed, {}));
    auto conferences = b.Conferences();
    for (const int confno : {1, kPersonal}) {
      SCOPED_TRACE(confno);
      const Counts recounted = Recount(b, confno);
      EXPECT_EQ(CountsOf(conferences[confno]), recounted);
      const base::ConfListEntry* entry =
          b.board().conferenceList().At(b.board().conferenceList().IndexOf(confno));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->NEW, recounted.newCount);
      EXPECT_EQ(entry->TOTALMSGS, recounted.total);
    }
    int newLetters = 0;
    for (const MainHdrRecord& m : b.Messages()) {
      if (m.STATUS == 'N') ++newLetters;
      EXPECT_EQ(m.STATUS == 'N', base::IsNewCount(m.EXPDATE)) << m.MNUM;
      for (const AltHdrRecord& p : b.Pointers()) {
        if (p.CNUM == m.CNUM && p.MNUM == m.MNUM) {
          EXPECT_EQ(p.STATUS, m.STATUS) << m.MNUM;
        }
      }
    }
    EXPECT_EQ(newLetters, conferences[1].NEW) << "the New list holds exactly the unread";
  }
  // What the walk leaves: 1 read, 2 and 3 killed, 4 extended, 5 archived, 6 killed, 7 new.
  EXPECT_EQ(Recount(b, 1), (Counts{1, 4, 0, 1}));
  EXPECT_EQ(Recount(b, kPersonal), (Counts{0, 2, 0, 1}));
}

// ---------------------------------------------------------------------------------------
// The replies conference

TEST(ChangeMessageStatus, RepliesAreHeldDeletedAndBroughtBack) {
  ListBoard b;
  MainHdrRecord first = Message(base::kRepliesConference, 1, "Re: first", "John Doe", 'R', 1);
  first.RECTYPE = base::kReplyMessage;
  MainHdrRecord second = Message(base::kRepliesConference, 2, "Re: second", "John Doe", 'R', 2);
  second.RECTYPE = base::kReplyMessage;
  second.STATUS2 = '+';
  ASSERT_NO_FATAL_FAILURE(b.Add({first, second}));
  ASSERT_NO_FATAL_FAILURE(b.Counts(base::kRepliesConference, 2, 2));

  struct Step {
    std::string name;
    std::vector<std::string_view> keys;
    char status;
    char mark;
    Counts counts;
  };
  const std::vector<Step> steps{
      {"Hold", {"S"}, 'H', 'h', {2, 2, 0, 1}},
      {"Send", {"s"}, 'R', ' ', {2, 2, 0, 0}},
      {"Delete", {"D", kBoxKey}, 'D', 'x', {1, 1, 1, 0}},
      {"BringBack", {"X", kBoxKey}, 'R', ' ', {2, 2, 0, 0}},
      {"DeleteAndHold", {key::Del, kBoxKey, "S"}, 'H', 'h', {2, 2, 0, 1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (std::string_view k : step.keys) b.board().console().PushKey(k);
    ASSERT_NO_FATAL_FAILURE(b.List(base::kRepliesConference, {}));
    const auto stored = Stored(b, base::kRepliesConference, 1);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->STATUS, step.status);
    EXPECT_EQ(static_cast<char>(b.board().screen().CharAt(4, 2)), step.mark);
    EXPECT_EQ(CountsOf(b.Conferences()[base::kRepliesConference]), step.counts);
  }
  // The From column names the conference a reply goes to; a reply whose STATUS2 says it
  // was sent carries its mark.
  EXPECT_EQ(b.Cols(4, 56, 79), "    [1] - Conf 1        ");
  EXPECT_EQ(b.Cols(5, 56, 79), "    [2] - Conf 2        ");
  EXPECT_EQ(static_cast<unsigned char>(b.board().screen().CharAt(5, 1)), 0x9E);
  // (The conference's tag at the right of the row covers the heading's last letter.)
  EXPECT_EQ(b.Cols(2, 56, 65),
            ("  " + b.board().files().strings().GetString(kTargetConferenceEntry)).substr(0, 10));
}

// ---------------------------------------------------------------------------------------
// Saving from a packet

TEST(SaveToBase, CopiesThePacketsBytesOnceAndSaysSoTheSecondTime) {
  struct Case {
    std::string name;
    std::string_view key;
    char status;
    std::int16_t expdate;
    Counts conference;
  };
  const std::vector<Case> cases{
      // As read: an unread message stays new, so that it ages and expires.
      {"AsRead", "S", 'N', 1, {1, 1, 0, 0}},
      {"Archived", "A", 'O', 0, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBoard b;
    const config::Settings& settings = b.board().settings();
    // MESSAGES.DAT: the packet's header block, the message's header block, and two text
    // blocks; the record claims ten, more than the file holds.
    std::string text =
        "Hello there" + std::string(1, '\xE3') + "Byte ten: \x0A." + std::string(1, '\xE3');
    text.resize(256, ' ');
    {
      std::ofstream out(settings.WorkDir + "MESSAGES.DAT", std::ios::binary);
      out << std::string(256, ' ') << text;
    }
    {
      auto staging =
          platform::TablesFile::Create(base::StagingTablesPath(settings), base::StagingSchema());
      ASSERT_TRUE(staging.ok());
      auto qwk = staging->OpenTable(base::kQWKHdr);
      ASSERT_TRUE(qwk.ok());
      MainHdrRecord m = Message(1, 77, "Packet message", "Bob", 'N', 1);
      m.MTO = "JOHN DOE";
      m.MPTR = 257;
      m.MLEN = 10 * 128;
      ASSERT_TRUE(qwk->Insert(m.ToRecord()).ok());
    }
    base::ConfListEntry entry;
    entry.RECTYPE = 7;
    entry.CONFNO = 1;
    entry.CONFNAME = "Conf 1";
    entry.NEW = 1;
    entry.TOTALMSGS = 1;
    b.staging().push_back(entry);
    b.reading().source = ReadingSource::Packet;
    b.Mode(SelectionMode::New, "New QWK");
    // The second save comes after the note's pause has taken its key; the error tune of
    // the refusal takes whatever follows.
    ASSERT_NO_FATAL_FAILURE(b.List(1, {c.key, kBoxKey, c.key, kBoxKey}));

    EXPECT_EQ(core::Trim(b.board().ui().dialog.LastBoxText),
              b.board().files().strings().GetString(kSavedAlreadyEntry));
    const auto stored = Stored(b, 1, 77);
    if (!stored) {
      for (int row = 1; row <= 25; ++row) ADD_FAILURE() << b.board().screen().RowText(row);
    }
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->STATUS, c.status);
    EXPECT_EQ(stored->EXPDATE, c.expdate);
    EXPECT_EQ(b.Messages().size(), 1u);
    auto store = base::OpenTextStore(base::FilesOf(settings).textStore, base::StoreAccess::Read);
    ASSERT_TRUE(store.ok());
    auto saved = store->ReadText({stored->MPTR, stored->MLEN});
    ASSERT_TRUE(saved.ok());
    // The bytes as the import stores them: byte 10 a blank, blanks at the end cut, and
    // nothing read past the end of the file.
    EXPECT_EQ(*saved,
              "Hello there\xE3"
              "Byte ten:  .\xE3");
    auto conferences = b.Conferences();
    EXPECT_EQ(CountsOf(conferences[1]), c.conference);
    EXPECT_EQ(CountsOf(conferences[base::kPersonalMailConference]), c.conference);
    ASSERT_EQ(b.Pointers().size(), 1u);
    EXPECT_EQ(b.Pointers()[0].MNUM, 77);
  }
}

}  // namespace
}  // namespace talvo::reading
