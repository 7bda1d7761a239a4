// The reading runs: a packet read without import from the packet directory to the
// conference screen and back, the staging base stored back into the packet by a command
// whose words the packet's name cannot add to, the read-marking pass over a staging base,
// and the Toggle-Display state flipped by Alt+T.
#include "reading/reading_loops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/schema.h"
#include "config/settings.h"
#include "import/staging.h"
#include "packet_generator/packet_writer.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "reading/conference_screen.h"
#include "reading/message_reader.h"
#include "reading_fixture.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

namespace key = platform::key;
using namespace std::string_view_literals;

constexpr std::string_view kAltI = "\0\x17"sv;
constexpr std::string_view kAltT = "\0\x14"sv;

TEST(StoreIndexCommand, EachPathIsOneWord) {
  struct Case {
    const char* what;
    std::string packetDir;
    std::string packet;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"plain names", "/home/u/packets/", "TALVO01.QWK",
       "Pkzip -k /home/u/packets/TALVO01.QWK /w/Messages.HDR"},
      {"a blank in the directory", "/home/u/my packets/", "TALVO01.QWK",
       "Pkzip -k \"/home/u/my packets/TALVO01.QWK\" /w/Messages.HDR"},
      {"a blank and a semicolon in the name", "/p/", "a b;rm x.QWK",
       "Pkzip -k \"/p/a b;rm x.QWK\" /w/Messages.HDR"},
      {"a double quote in the name", "/p/", "a\" /etc/passwd \".QWK", std::nullopt},
      {"a line end in the name", "/p/", "a\nrm x.QWK", std::nullopt},
  };
  for (const Case& c : cases) {
    config::Settings settings;
    settings.ArchiveCommand = "Pkzip -k";
    settings.PacketDir = c.packetDir;
    EXPECT_EQ(StoreIndexCommand(settings, c.packet, "/w/Messages.HDR"), c.command) << c.what;
  }
}

TEST(MarkReadMessages, TurnsTheReadNewMessagesOld) {
  test::TempDir dir("markread");
  const std::string path = dir.File("Messages.HDR");
  struct Case {
    char status;
    std::int16_t expdate;
    char after;
  };
  const Case cases[] = {
      {'N', 1, 'N'}, {'N', 365, 'N'}, {'N', 12000, 'O'}, {'N', 366, 'O'},
      {'N', 0, 'O'}, {'N', -1, 'O'},  {'O', 12000, 'O'}, {'N', 12001, 'O'},
  };
  {
    auto tables = platform::TablesFile::Create(path, base::StagingSchema());
    ASSERT_TRUE(tables.ok());
    auto cursor = tables->OpenTable(base::kQWKHdr);
    ASSERT_TRUE(cursor.ok());
    std::int32_t number = 0;
    for (const Case& c : cases) {
      base::MainHdrRecord r;
      r.STATUS = c.status;
      r.EXPDATE = c.expdate;
      r.CNUM = 3;
      r.MNUM = ++number;
      ASSERT_TRUE(cursor->Insert(r.ToRecord()).ok());
    }
    ASSERT_TRUE(tables->Close().ok());
  }
  auto marked = MarkReadMessages(path);
  ASSERT_TRUE(marked.ok()) << marked.error().message;
  EXPECT_EQ(*marked, 5);

  auto tables = platform::TablesFile::Open(path, base::StagingSchema());
  ASSERT_TRUE(tables.ok());
  const auto records = test::AllRecords<base::MainHdrRecord>(*tables, base::kQWKHdr);
  ASSERT_EQ(records.size(), std::size(cases));
  for (const auto& r : records) {
    EXPECT_EQ(r.STATUS, cases[r.MNUM - 1].after) << "EXPDATE " << r.EXPDATE;
  }
}

