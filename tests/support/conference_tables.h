// A board whose base holds conferences of the test's own, opened as the program opens it,
// with the tables file read again from disk to check what was stored. The conference
// table's tests and the conference form's share it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/message_base.h"
#include "base/open_base.h"
#include "base/schema.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "import/conferences.h"
#include "platform/table_store.h"
#include "support/board_fixture.h"
#include "support/ui_fixture.h"

namespace talvo::test {

using base::ConfHdrRecord;
using base::MasterRecord;

inline constexpr int kDefaultExpiry = 21;

inline std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

inline ConfHdrRecord Conference(int confno, std::string name, int rectype, int newCount = 0, int total = 0,
                         char status = ' ') {
  ConfHdrRecord r;
  r.CONFNO = static_cast<std::int16_t>(confno);
  r.CONFNAME = Pad(std::move(name), base::kConfNameWidth);
  r.COMMENTS = Pad("", base::kCommentsWidth);
  r.RECTYPE = static_cast<std::int16_t>(rectype);
  r.NEW = newCount;
  r.TOTALMSGS = total;
  r.STATUS = status;
  r.DAYSTOEXPIRY = 30;
  return r;
}

// Records as the table gives them back: texts padded to their widths.
inline std::string Describe(const ConfHdrRecord& r) {
  return std::to_string(r.CONFNO) + " [" + r.CONFNAME + "] type " + std::to_string(r.RECTYPE) +
         " status [" + std::string(1, r.STATUS) + "] new " + std::to_string(r.NEW) + " archived " +
         std::to_string(r.ARCHIVED) + " deleted " + std::to_string(r.DELETED) + " expired " +
         std::to_string(r.EXPIRED) + " total " + std::to_string(r.TOTALMSGS) + " days " +
         std::to_string(r.DAYSTOEXPIRY) + " [" + r.COMMENTS + "]";
}

// A board of the test's own whose base is opened as the program opens it, with a
// configuration file beside it; the board is not known yet.
class ConferenceTablesTest : public ::testing::Test {
 protected:
  ConferenceTablesTest() {
    board.ui().help = [this](int topic, std::string_view context) {
      helpCalls.emplace_back(topic, std::string(context));
    };
  }

  void SetUp() override {
    config::Settings& settings = board.settings();
    settings.ConfigFileName = "MAILFILE.CFG";
    settings.BoardName.clear();
    settings.BoardPrefix.clear();
    settings.DefaultExpiryDays = kDefaultExpiry;
    ASSERT_TRUE(config::WriteConfigFile(settings, board.run().HomeDir).ok());
    board.CreateBaseFiles(core::TextForm::Plain);
    Open();
  }

  void TearDown() override { board.messageBase().Close(); }

  void Open() {
    base::OpenBase(board.ctx());
    ASSERT_TRUE(board.messageBase().IsOpen());
    ASSERT_EQ(board.ui().dialog.AbortFlag, 0);
  }

  void Insert(const std::vector<ConfHdrRecord>& conferences) {
    auto cursor = board.messageBase().tables->OpenTable(base::kConfHdr);
    ASSERT_TRUE(cursor.ok());
    for (const ConfHdrRecord& c : conferences) ASSERT_TRUE(cursor->Insert(c.ToRecord()).ok());
    ASSERT_TRUE(cursor->Close().ok());
  }

  void ChangeMaster(const std::function<void(MasterRecord&)>& change) {
    auto cursor = board.messageBase().tables->OpenTable(base::kMasterRec);
    ASSERT_TRUE(cursor.ok());
    ASSERT_TRUE(cursor->MoveFirst().ok());
    auto master = MasterRecord::FromRecord(*cursor->Retrieve());
    ASSERT_TRUE(master.ok());
    change(*master);
    ASSERT_TRUE(cursor->Update(master->ToRecord()).ok());
    ASSERT_TRUE(cursor->Close().ok());
  }

  // The tables file as it is on disk: the base is closed first.
  struct OnDisk {
    std::map<int, ConfHdrRecord> conferences;
    MasterRecord master;
  };
  OnDisk Reopened() {
    board.messageBase().Close();
    OnDisk disk;
    auto tables =
        platform::TablesFile::Open(base::FilesOf(board.settings()).tables, base::BaseSchema());
    EXPECT_TRUE(tables.ok());
    if (!tables.ok()) return disk;
    auto conf = tables->OpenTable(base::kConfHdr);
    EXPECT_TRUE(conf.ok() && conf->MoveFirst().ok());
    while (conf.ok() && !conf->Eof()) {
      auto record = ConfHdrRecord::FromRecord(*conf->Retrieve());
      EXPECT_TRUE(record.ok());
      EXPECT_EQ(disk.conferences.count(record->CONFNO), 0u) << "two of " << record->CONFNO;
      disk.conferences[record->CONFNO] = *record;
      EXPECT_TRUE(conf->MoveNext().ok());
    }
    auto master = tables->OpenTable(base::kMasterRec);
    EXPECT_TRUE(master.ok() && master->MoveFirst().ok());
    disk.master = *MasterRecord::FromRecord(*master->Retrieve());
    return disk;
  }

  void WriteControl(const std::string& bytes) {
    WriteAll(board.settings().WorkDir + "CONTROL.DAT", bytes);
  }

  std::string ConfigBoardBytes() const {
    return ReadAll(board.temp().path() / "MAILFILE.CFG").substr(0, base::kBoardIdWidth);
  }

  platform::Screen& screen() { return board.screen(); }
  // Columns from … to (both included) of a row, as UTF-8.
  std::string Cols(int row, int from, int to) const {
    return ColumnsText(board.screen(), row, from, to - from + 1);
  }
  void ExpectColours(int row, int from, int to, int fore, int back) const {
    test::ExpectColours(board.screen(), row, from, to, fore, back);
  }
  // The first row that holds the text, or 0.
  int RowWith(std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (board.screen().RowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }

  TestBoard board{"conf"};
  import::ConferenceList list;
  std::vector<std::pair<int, std::string>> helpCalls;
};

}  // namespace talvo::test
