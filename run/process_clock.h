#pragma once

// The run's clock for test times, the total time and the run seed: wall
// milliseconds since the process started, on a monotonic clock (processor
// time would undercount a test that waits for the device).

#include <cstdint>

namespace quillotron {

// Milliseconds since process start as a 32-bit tick count; it wraps after
// about 24.8 days (negative) and again after 49.7 days (back to 0).
std::int32_t ProcessClockMs();

// Milliseconds from `start` (an earlier ProcessClockMs reading) to now.
std::int64_t ElapsedMs(std::int32_t start);

// The same between two readings; a difference across the counter's wrap
// still comes out as the small positive number of ticks between them.
std::int64_t ElapsedMs(std::int32_t start, std::int32_t now);

}  // namespace quillotron
