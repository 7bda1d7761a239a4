// Memory figures for the status lines and for sizing work buffers: the memory the system
// can still give us, and how much of the stack is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvo::platform {

// Bytes of memory available to start new work: MemAvailable from /proc/meminfo, or, when
// that cannot be read, free plus buffer memory as the kernel reports it (sysinfo).
std::uint64_t FreeMemory();

// The MemAvailable figure of a /proc/meminfo text in bytes, when it has one.
std::optional<std::uint64_t> ParseMemAvailable(std::string_view meminfo);

// The stack limit used when the stack has none ("ulimit -s unlimited"): 64 MiB, far more
// than the program ever uses, so the free-stack figure stays a meaningful number.
inline constexpr std::uint64_t kUnlimitedStackBytes = 64ull << 20;

// Where the stack stood when the program started; taken once at the top of main and kept
// with the run state.
class StackBase {
 public:
  // Records the stack position of the caller's frame.
  static StackBase Record();
  // For tests: a base at a given address.
  explicit StackBase(std::uintptr_t address) : address_(address) {}
  std::uintptr_t address() const { return address_; }

 private:
  std::uintptr_t address_;
};

// The stack limit (RLIMIT_STACK, or kUnlimitedStackBytes) less the stack in use since the
// base was recorded, never below 0.
std::uint64_t FreeStack(const StackBase& base);

// The same from explicit figures: the distance between the two addresses is what is in use.
std::uint64_t FreeStackFrom(std::uint64_t limit, std::uintptr_t base, std::uintptr_t current);

}  // namespace talvo::platform
