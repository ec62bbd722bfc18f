#include "cli/progress_line.h"

#include <cstdio>

namespace quillotron {

namespace {

std::string Clock(std::chrono::seconds elapsed) {
  const long long seconds = elapsed.count();
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

int Percent(const ProgressState& state) {
  return state.passesPerLoop > 0 ? state.passesEnded * 100 / state.passesPerLoop : 0;
}

}  // namespace

std::string ProgressLine(const ProgressState& state, std::size_t width) {
  if (state.loop == 0) return {};
  std::string line = "Loop " + std::to_string(state.loop);
  if (state.loops != 0) line += " of " + std::to_string(state.loops);
  if (state.pass > 0) {
    line += ", pass " + std::to_string(state.pass) + " of " + std::to_string(state.passesPerLoop);
  }
  line += ", " + std::to_string(Percent(state)) + "% of the plan, " + Clock(state.elapsed);
  char figures[64];
  if (state.lastGigabytesPerSecond) {
    std::snprintf(figures, sizeof figures, ", last pass %.2f GB/s", *state.lastGigabytesPerSecond);
    line += figures;
  }
  if (state.temperatureC) {
    std::snprintf(figures, sizeof figures, ", %.0f C", *state.temperatureC);
    line += figures;
  }
  if (state.memoryTemperatureC) {
    std::snprintf(figures, sizeof figures, ", memory %.0f C", *state.memoryTemperatureC);
    line += figures;
  }
  if (line.size() > width) line.resize(width);
  return line;
}


std::string ManyDevicesProgressLine(const std::vector<DeviceProgress>& devices, std::chrono::seconds elapsed,
                                    std::size_t width) {
  std::string line;
  for (const DeviceProgress& device : devices) {
    // Appended piece by piece: GCC 12 warns of a false overlap in
    // "literal" + string.
    line.append("[").append(device.device).append("] ");
    if (device.ended) {
      line.append("ended");
    } else if (device.state.loop == 0) {
      line.append("starting");
    } else {
      line.append("loop ").append(std::to_string(device.state.loop));
      if (device.state.loops != 0) line.append(" of ").append(std::to_string(device.state.loops));
      line.append(" ").append(std::to_string(Percent(device.state))).append("%");
    }
    line.append(", ");
  }
  line += Clock(elapsed);
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace quillotron
