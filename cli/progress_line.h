#pragma once

// The one line a terminal shows while a run goes on: where the run is in its
// loops and in the plan, how long it has run, how fast the last pass went and
// how warm the card is.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillotron {

struct ProgressState {
  std::uint32_t loop = 0;   // from 1; 0 before the first loop starts
  std::uint32_t loops = 1;  // 0: until stopped
  int pass = 0;             // the pass under way within the loop's plan, from 1; 0 before the first
  int passesEnded = 0;      // within the loop
  int passesPerLoop = 0;
  std::chrono::seconds elapsed{0};
  std::optional<double> lastGigabytesPerSecond;
  // The card's own sensors at its last health reading, where a source knows
  // the card: the GPU's, and the memory's where it has one.
  std::optional<double> temperatureC{};
  std::optional<double> memoryTemperatureC{};
};

// At most `width` characters: cut short rather than wrapped, since a wrapped
// line cannot be redrawn in place. Empty before the first loop.
std::string ProgressLine(const ProgressState& state, std::size_t width);

// One device of a run on many devices; `ended` once its child has ended.
struct DeviceProgress {
  std::string device;  // "1:3"
  ProgressState state;
  bool ended = false;
};

// The line of a run on many devices: each device's loop and share of the
// plan, then the time since the run began; cut short as ProgressLine is.
std::string ManyDevicesProgressLine(const std::vector<DeviceProgress>& devices, std::chrono::seconds elapsed,
                                    std::size_t width);

}  // namespace quillotron
