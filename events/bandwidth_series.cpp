#include "events/bandwidth_series.h"

#include <algorithm>

namespace quillotron {

double BandwidthPoint::GigabytesPerSecond() const {
  return bytes / static_cast<double>(std::max<std::uint64_t>(milliseconds, 1)) / 1e6;
}

void BandwidthSeries::Add(std::uint64_t milliseconds, double bytes, std::uint64_t loop) {
  milliseconds = std::max<std::uint64_t>(milliseconds, 1);
  if (loop != lastLoop_) {
    if (lastLoop_ != 0) loopStarts_.push_back(elapsed_);
    lastLoop_ = loop;
  }
  const double rate = bytes / static_cast<double>(milliseconds) / 1e6;
  if (points_.empty() || passesInLast_ == passesPerPoint_) {
    if (points_.size() == kMostPoints) Halve();
    points_.push_back({elapsed_, 0, 0, rate, rate});
    passesInLast_ = 0;
  }
  BandwidthPoint& point = points_.back();
  point.milliseconds += milliseconds;
  point.bytes += bytes;
  point.lowest = std::min(point.lowest, rate);
  point.highest = std::max(point.highest, rate);
  ++passesInLast_;
  elapsed_ += milliseconds;
}

void BandwidthSeries::Halve() {
  std::vector<BandwidthPoint> merged;
  merged.reserve(points_.size() / 2 + 1);
  for (std::size_t i = 0; i < points_.size(); i += 2) {
    BandwidthPoint point = points_[i];
    if (i + 1 < points_.size()) {
      const BandwidthPoint& next = points_[i + 1];
      point.milliseconds += next.milliseconds;
      point.bytes += next.bytes;
      point.lowest = std::min(point.lowest, next.lowest);
      point.highest = std::max(point.highest, next.highest);
    }
    merged.push_back(point);
  }
  points_ = std::move(merged);
  passesPerPoint_ *= 2;
  // Halving happens only when the last point is full and kMostPoints is
  // even, so every merged point is full too.
}

}  // namespace quillotron
