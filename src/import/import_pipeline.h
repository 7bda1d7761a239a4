// What lets a large import use two processor cores: the keys of the messages stored so far,
// held in memory so that the check for duplicates needs no look-up in the tables, and a
// hand-off of rows to a thread of their own that writes them into the tables while the
// next messages are read, rewritten and stored.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace talvo::import {

// The (conference, number) keys of messages, 8 bytes each. A packet comes conference by
// conference with rising numbers, so nearly every key added is above all the others and
// goes at the end of one sorted list; the rest wait in a second sorted list that is merged
// into the first once it has grown by an eighth, which keeps both the look-ups and the
// merging cheap whatever the order.
class MessageKeys {
 public:
  bool Contains(int conference, std::int32_t number) const;
  // Adds a key that is not there yet.
  void Add(int conference, std::int32_t number);
  std::size_t size() const { return sorted_.size() + late_.size(); }

 private:
  static std::uint64_t Key(int conference, std::int32_t number);
  void Merge();

  std::vector<std::uint64_t> sorted_;
  std::vector<std::uint64_t> late_;  // keys that came below the end of sorted_
};

// Items made on one thread and written on another, a batch at a time: while a batch is
// written the next one is filled, and a full batch waits for the one before it, so at most
// two batches are held whatever the number of items. Write runs on the writing thread
// alone; the thread that adds the items must leave whatever write touches alone until
// Drain or Finish returns. After the first failure of write no more items are written,
// and that failure comes back from every later call.
template <class Item>
class HandOff {
 public:
  using Write = std::function<Status(Item&)>;

  HandOff(Write write, std::size_t batch) : write_(std::move(write)), batch_(batch) {
    filling_.reserve(batch_);
    thread_ = std::thread([this] { Work(); });
  }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;
  ~HandOff() { (void)Finish(); }

  Status Add(Item item) {
    filling_.push_back(std::move(item));
    if (filling_.size() < batch_) return Ok{};
    return Hand();
  }

  // Waits until every item added so far is written.
  Status Drain() {
    if (Status s = Hand(); !s) return s;
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return !busy_; });
    return Failure();
  }

  // Drains and ends the writing thread; calling it again only gives the outcome.
  Status Finish() {
    if (!thread_.joinable()) {
      std::lock_guard lock(mutex_);
      return Failure();
    }
    Status drained = Drain();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    handed_.notify_one();
    thread_.join();
    return drained;
  }

 private:
  Status Failure() const {
    if (error_) return *error_;
    return Ok{};
  }

  // Gives the batch being filled to the writing thread once it is done with the last one.
  Status Hand() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return !busy_; });
    if (error_) {
      filling_.clear();
      return *error_;
    }
    if (filling_.empty()) return Ok{};
    std::swap(writing_, filling_);
    filling_.clear();
    busy_ = true;
    lock.unlock();
    handed_.notify_one();
    return Ok{};
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      handed_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      lock.unlock();
      std::optional<Error> failed;
      for (Item& item : writing_) {
        if (Status s = write_(item); !s) {
          failed = s.error();
          break;
        }
      }
      writing_.clear();
      lock.lock();
      if (failed && !error_) error_ = std::move(failed);
      busy_ = false;
      written_.notify_all();
    }
  }

  Write write_;
  std::size_t batch_;
  std::vector<Item> filling_;  // the adding thread's
  std::vector<Item> writing_;  // the writing thread's while busy_
  std::mutex mutex_;
  std::condition_variable handed_;
  std::condition_variable written_;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<Error> error_;
  std::thread thread_;
};

}  // namespace talvo::import
