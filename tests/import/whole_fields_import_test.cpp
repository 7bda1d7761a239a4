// A packet of today's shape made by hand, byte for byte: a HEADERS.DAT whose sections are
// found by the header blocks' offsets (with hostile lines and sections that name no
// message among them), kludge lines at the top of a text, a UTF-8 text and a vote. Imported
// and read with "q", every message has its fields whole; the batch log says once what was
// wrong with the HEADERS.DAT.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/open_base.h"
#include "base/whole_fields.h"
#include "config/settings.h"
#include "import/board_headers.h"
#include "import/extended_headers.h"
#include "import/import_packet.h"
#include "import/staging.h"
#include "packet_generator/packet_writer.h"
#include "support/board_fixture.h"

namespace talvo::import {
namespace {

constexpr char kLineEnd = '\xE3';

// One message of the hand-made packet: its header block's fields, its text, its
// HEADERS.DAT section (none when empty) and the whole fields it must end up with.
struct HandMade {
  HeaderFields header;
  std::string text;
  std::string section;
  std::optional<base::WholeFields> expected;  // nothing: no record (its short fields)
};

std::string Blocks(std::string text) {
  text.resize((text.size() + kQwkBlockSize - 1) / kQwkBlockSize * kQwkBlockSize, ' ');
  return text;
}

std::string Hex(std::int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "%llx", static_cast<unsigned long long>(n));
  return name;
}

std::vector<HandMade> Messages() {
  std::vector<HandMade> messages;
  const auto header = [](std::int32_t number, std::string to, std::string from, std::string subject,
                         char status = ' ') {
    HeaderFields h;
    h.status = status;
    h.number = number;
    h.to = std::move(to);
    h.from = std::move(from);
    h.subject = std::move(subject);
    h.conference = 1;
    return h;
  };
  // A section with every field; the header block has their first 25 characters.
  base::WholeFields first;
  first.to = "Bartholomew Featherstonehaugh";
  first.from = "Alexandra Konstantinopoulou-Smith";
  first.subject = "A subject of sixty characters that the header cuts in half!!";
  first.messageId = "<6970A1B3.1.dove-net@vert.synchro.net>";
  first.inReplyTo = "<6970A0FF.7.dove-net@example.org>";
  first.written = "20260116030515";
  first.zone = "-0800";
  messages.push_back({header(1, first.to, first.from, first.subject),
                      "Hello from a modern board." + std::string(1, kLineEnd),
                      "Utf8 = false\r\nTo: " + first.to + "\r\nSender: " + first.from +
                          "\r\nSubject: " + first.subject + "\r\nMessage-ID: " + first.messageId +
                          "\r\nIn-Reply-To: " + first.inReplyTo +
                          "\r\nWhenWritten:  20260116030515-0800  fe20\r\nConference: 1\r\n"
                          // A line of control bytes and one far too long are passed over.
                          "Sub\x01ject: broken\r\n" +
                          std::string(5000, 'x') + "\r\n\r\n",
                      first});
  // No section: the kludge lines at the top of the text give the fields.
  base::WholeFields second;
  second.to = "All the readers of this echo";
  second.from = "Someone With A Long Name, Esq.";
  second.subject = "Kludge lines carry what the header block cannot hold";
  second.messageId = "<42@kludge>";
  second.zone = "+0100";
  messages.push_back({header(2, second.to, second.from, second.subject),
                      "To: " + second.to + kLineEnd + kLineEnd + "From: " + second.from + kLineEnd +
                          kLineEnd + "Subject: " + second.subject + kLineEnd + kLineEnd +
                          "@MSGID: <42@kludge>" + kLineEnd + "@TZ: 003c" + kLineEnd +
                          "The text itself." + kLineEnd,
                      "", second});
  // A vote between the messages: it has a section of its own, and is no message.
  messages.push_back({header(3, "ALL", "Voter", "Re: poll", 'V'), "", "Utf8 = false\r\n", {}});
  // A UTF-8 section and text: the fields as CP437 where they have a form, else close.
  base::WholeFields third;
  third.to = "All";
  third.from = "Jos\x82 M\x81ller";  // José Müller
  third.subject = "Caf\x82 \"cr\x8Ame\" and a long subject, \x85 la UTF-8";
  third.utf8 = true;
  messages.push_back({header(4, "All", "Jos\xC3\xA9 M\xC3\xBCller",
                             "Caf\xC3\xA9 \xE2\x80\x9C"
                             "cr\xC3\xA8me"),
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" +
                          std::string(1, kLineEnd),
                      "Utf8 = true\r\nSender: Jos\xC3\xA9 M\xC3\xBCller\r\nSubject: Caf\xC3\xA9 "
                      "\xE2\x80\x9C"
                      "cr\xC3\xA8me\xE2\x80\x9D and a long subject, \xC3\xA0 la "
                      "UTF-8\r\n",
                      third});
  // A message of the old shape: no section, no kludge lines, no record.
  messages.push_back({header(5, "ALL", "Old Timer", "Short subject"),
                      "Plain." + std::string(1, kLineEnd), "", std::nullopt});
  // An old-shape answer to it: the number answered alone makes a record, the other fields
  // stay its short ones.
  base::WholeFields answer;
  answer.to = "Old Timer";
  answer.from = "Young One";
  answer.subject = "Re: Short subject";
  answer.reference = 5;
  HeaderFields answering = header(6, answer.to, answer.from, answer.subject);
  answering.reference = 5;
  messages.push_back({answering, "Plain too." + std::string(1, kLineEnd), "", answer});
  return messages;
}

class WholeFieldsImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PacketOptions options;
    options.conferences = 2;
    options.messagesPerConference = 0;
    ASSERT_TRUE(WritePacket(options, board.settings().WorkDir).ok());
    board.CreateBase(core::TextForm::Compressed, {0, 1});

