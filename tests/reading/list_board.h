// A base of conferences 1 and 2 (with personal mail and replies) filled with messages a
// test chooses, the counters set as the test wants them (as drift leaves them), and the
// reading context the list runs in, with the screen read back line by line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "core/text.h"
#include "import/conferences.h"
#include "platform/keys.h"
#include "platform/table_store.h"
#include "reading/message_list.h"
#include "reading/reading_context.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::reading::test_support {

namespace key = platform::key;
using base::AltHdrRecord;
using base::ConfHdrRecord;
using base::MainHdrRecord;

// Today by the fixed clock of the test board (15 March 2025).
inline constexpr std::int16_t kToday = 59 + 15 + 35 * 365;
// A key for the pause after a box to take: boxes stay until a key or 1.9 seconds.
inline constexpr std::string_view kBoxKey = "~";

inline MainHdrRecord Message(int cnum, std::int32_t mnum, std::string subject = "Subject",
                             std::string from = "Alice", char status = 'N',
                             std::int16_t expdate = 1) {
  MainHdrRecord m;
  m.CNUM = static_cast<std::int16_t>(cnum);
  m.MNUM = mnum;
  m.MSUBJ = std::move(subject);
  m.MFROM = std::move(from);
  m.MTO = "All";
  m.STATUS = status;
  m.EXPDATE = expdate;
  return m;
}

// A base of conferences 1 and 2 (and personal mail and replies) filled with the messages
// a test chooses; the counters are the test's to set, as drift leaves them.
class ListBoard {
 public:
  ListBoard() : board_("msglist") {
    board_.CreateBase(core::TextForm::Plain, {1, 2});
    ctx_.emplace(ReadingContext{board_.importCtx(), reading_, hooks_});
    reading_.selection = SelectionMode::All;
    reading_.modeLabel = "All";
  }

  void Add(const std::vector<MainHdrRecord>& messages) {
    auto main = board_.messageBase().tables->OpenTable(base::kMainHdr);
    ASSERT_TRUE(main.ok());
    for (const MainHdrRecord& m : messages) ASSERT_TRUE(main->Insert(m.ToRecord()).ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }
  void AddPointer(int cnum, std::int32_t mnum, char status = 'N') {
    auto alt = board_.messageBase().tables->OpenTable(base::kAltHdr);
    ASSERT_TRUE(alt.ok());
    AltHdrRecord p;
    p.CNUM = static_cast<std::int16_t>(cnum);
    p.MNUM = mnum;
    p.STATUS = status;
    ASSERT_TRUE(alt->Insert(p.ToRecord()).ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }
  // Sets the counters of a conference (and its expiry days).
  void Counts(int confno, std::int32_t newCount, std::int32_t total, std::int32_t deleted = 0,
              std::int32_t archived = 0, std::int16_t days = 30) {
    auto conf = board_.messageBase().tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(conf.ok());
    ASSERT_TRUE(conf->SetIndex(base::kConfIndex).ok());
    ASSERT_TRUE(conf->SeekEq({platform::Value(std::int32_t{confno})}).ok());
    ASSERT_FALSE(conf->Eof());
    auto record = ConfHdrRecord::FromRecord(*conf->Retrieve());
    ASSERT_TRUE(record.ok());
    record->RECTYPE =
        static_cast<std::int16_t>(record->RECTYPE < 5 ? record->RECTYPE + 5 : record->RECTYPE);
    record->NEW = newCount;
    record->TOTALMSGS = total;
    record->DELETED = deleted;
    record->ARCHIVED = archived;
    record->DAYSTOEXPIRY = days;
    ASSERT_TRUE(conf->Update(record->ToRecord()).ok());
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
  }

  void Mode(SelectionMode mode, std::string label) {
    reading_.selection = mode;
    reading_.modeLabel = std::move(label);
  }

  // Lists the conference with the keys given; the list is left with Esc when they run out.
  void List(int confno, std::initializer_list<std::string_view> keys) {
    List(confno, std::vector<std::string>(keys.begin(), keys.end()));
  }
  void List(int confno, const std::vector<std::string>& keys) {
    import::LoadConferenceList(board_.ctx(), board_.conferenceList(),
                               {reading_.source, import::UsedOnly::No, staging_});
    const int entry = board_.conferenceList().IndexOf(confno);
    ASSERT_GT(entry, 0);
    for (const std::string& k : keys) board_.console().PushKey(k);
    board_.console().PushKey(key::Esc);
    MessageList(*ctx_, entry);
  }

  // The text of a list line (screen row 4 onward), marks included, trimmed at the right.
  std::string Line(int i) const {
    return core::TrimRight(board_.screen().RowBytes(4 + i).substr(0, 79));
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < kListPageRows; ++i) {
      if (!Line(i).empty()) out.push_back(Line(i));
    }
    return out;
  }
  std::string Cols(int row, int from, int to) const {
    return test::ColumnsText(board_.screen(), row, from, to - from + 1);
  }

  std::map<int, ConfHdrRecord> Conferences() { return board_.Conferences(); }
  std::vector<MainHdrRecord> Messages() { return board_.All<MainHdrRecord>(base::kMainHdr); }
  std::vector<AltHdrRecord> Pointers() { return board_.All<AltHdrRecord>(base::kAltHdr); }

  test::TestBoard& board() { return board_; }
  ReadingState& reading() { return reading_; }
  ReadingHooks& hooks() { return hooks_; }
  ReadingContext& ctx() { return *ctx_; }
  std::vector<base::ConfListEntry>& staging() { return staging_; }

 private:
  test::TestBoard board_;
  ReadingState reading_;
  ReadingHooks hooks_;
  std::optional<ReadingContext> ctx_;
  std::vector<base::ConfListEntry> staging_;
};

// The subjects the page shows, in screen order.
inline std::vector<std::string> Subjects(const ListBoard& b) {
  std::vector<std::string> out;
  // Columns 3–26: a seven-digit number takes the subject's 25th column.
  for (const std::string& line : b.Lines()) out.push_back(core::TrimRight(line.substr(2, 24)));
  return out;
}

}  // namespace talvo::reading::test_support
