// The hand-off between the two threads of a staging build: the reading thread scans the
// message file and makes each message's rows, the table thread writes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "import/extended_headers.h"
#include "import/qwk_format.h"
#include "platform/result.h"
#include "platform/table_store.h"

namespace talvo::import::staging_detail {

// One message as the reading thread hands it on: its header and, unless it is a vote, the
// rows that store its record and its whole fields (as FieldsOfMessage gives them), so that
// the staging thread has only the rows to write. The texts of the record and the fields are
// moved into the rows; the rare steps that need them as records read them back from there.
struct ReadMessage {
  ScannedMessage message;
  Status whole = Ok{};       // reading the whole fields failed
  bool fromKludges = false;  // the kludge lines gave more than the header, and no HEADERS.DAT
  int boardNumber = 0;       // the conference as the board numbers it
  std::int16_t cnum = 0;     // the record's key
  std::int32_t mnum = 0;
  platform::Record row;                      // the record's (a MainHdrRecord)
  std::optional<platform::Record> wholeRow;  // the whole fields' (a WholeHdrRecord), if any
  bool toUser = false;                       // to the user or an alias
  bool byUser = false;                       // from the user or an alias
};

// Messages read but not staged yet wait here in batches. The queue is bounded, so memory
// stays flat when the tables are slower than the reading. A message waits with its rows
// (a few kilobytes): a thousand at most wait, so that the table thread mostly finds them
// still in the processor's cache (four times as many cost a tenth more processor time),
// and yet enough that neither thread waits for the other whenever the system lets one of
// them stand for a moment.
class MessageQueue {
 public:
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kBatchesWaiting = 16;

  // False when the staging side gave up: the reading stops.
  bool Push(std::vector<ReadMessage> batch) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return abandoned_ || batches_.size() < kBatchesWaiting; });
    if (abandoned_) return false;
    batches_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }
  // The reading ended.
  void Close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  // The next batch, or nothing once the reading ended and every batch was taken.
  std::optional<std::vector<ReadMessage>> Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return std::nullopt;
    std::vector<ReadMessage> batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return batch;
  }
  // The staging side wants no more.
  void Abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    batches_.clear();
    room_.notify_one();
  }
  // A batch the staging side is done with goes back to the reading side, which empties it
  // and fills it again: its memory is let go of and taken again on the thread that took it
  // first, which costs less than between threads.
  void GiveBack(std::vector<ReadMessage> batch) {
    const std::lock_guard lock(mutex_);
    spent_.push_back(std::move(batch));
  }
  // An emptied batch to fill, with the room of one that was given back when there is one.
  std::vector<ReadMessage> FreshBatch() {
    std::vector<ReadMessage> batch;
    {
      const std::lock_guard lock(mutex_);
      if (!spent_.empty()) {
        batch = std::move(spent_.back());
        spent_.pop_back();
      }
    }
    batch.clear();
    batch.reserve(kBatch);
    return batch;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<ReadMessage>> batches_;
  std::vector<std::vector<ReadMessage>> spent_;
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace talvo::import::staging_detail