// A packet of the board, read without import: the conference screen lists its
// conferences, and leaving it puts the reading state back to the base. With option bit 4
// the archiver stores the staging base back into the packet.
TEST(ReadPacket, FromThePacketToTheScreenAndBack) {
  test::ReadingBoard board("readpacket");
  test::TestBoard& b = board.board();
  b.settings().ArchiveCommand = "/bin/true";
  b.settings().Options = config::OptionValue(config::kStoreIndexInPacket);
  b.CreateBase(core::TextForm::Plain, {});
  import::PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 4;
  options.toUserPercent = 0;
  test::ZipPacketInto(b.temp().Dir() + "gen/", b.settings().PacketDir, "TALVOBBS.QWK", options);

  board.state.source = ReadingSource::Packet;
  board.state.selection = SelectionMode::New;
  board.state.modeLabel = "New QWK";
  board.state.messagesRead = true;
  // Help is asked for on the conference screen, which is cleared when the run ends: the
  // screen is looked at while help is called.
  std::vector<std::string> seen;
  b.ui().help = [&](int, std::string_view) {
    const platform::Screen& screen = b.screen();
    seen = {test::ColumnsText(screen, 1, 72, 9), test::ColumnsText(screen, 20, 3, 39),
            test::ColumnsText(screen, 19, 56, 22)};
  };
  // The shell drops keys typed ahead of the unarchiver: the keys of the screen come after
  // it.
  const auto shell = board.ctx.runShell;
  board.ctx.runShell = [&](std::string_view label, std::string_view command, int mode) {
    shell(label, command, mode);
    if (b.commands().size() == 1) b.console().PushKeys({"?", key::Esc});
  };
  ReadPacket(board.ctx, "");

  // The screen showed the packet's conferences with their twelve new messages.
  EXPECT_EQ(seen, (std::vector<std::string>{"(New QWK)", " Reading a packet without importing it ",
                                            "Total Messages:     12"}));
  // Back to the base, the run's flag as it was.
  EXPECT_EQ(board.state.source, ReadingSource::Base);
  EXPECT_EQ(board.state.modeLabel, "New");
  EXPECT_TRUE(board.state.messagesRead);
  EXPECT_TRUE(board.state.stagingConferences.empty());
  ASSERT_FALSE(b.commands().empty());
  EXPECT_EQ(b.commands().back(), "/bin/true " + b.settings().PacketDir + "TALVOBBS.QWK " +
                                     import::StagingBasePath(b.settings()));
}

// Alt+I on the conference screen of a packet copies that conference's messages into the
// base; the other conferences stay in the packet.
TEST(ReadPacket, AltIImportsTheHighlightedConference) {
  test::ReadingBoard board("altimport");
  test::TestBoard& b = board.board();
  b.CreateBase(core::TextForm::Plain, {});
  import::PacketOptions options;
  options.conferences = 3;
  options.messagesPerConference = 4;
  options.toUserPercent = 0;
  test::ZipPacketInto(b.temp().Dir() + "gen/", b.settings().PacketDir, "TALVOBBS.QWK", options);
  board.state.source = ReadingSource::Packet;
  board.state.selection = SelectionMode::New;
  board.state.modeLabel = "New QWK";
  const auto shell = board.ctx.runShell;
  board.ctx.runShell = [&](std::string_view label, std::string_view command, int mode) {
    shell(label, command, mode);
    if (b.commands().size() == 1) b.console().PushKeys({"1", kAltI, key::Esc});
  };
  ReadPacket(board.ctx, "");

  std::map<int, int> stored;
  for (const auto& m : b.All<base::MainHdrRecord>(base::kMainHdr)) ++stored[m.CNUM];
  EXPECT_EQ(stored, (std::map<int, int>{{1, 4}}));
  EXPECT_EQ(b.Conferences().at(1).TOTALMSGS, 4);
}

