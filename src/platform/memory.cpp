// Memory figures from /proc/meminfo, sysinfo and the stack resource limit.
#include "platform/memory.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace talvo::platform {
namespace {

// The current stack position: the address of a local of a function that is never inlined,
// so it lies in a frame below the caller's.
[[gnu::noinline]] std::uintptr_t StackPosition() {
  volatile char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker);
}

std::uint64_t StackLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kUnlimitedStackBytes;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::uint64_t> ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = 0;
  while (true) {
    at = meminfo.find(kKey, at);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || meminfo[at - 1] == '\n') break;
    at += kKey.size();
  }
  std::size_t pos = at + kKey.size();
  while (pos < meminfo.size() && (meminfo[pos] == ' ' || meminfo[pos] == '\t')) ++pos;
  std::uint64_t kilobytes = 0;
  const char* first = meminfo.data() + pos;
  const char* last = meminfo.data() + meminfo.size();
  const auto [end, ec] = std::from_chars(first, last, kilobytes);
  if (ec != std::errc() || end == first) return std::nullopt;
  // The figure is in kB (1024 bytes); a value too large to scale is not believed.
  if (kilobytes > (UINT64_MAX >> 10)) return std::nullopt;
  return kilobytes << 10;
}

std::uint64_t FreeMemory() {
  std::ifstream file("/proc/meminfo");
  if (file) {
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (auto available = ParseMemAvailable(text)) return *available;
  }
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * unit;
}

StackBase StackBase::Record() {
  return StackBase(StackPosition());
}

std::uint64_t FreeStackFrom(std::uint64_t limit, std::uintptr_t base, std::uintptr_t current) {
  // The stack grows down here, but the distance is taken either way round.
  const std::uint64_t used = base > current ? base - current : current - base;
  return used >= limit ? 0 : limit - used;
}

std::uint64_t FreeStack(const StackBase& base) {
  return FreeStackFrom(StackLimit(), base.address(), StackPosition());
}

}  // namespace talvo::platform
