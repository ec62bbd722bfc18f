#pragma once

// The card's temperatures over the time its passes ran, on the bandwidth
// chart's time axis (pass time, loops in sequence), kept at most a few
// hundred points long however long the run, as the bandwidth series is.

#include <cstdint>
#include <optional>
#include <vector>

namespace quillotron {

// Consecutive readings merged into one point: the hottest of them, which is
// what an operator looks for.
struct TemperaturePoint {
  std::uint64_t milliseconds = 0;  // in pass time, when the first reading was taken
  std::optional<double> gpuC;
  std::optional<double> memoryC;
};

// The higher of two readings, either of which may be unknown.
std::optional<double> Hotter(std::optional<double> a, std::optional<double> b);

class TemperatureSeries {
 public:
  // At most this many points; on reaching it, neighbours merge in pairs.
  static constexpr std::size_t kMostPoints = 400;

  // A reading at `milliseconds` of pass time that told at least one of the
  // two temperatures; one that told neither is no point.
  void Add(std::uint64_t milliseconds, std::optional<double> gpuC, std::optional<double> memoryC);

  const std::vector<TemperaturePoint>& Points() const { return points_; }

 private:
  void Halve();

  std::vector<TemperaturePoint> points_;
  // Readings per point: doubles at each halving, so that every point stands
  // for the same number of readings (the last one filling up).
  std::uint64_t readingsPerPoint_ = 1;
  std::uint64_t readingsInLast_ = 0;
};

}  // namespace quillotron