// What a list showed when Enter was pressed on its last line.
struct ListedToTheEnd {
  int conference = 0;
  std::int32_t position = 0;
  std::int32_t count = 0;
  bool operator==(const ListedToTheEnd&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ListedToTheEnd& l) {
  return out << "conference " << l.conference << ": line " << l.position + 1 << " of " << l.count;
}

// Packets of other shapes, read without import: the packet a PCBoard of the nineties sent
// (lower-case names, CP437 in CONTROL.DAT, one message of status "%"), and one in the
// shape newer boards send (a HEADERS.DAT beside MESSAGES.DAT, "To:" and "Subject:" lines
// at the top of every text, and headers with a block count of 1, which have no text).
// Every conference with messages is opened from the conference screen, paged with PgDn
// and End, and reaches its last line, counted as the screen counted it; nothing fails.
TEST(ReadPacket, PacketsOfOtherShapesListEveryConferenceToItsEnd) {
  struct Case {
    const char* what;
    const char* board;  // the board id, of the packet and the base
    // The start of the second line of the first message read, when the case knows it.
    const char* secondLine;
    // Puts the packet into the packet directory; the number of its messages.
    std::int64_t (*put)(test::TestBoard& board);
  };
  const Case cases[] = {
      // The second line of its message has no line end: the reader shows it all the same.
      {"PCBoard 15", "UNNAMED", " fwehujiowefhuiofqwhe",
       [](test::TestBoard& b) -> std::int64_t {
         const std::string data = std::string(TALVO_TEST_DATA_DIR) + "/pcboard15/";
         auto zipped =
             platform::AddToZip(b.settings().PacketDir + "UNNAMED.QWK",
                                {data + "control.dat", data + "messages.dat", data + "000.ndx"},
                                platform::ArchiveDate::Update);
         EXPECT_TRUE(zipped.ok()) << zipped.error().message;
         return 1;
       }},
      {"modern shape", "TALVOBBS", nullptr,
       [](test::TestBoard& b) {
         import::PacketOptions options;
         options.modernShape = true;
         options.noTextHeaders = 5;
         // Lists longer than a page.
         options.messagesPerConference = 40;
         return test::ZipPacketInto(b.temp().Dir() + "gen/", b.settings().PacketDir, "TALVOBBS.QWK",
                                    options)
             .headers;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ReadingBoard board("othershapes");
    test::TestBoard& b = board.board();
    b.settings().BoardName = c.board;
    b.settings().BoardPrefix = std::string(c.board).substr(0, 5);
    b.CreateBase(core::TextForm::Compressed, {});
    const std::int64_t messages = c.put(b);
    board.state.source = ReadingSource::Packet;
    board.state.selection = SelectionMode::New;
    board.state.modeLabel = "New QWK";

    // Once the packet is staged, help on the conference screen is asked for: by then the
    // screen's list is known, and the keys that open each conference with messages are
    // queued. Home and Down lead to its cell; in the list PgDn and End go to the last
    // line, where Enter opens the reader; help there tells where it stands, and J leaves.
    std::vector<ListedToTheEnd> expected;
    std::vector<ListedToTheEnd> listed;
    std::vector<std::string> secondLines;
    b.ui().help = [&](int topic, std::string_view) {
      if (topic == kReaderHelpTopic) {
        ASSERT_LT(listed.size(), expected.size());
        ListedToTheEnd shown{expected[listed.size()].conference, 0, 0};
        // A message whose whole fields take a header row more has its place a row lower.
        std::string where = test::ColumnsText(b.screen(), 4, 58, 22);
        if (where.find("Message") == std::string::npos) {
          where = test::ColumnsText(b.screen(), 5, 58, 22);
        }
        ASSERT_EQ(std::sscanf(where.c_str(), "Message %d of %d", &shown.position, &shown.count), 2)
            << where;
        --shown.position;
        listed.push_back(shown);
        secondLines.push_back(b.screen().RowBytes(kFirstBodyRow + 1));
        return;
      }
      ASSERT_TRUE(expected.empty()) << "help was asked for twice";
      const import::ConferenceList& list = b.conferenceList();
      for (int entry = 1; entry <= list.size(); ++entry) {
        const std::int32_t count = CellCount(board.state, *list.At(entry));
        if (count < 1) continue;
        expected.push_back({list.At(entry)->CONFNO, count - 1, count});
        b.console().PushKey(key::Home);
        for (int down = 1; down < entry; ++down) b.console().PushKey(key::Down);
        b.console().PushKeys({key::Enter, key::PgDn, key::End, key::Enter, "?", "J"});
      }
      b.console().PushKey(key::Esc);
    };
    const auto shell = board.ctx.runShell;
    board.ctx.runShell = [&](std::string_view label, std::string_view command, int mode) {
      shell(label, command, mode);
      if (b.commands().size() == 1) b.console().PushKeys({"?"});
    };
    const int tunesBefore = board.Tunes();
    ReadPacket(board.ctx, "");

    std::int64_t inBoardConferences = 0;
    for (const ListedToTheEnd& l : expected) {
      if (base::IsBoardConference(l.conference)) inBoardConferences += l.count;
    }
    EXPECT_EQ(inBoardConferences, messages) << "every message of the packet is listed";
    EXPECT_EQ(listed, expected);
    if (c.secondLine != nullptr) {
      ASSERT_FALSE(secondLines.empty());
      EXPECT_EQ(secondLines[0].substr(0, std::string_view(c.secondLine).size()), c.secondLine);
    }
    EXPECT_EQ(board.Tunes(), tunesBefore) << "a key was refused or a failure reported";
    EXPECT_EQ(b.console().PendingKeys(), 0u);
  }
}

TEST(ReadPacket, NoPacketAndNoMessageFile) {
  test::ReadingBoard board("nopacket");
  test::TestBoard& b = board.board();
  b.CreateBase(core::TextForm::Plain, {});
  board.state.source = ReadingSource::Packet;
  const int tunes = board.Tunes();
  b.console().PushKeys({key::Esc});
  ReadPacket(board.ctx, "");
  EXPECT_EQ(board.Tunes() - tunes, 1);
  EXPECT_EQ(b.ui().dialog.LastBoxText,
            "~ Hey John, there is no QWK packet in the packet directory.~");
}

// Alt+T flips the Toggle-Display state: the list is loaded again with only the used
// conferences, or with all of them.
TEST(ReadBase, AltTTogglesTheUsedConferences) {
  test::ReadingBoard board("toggle");
  ASSERT_NO_FATAL_FAILURE(
      board.MakeBase({{4, "Used", 1, 1}, {6, "Unused", 0, 0, 0, base::kBoardConference}}));
  board.board().settings().UsedOnly = false;
  board.board().console().PushKeys({kAltT, key::Esc});
  ReadBase(board.ctx);
  EXPECT_TRUE(board.board().settings().UsedOnly);
  // The used-only list: no unused conference 6.
  EXPECT_EQ(board.EntryOf(6), 0);
  EXPECT_NE(board.EntryOf(4), 0);
}

}  // namespace
}  // namespace talvo::reading