    std::string file = PacketHeaderBlock("Produced by hand");
    std::string headers = "[" + Hex(0x12345) + "]\r\nSubject: names no message\r\n";
    for (HandMade& m : messages) {
      const std::string text = m.text.empty() ? std::string() : Blocks(m.text);
      m.header.blockCount = static_cast<std::int32_t>(text.size() / kQwkBlockSize) + 1;
      if (!m.section.empty())
        headers += "[" + Hex(static_cast<std::int64_t>(file.size())) + "]\r\n" + m.section;
      file += MakeHeaderBlock(m.header) + text;
    }
    headers += std::string("[ffff0]\r\n\x00\x01\x02 binary\r\n", 21);
    test::WriteAll(board.settings().WorkDir + "MESSAGES.DAT", file);
    test::WriteAll(board.settings().WorkDir + "HEADERS.DAT", headers);
  }

  // Every message of the packet has its whole fields in the table, or none.
  void ExpectFields(platform::TablesFile& tables, std::string_view table) {
    base::WholeFieldsTable whole(tables, table);
    for (const HandMade& m : messages) {
      if (m.header.status == kVoteStatus) continue;
      SCOPED_TRACE("message " + std::to_string(m.header.number));
      auto record = whole.Find(1, m.header.number);
      ASSERT_TRUE(record.ok()) << record.error().message;
      ASSERT_EQ(record->has_value(), m.expected.has_value());
      base::MainHdrRecord shortOne;
      shortOne.CNUM = 1;
      shortOne.MNUM = m.header.number;
      shortOne.MTO = m.header.to.substr(0, 25);
      shortOne.MFROM = m.header.from.substr(0, 25);
      shortOne.MSUBJ = m.header.subject.substr(0, 25);
      auto fields = whole.Lookup(shortOne);
      ASSERT_TRUE(fields.ok());
      EXPECT_EQ(*fields, m.expected ? *m.expected : base::ShortFields(shortOne));
    }
  }

  std::string BatchLog() { return test::ReadAll(board.temp().path() / "KZVBAT.LOG"); }

  test::TestBoard board{"whole", {.commandLine = " /X"}};
  std::vector<HandMade> messages = Messages();
};

std::size_t Occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(WholeFieldsImportTest, ImportKeepsEveryFieldWhole) {
  auto stats = ImportPacket(board.ctx(), board.MessagesPath(), {});
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->written, 5);
  ASSERT_NO_FATAL_FAILURE(ExpectFields(*board.messageBase().tables, base::kWholeHdr));
  board.files().batchLog().Close();
  const std::string log = BatchLog();
  EXPECT_EQ(Occurrences(log, "HEADERS.DAT of the packet:"), 1u) << log;
  EXPECT_NE(log.find("2 sections name no message"), std::string::npos) << log;
  EXPECT_NE(log.find("1 line longer than 4096 bytes"), std::string::npos) << log;
}

