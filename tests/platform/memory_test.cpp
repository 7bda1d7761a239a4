// Memory figures: the MemAvailable reader and the free-stack arithmetic.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace talvo::platform {
namespace {

// Each case's value comes only from a line that starts with the MemAvailable key, in kB times
// 1024, so 8000000 kB gives 8192000000 bytes, past 32 bits. No key, no number, cut-off text or a
// number too large for 64 bits all give nullopt.
TEST(Memory, ParseMemAvailable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"usual", "MemTotal:  16000000 kB\nMemFree:  100 kB\nMemAvailable:   8000000 kB\n",
       std::uint64_t{8000000} * 1024},
      {"first line", "MemAvailable: 1 kB\n", 1024},
      {"beyond 4 GiB", "MemAvailable: 104857600 kB\n", std::uint64_t{104857600} * 1024},
      {"missing", "MemTotal: 100 kB\nMemFree: 50 kB\n", std::nullopt},
      {"no number", "MemAvailable:  kB\n", std::nullopt},
      {"only at line start", "XMemAvailable: 5 kB\nMemAvailable: 7 kB\n", 7 * 1024},
      {"too large", "MemAvailable: 99999999999999999999 kB\n", std::nullopt},
      {"cut short", "MemAvailable:", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMemAvailable(c.text), c.bytes) << c.name;
}

TEST(Memory, FreeMemoryIsReported) {
  EXPECT_GT(FreeMemory(), 0u);
}

TEST(Memory, FreeStackArithmetic) {
  // The free figure is the size minus the distance between the two addresses, whichever is higher:
  // 8192 - (10000 - 9000) = 7192, and 5000 used of 1000 clamps to 0.
  EXPECT_EQ(FreeStackFrom(8192, 10000, 9000), 7192u);
  EXPECT_EQ(FreeStackFrom(8192, 9000, 10000), 7192u);  // either direction of growth
  EXPECT_EQ(FreeStackFrom(8192, 10000, 10000), 8192u);
  EXPECT_EQ(FreeStackFrom(1000, 10000, 5000), 0u);  // never below zero
}

// Uses a good part of a kilobyte of stack before measuring.
[[gnu::noinline]] std::uint64_t FreeStackDeeper(const StackBase& base, int depth) {
  // Filling the volatile array keeps 512 bytes in every frame, and reading filler[0] after the
  // call keeps it live while deeper frames measure.
  volatile char filler[512];
  std::memset(const_cast<char*>(filler), depth, sizeof filler);
  const std::uint64_t free = depth == 0 ? FreeStack(base) : FreeStackDeeper(base, depth - 1);
  return free + (filler[0] & 0);
}

// The calls for depths 8 down to 0 each hold 512 bytes, so the deep figure must fall at least 8 *
// 512 below the shallow one.
TEST(Memory, FreeStackShrinksAsTheStackGrows) {
  const StackBase base = StackBase::Record();
  const std::uint64_t shallow = FreeStack(base);
  const std::uint64_t deep = FreeStackDeeper(base, 8);
  EXPECT_GT(shallow, 0u);
  EXPECT_LT(deep, shallow);
  EXPECT_GE(shallow - deep, 8u * 512);
}

}  // namespace
}  // namespace talvo::platform
