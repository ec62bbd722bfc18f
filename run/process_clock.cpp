#include "run/process_clock.h"

#include <chrono>

namespace quillotron {

namespace {

// Read during static initialisation, before main, so it marks process start.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

}  // namespace

std::int32_t ProcessClockMs() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms.count()));
}

std::int64_t ElapsedMs(std::int32_t start) { return ElapsedMs(start, ProcessClockMs()); }

std::int64_t ElapsedMs(std::int32_t start, std::int32_t now) {
  // Modulo 2^32, so a reading after the wrap still lies after the start.
  return static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(start);
}

}  // namespace quillotron