TEST_F(WholeFieldsImportTest, ReadingWithQKeepsEveryFieldWhole) {
  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->counts.staged, 5);
  auto staging =
      platform::TablesFile::Open(StagingBasePath(board.settings()), base::StagingSchema());
  ASSERT_TRUE(staging.ok());
  ASSERT_NO_FATAL_FAILURE(ExpectFields(*staging, base::kQWKWholeHdr));
  board.files().batchLog().Close();
  EXPECT_EQ(Occurrences(BatchLog(), "HEADERS.DAT of the packet:"), 1u);

  // Saved from the packet into the base, a message takes its whole fields along.
  ASSERT_TRUE(staging->Close().ok());
  auto saved = ImportStagedConference(board.ctx(), 1, {});
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  ASSERT_NO_FATAL_FAILURE(ExpectFields(*board.messageBase().tables, base::kWholeHdr));
}

// With option bit 5, "q" copies the messages to and from the user into the base: each copy
// takes its whole fields along, and a message that is no one's of the user's stays out.
TEST_F(WholeFieldsImportTest, ReadingWithQCopiesPersonalMailWithItsWholeFields) {
  board.settings().Options = config::OptionValue(config::kCopyPersonalMail);
  // The first message is to the user: the packet's control file names the user so.
  PacketOptions options;
  options.conferences = 2;
  options.messagesPerConference = 0;
  options.userName = "BARTHOLOMEW FEATHERSTONEHAUGH";
  const std::string other = board.settings().WorkDir + "other/";
  ASSERT_TRUE(WritePacket(options, other).ok());
  std::filesystem::copy_file(other + "CONTROL.DAT", board.settings().WorkDir + "CONTROL.DAT",
                             std::filesystem::copy_options::overwrite_existing);
  auto result = BuildStagingBaseFor(board.importCtx());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->counts.personal, 1);
  EXPECT_EQ(result->counts.copied, 1);
  base::WholeFieldsTable whole(*board.messageBase().tables, base::kWholeHdr);
  for (const HandMade& m : messages) {
    if (m.header.status == kVoteStatus) continue;
    SCOPED_TRACE("message " + std::to_string(m.header.number));
    auto record = whole.Find(1, m.header.number);
    ASSERT_TRUE(record.ok()) << record.error().message;
    ASSERT_EQ(record->has_value(), m.header.number == 1);
  }
  base::MainHdrRecord copied;
  copied.CNUM = 1;
  copied.MNUM = 1;
  auto fields = whole.Lookup(copied);
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(*fields, messages.front().expected);
}

// The base keeps how the board sends its long fields, for the upload packet to answer
// alike: import and "q" alike, from a HEADERS.DAT, kludge lines in texts or a TOREADER.EXT.
// Kludge lines, once seen, stay: a packet whose fields all fit has none.
TEST_F(WholeFieldsImportTest, TheBaseKeepsHowTheBoardSendsLongFields) {
  const struct {
    const char* what = "";
    bool headersDat = false;
    bool toReader = false;
    bool staging = false;  // read with "q" rather than imported
    BoardHeaders expected{};
  } cases[] = {
      {"kludge lines without HEADERS.DAT, imported", false, false, false, {false, true}},
      {"kludge lines without HEADERS.DAT, read with q", false, false, true, {false, true}},
      {"HEADERS.DAT, imported", true, false, false, {true, false}},
      {"HEADERS.DAT and TOREADER.EXT, read with q", true, true, true, {true, true}},
  };
  const std::string work = board.settings().WorkDir;
  const std::string headers = test::ReadAll(work + "HEADERS.DAT");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TablesFile& tables = *board.messageBase().tables;
    ASSERT_TRUE(KeepBoardHeaders(tables, {}).ok());
    std::filesystem::remove(work + "HEADERS.DAT");
    std::filesystem::remove(work + "TOREADER.EXT");
    if (c.headersDat) test::WriteAll(work + "HEADERS.DAT", headers);
    if (c.toReader) test::WriteAll(work + "TOREADER.EXT", "AREA 1 aL\r\n");
    if (c.staging) {
      auto result = BuildStagingBaseFor(board.importCtx());
      ASSERT_TRUE(result.ok()) << result.error().message;
    } else {
      auto stats = ImportPacket(board.ctx(), board.MessagesPath(), {});
      ASSERT_TRUE(stats.ok()) << stats.error().message;
    }
    auto kept = KeptBoardHeaders(*board.messageBase().tables);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->headersDat, c.expected.headersDat);
    EXPECT_EQ(kept->kludges, c.expected.kludges);
  }
}

}  // namespace
}  // namespace talvo::import
