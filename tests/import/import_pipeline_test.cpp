// The pieces of a large import's threads: the keys that stand in for the tables in the
// check for duplicates, the hand-off of rows to the writing thread, and the trail the word
// index's thread follows.
#include "import/import_pipeline.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace talvo::import {
namespace {

// Whatever the order the keys come in, a key is there once added and not before, and
// keys that differ only in conference or number, or in sign, are told apart.
TEST(MessageKeysTest, AKeyIsThereOnceAddedWhateverTheOrder) {
  std::mt19937 random(5);
  std::vector<std::pair<int, std::int32_t>> rising;
  for (int conference : {-9001, -1, 0, 1, 2, 32767}) {
    for (std::int32_t number : {-5, 0, 1, 2, 3, 1000, 70000, 2147483647}) {
      rising.emplace_back(conference, number);
    }
  }
  std::vector<std::pair<int, std::int32_t>> shuffled = rising;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<std::pair<int, std::int32_t>> falling(rising.rbegin(), rising.rend());
  // Many keys, most rising and some late, so the late ones are merged more than once.
  std::vector<std::pair<int, std::int32_t>> mostlyRising;
  for (std::int32_t n = 1; n <= 20000; ++n) {
    mostlyRising.emplace_back(n % 7 == 0 ? 1 : 2, n % 7 == 0 ? 20001 - n : n);
  }
  for (const auto& order : {rising, shuffled, falling, mostlyRising}) {
    MessageKeys keys;
    std::set<std::pair<int, std::int32_t>> added;
    for (const auto& [conference, number] : order) {
      ASSERT_FALSE(keys.Contains(conference, number)) << conference << "/" << number;
      keys.Add(conference, number);
      added.emplace(conference, number);
      ASSERT_TRUE(keys.Contains(conference, number)) << conference << "/" << number;
    }
    EXPECT_EQ(keys.size(), added.size());
    for (const auto& [conference, number] : added) {
      ASSERT_TRUE(keys.Contains(conference, number)) << conference << "/" << number;
      EXPECT_EQ(keys.Contains(conference + 1, number), added.count({conference + 1, number}) > 0);
      EXPECT_EQ(keys.Contains(conference, -number), added.count({conference, -number}) > 0);
    }
  }
}

// Items are written in the order added, on a thread other than the one adding them; after
// Drain every item added is written, and Finish ends the thread.
TEST(HandOffTest, ItemsAreWrittenInOrderOnTheirOwnThread) {
  std::vector<int> written;
  std::set<std::thread::id> threads;
  HandOff<int> handOff(
      [&](int& item) -> Status {
        written.push_back(item);
        threads.insert(std::this_thread::get_id());
        return Ok{};
      },
      3);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(handOff.Add(i).ok());
  ASSERT_TRUE(handOff.Drain().ok());
  EXPECT_EQ(written.size(), 10u);
  ASSERT_TRUE(handOff.Add(10).ok());
  ASSERT_TRUE(handOff.Finish().ok());
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_TRUE(handOff.Finish().ok());
}

// The first failure stops the writing: no later item is written, and the failure comes
// back from the calls that follow.
TEST(HandOffTest, TheFirstFailureStopsTheWritingAndComesBack) {
  std::vector<int> written;
  HandOff<int> handOff(
      [&](int& item) -> Status {
        if (item == 4) return Error::Refused("item 4");
        written.push_back(item);
        return Ok{};
      },
      2);
  for (int i = 0; i < 6; ++i) (void)handOff.Add(i);
  const Status drained = handOff.Drain();
  ASSERT_FALSE(drained.ok());
  EXPECT_EQ(drained.error().message, "item 4");
  EXPECT_FALSE(handOff.Add(7).ok() && handOff.Drain().ok());
  EXPECT_EQ(handOff.Finish().error().message, "item 4");
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3}));
}

// The taker gets every item in the order listed, in whole chunks and what was handed over
// before the trail was closed, however far it falls behind: the lister lists everything
// before the taker takes anything, and never waits for it.
TEST(TrailTest, TheTakerGetsEveryItemInOrderHoweverFarBehind) {
  Trail<int> trail(4);
  for (int i = 0; i < 10; ++i) trail.Add(i);
  EXPECT_EQ(trail.Pending(), 8u);  // two full chunks; the third still being filled
  trail.Hand();
  EXPECT_EQ(trail.Pending(), 10u);
  trail.Add(10);
  trail.Hand(/*last=*/true);
  std::vector<std::size_t> chunks;
  std::vector<int> taken;
  std::thread taker([&] {
    while (auto chunk = trail.Take()) {
      chunks.push_back(chunk->size());
      taken.insert(taken.end(), chunk->begin(), chunk->end());
    }
  });
  taker.join();
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(chunks, (std::vector<std::size_t>{4, 4, 2, 1}));
  EXPECT_EQ(trail.Pending(), 0u);
}

// A taker waits for the next chunk until it is handed over; Stop wakes a taker that waits
// and makes Take give nothing, so the taking can move to another thread, which after
// Resume gets the rest up to the end of the closed trail.
TEST(TrailTest, StopWakesTheTakerAndTheTakingMovesOn) {
  Trail<int> trail(2);
  std::promise<std::optional<std::vector<int>>> first;
  std::thread waiting([&] { first.set_value(trail.Take()); });
  trail.Add(1);
  trail.Add(2);
  auto got = first.get_future().get();
  waiting.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<int>{1, 2}));

  std::promise<std::optional<std::vector<int>>> stopped;
  std::thread stopping([&] { stopped.set_value(trail.Take()); });
  trail.Stop();
  EXPECT_FALSE(stopped.get_future().get().has_value());
  stopping.join();
  EXPECT_TRUE(trail.Stopped());

  trail.Add(3);
  trail.Hand(/*last=*/true);
  EXPECT_FALSE(trail.Take().has_value());  // stopped still
  trail.Resume();
  got = trail.Take();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<int>{3}));
  EXPECT_FALSE(trail.Take().has_value());  // the end
}

}  // namespace
}  // namespace talvo::import
