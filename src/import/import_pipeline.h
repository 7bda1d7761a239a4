// What lets a large import use two processor cores: the keys of the messages stored so far,
// held in memory so that the check for duplicates needs no look-up in the tables, a
// hand-off of rows to a thread of their own that writes them into the tables while the
// next messages are read, rewritten and stored, and a trail of what was stored that a
// thread of low priority follows to take the words of the messages into the word index.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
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

// Items listed on one thread and taken in order on another that follows behind at its own
// pace: listing never waits for the taker, so the taker can fall as far behind as it likes,
// and what is listed and not taken yet is all that is held (keep the items small). Items
// are handed over a chunk at a time; Take gives the taker whole chunks, and items listed
// together stay in one chunk.
template <class Item>
class Trail {
 public:
  explicit Trail(std::size_t chunk) : chunk_(chunk) { filling_.reserve(chunk_); }
  Trail(const Trail&) = delete;
  Trail& operator=(const Trail&) = delete;

  // The lister's: lists items, handed over once their chunk is full.
  void Add(std::span<const Item> items) {
    filling_.insert(filling_.end(), items.begin(), items.end());
    if (filling_.size() >= chunk_) Hand();
  }
  void Add(const Item& item) { Add(std::span<const Item>(&item, 1)); }
  // The lister's: hands over what is listed, and with last, says nothing more comes.
  void Hand(bool last = false) {
    std::vector<Item> full;
    if (!filling_.empty()) {
      full.reserve(chunk_);
      std::swap(full, filling_);
    }
    {
      std::lock_guard lock(mutex_);
      if (!full.empty()) {
        pending_ += full.size();
        chunks_.push_back(std::move(full));
      }
      if (last) closed_ = true;
    }
    handed_.notify_one();
  }

  // The taker's: the next chunk, waited for; nothing once every item of a closed trail was
  // taken, or once Stop was called (until Resume).
  std::optional<std::vector<Item>> Take() {
    std::unique_lock lock(mutex_);
    handed_.wait(lock, [this] { return stopped_ || closed_ || !chunks_.empty(); });
    if (stopped_ || chunks_.empty()) return std::nullopt;
    std::vector<Item> chunk = std::move(chunks_.front());
    chunks_.pop_front();
    pending_ -= chunk.size();
    return chunk;
  }
  // Makes Take give nothing from now on, waking a taker that waits, until Resume: the
  // taking can move to another thread.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    handed_.notify_all();
  }
  void Resume() {
    std::lock_guard lock(mutex_);
    stopped_ = false;
  }
  bool Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Items handed over and not taken yet.
  std::size_t Pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
  }

 private:
  std::size_t chunk_;
  std::vector<Item> filling_;  // the lister's
  mutable std::mutex mutex_;
  std::condition_variable handed_;
  std::deque<std::vector<Item>> chunks_;
  std::size_t pending_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace talvo::import
