#pragma once

// The share of a device's global memory that a run tested, from 0 to 1: a
// count beyond the device's own (a driver that reports less than it gives)
// stops at the whole. The `end` event, the --devices table, the report and
// the fleet report say the same.

#include <algorithm>
#include <cstdint>

namespace quillotron {

inline double TestedShare(std::uint64_t testedBytes, std::uint64_t globalMemory) {
  return std::min(static_cast<double>(testedBytes) / static_cast<double>(globalMemory), 1.0);
}

}  // namespace quillotron
