#include "events/temperature_series.h"

#include <algorithm>

namespace quillotron {

std::optional<double> Hotter(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

void TemperatureSeries::Add(std::uint64_t milliseconds, std::optional<double> gpuC, std::optional<double> memoryC) {
  if (!gpuC && !memoryC) return;
  if (points_.empty() || readingsInLast_ == readingsPerPoint_) {
    if (points_.size() == kMostPoints) Halve();
    points_.push_back({milliseconds, std::nullopt, std::nullopt});
    readingsInLast_ = 0;
  }
  TemperaturePoint& point = points_.back();
  point.gpuC = Hotter(point.gpuC, gpuC);
  point.memoryC = Hotter(point.memoryC, memoryC);
  ++readingsInLast_;
}

void TemperatureSeries::Halve() {
  std::vector<TemperaturePoint> merged;
  merged.reserve(points_.size() / 2 + 1);
  for (std::size_t i = 0; i < points_.size(); i += 2) {
    TemperaturePoint point = points_[i];
    if (i + 1 < points_.size()) {
      point.gpuC = Hotter(point.gpuC, points_[i + 1].gpuC);
      point.memoryC = Hotter(point.memoryC, points_[i + 1].memoryC);
    }
    merged.push_back(point);
  }
  points_ = std::move(merged);
  readingsPerPoint_ *= 2;
}

}  // namespace quillotron
