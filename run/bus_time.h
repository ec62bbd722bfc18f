#pragma once

// How long a transfer test's data spent on the bus, each way: from the
// enqueue of each slice to the end of the wait for it, summed over a pass.
// The fills, the checks and the host's own work on the slices stay out, so
// that the rate can be set beside the driver's transfer bandwidth.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quillotron {

struct BusCrossing {
  std::uint64_t bytes = 0;
  std::chrono::nanoseconds time{0};

  void Add(std::uint64_t sliceBytes, std::chrono::nanoseconds sliceTime) {
    bytes += sliceBytes;
    time += sliceTime;
  }
  // 10^9 bytes per second (bytes per nanosecond); a crossing too short for
  // the clock counts as 1 ns.
  double GigabytesPerSecond() const {
    return static_cast<double>(bytes) / static_cast<double>(std::max<std::chrono::nanoseconds::rep>(time.count(), 1));
  }
};

struct BusTime {
  BusCrossing toDevice;  // clEnqueueWriteBuffer of the host's slices
  BusCrossing toHost;    // clEnqueueReadBuffer of the device's fill
};

}  // namespace quillotron
