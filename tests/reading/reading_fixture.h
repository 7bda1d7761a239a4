// A board for the reading screens: a TestBoard whose base holds the conferences a test
// names (with their counts), and the reading state and context the screens take.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/schema.h"
#include "core/text.h"
#include "platform/table_store.h"
#include "reading/conference_screen.h"
#include "reading/reading_context.h"
#include "support/board_fixture.h"

namespace talvo::test {

// A conference of the test base; the personal-mail and replies conferences are there
// anyway (given here, they get the counts of the test).
struct TestConference {
  int number = 0;
  std::string name;
  std::int32_t newCount = 0;
  std::int32_t total = 0;
  std::int32_t deleted = 0;
  std::int16_t rectype = base::kBoardConference + base::kUsedOffset;
  char status = ' ';
};

// Conferences 1 … count, named "Conf 1" …, each holding one message, old.
inline std::vector<TestConference> NumberedConferences(int count) {
  std::vector<TestConference> out;
  for (int n = 1; n <= count; ++n) out.push_back({n, "Conf " + std::to_string(n), 0, 1});
  return out;
}

class ReadingBoard {
 public:
  explicit ReadingBoard(std::string_view prefix) : board_(prefix) {
    board_.ui().help = [this](int topic, std::string_view) { helpTopics.push_back(topic); };
  }

  // A base of the conferences, opened, and the list loaded as the screens load it, in
  // base reading with the given selection mode.
  void MakeBase(const std::vector<TestConference>& conferences,
                reading::SelectionMode mode = reading::SelectionMode::All) {
    board_.CreateBase(core::TextForm::Plain, {});
    auto cursor = board_.messageBase().tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(cursor.ok());
    ASSERT_TRUE(cursor->SetIndex(base::kConfIndex).ok());
    int added = 0;
    for (const TestConference& c : conferences) {
      base::ConfHdrRecord r;
      r.CONFNO = static_cast<std::int16_t>(c.number);
      r.CONFNAME = c.name;
      r.NEW = c.newCount;
      r.TOTALMSGS = c.total;
      r.DELETED = c.deleted;
      r.RECTYPE = c.rectype;
      r.STATUS = c.status;
      r.DAYSTOEXPIRY = 14;
      ASSERT_TRUE(cursor->SeekEq({platform::Value{std::int32_t{c.number}}}).ok());
      if (!cursor->Eof() && base::IsProgramConference(c.number)) {
        r.RECTYPE = base::kKeptConference + base::kUsedOffset;
        ASSERT_TRUE(cursor->Update(r.ToRecord()).ok());
      } else {
        ASSERT_TRUE(cursor->Insert(r.ToRecord()).ok());
        ++added;
      }
    }
    ASSERT_TRUE(cursor->Close().ok());
    auto master = board_.messageBase().tables->OpenTable(base::kMasterRec);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(master->MoveFirst().ok());
    auto record = base::MasterRecord::FromRecord(*master->Retrieve());
    ASSERT_TRUE(record.ok());
    record->NOCONFS = 2 + added;
    ASSERT_TRUE(master->Update(record->ToRecord()).ok());
    board_.messageBase().master = *record;
    ASSERT_TRUE(board_.messageBase().tables->Checkpoint().ok());
    state.source = reading::ReadingSource::Base;
    SetMode(mode);
    reading::LoadReadingList(ctx);
    ASSERT_FALSE(board_.conferenceList().empty());
  }

  void SetMode(reading::SelectionMode mode) {
    state.selection = mode;
    state.modeLabel = mode == reading::SelectionMode::New   ? "New"
                      : mode == reading::SelectionMode::Old ? "Old"
                                                            : "All";
  }

  // Runs the conference screen with the keys queued.
  reading::ScreenResult Run(const std::vector<std::string_view>& keys) {
    for (std::string_view k : keys) board_.console().PushKey(k);
    return reading::ConferenceScreen(ctx);
  }

  // The list entry of a conference number.
  int EntryOf(int confno) { return board_.conferenceList().IndexOf(confno); }

  // The name the panel shows for the highlighted conference.
  std::string PanelName() const { return core::Trim(ColumnsText(board_.screen(), 22, 9, 13)); }

  // The conference record as the tables file holds it.
  std::optional<base::ConfHdrRecord> Record(int confno) {
    for (auto& c : board_.All<base::ConfHdrRecord>(base::kConfHdr)) {
      if (c.CONFNO == confno) return c;
    }
    return std::nullopt;
  }

  TestBoard& board() { return board_; }
  int Tunes() { return board_.tunes().TunesPlayed(); }

 private:
  TestBoard board_;

 public:
  reading::ReadingState state;
  reading::ReadingHooks hooks;
  reading::ReadingContext ctx{board_.importCtx(), state, hooks};
  std::vector<int> helpTopics;
};

// Keys in a row. The error tune takes up to six keys typed ahead with it, and a box that
// stays for a while takes the next key: a test that goes on after them queues kTuneKeys
// or kPauseKey keys that are only there to be used up.
inline constexpr std::string_view kFiller = "\x01";
inline const std::vector<std::string_view> kTuneKeys(6, kFiller);
inline const std::vector<std::string_view> kPauseKey(1, kFiller);
inline std::vector<std::string_view> Keys(
    std::initializer_list<std::vector<std::string_view>> parts) {
  std::vector<std::string_view> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace talvo::test
