#pragma once

// The bandwidth of a device's passes over the time they ran, loops in
// sequence, kept at most a few hundred points long however long the run:
// a screen shows no more, and a page of 8 hours on 8 cards stays quick to
// draw.

#include <cstdint>
#include <vector>

namespace quillotron {

// Consecutive passes merged into one point of the chart.
struct BandwidthPoint {
  std::uint64_t startMilliseconds = 0;  // the first pass's start, in pass time
  std::uint64_t milliseconds = 0;       // the passes' time together
  double bytes = 0;
  double lowest = 0;   // the slowest pass's GB/s
  double highest = 0;  // the fastest pass's GB/s

  double GigabytesPerSecond() const;
};

class BandwidthSeries {
 public:
  // At most this many points; on reaching it, neighbours merge in pairs.
  static constexpr std::size_t kMostPoints = 400;

  // A pass of `milliseconds` (0 counts as 1, as the JSON Lines count it)
  // that moved `bytes`; in loop `loop`, from 1.
  void Add(std::uint64_t milliseconds, double bytes, std::uint64_t loop);

  const std::vector<BandwidthPoint>& Points() const { return points_; }
  // Where each loop after the first began, in pass time.
  const std::vector<std::uint64_t>& LoopStarts() const { return loopStarts_; }
  std::uint64_t Milliseconds() const { return elapsed_; }

 private:
  void Halve();

  std::vector<BandwidthPoint> points_;
  std::vector<std::uint64_t> loopStarts_;
  std::uint64_t elapsed_ = 0;
  std::uint64_t lastLoop_ = 0;
  // Passes per point: doubles at each halving, so that every point stands
  // for the same number of passes (the last one filling up).
  std::uint64_t passesPerPoint_ = 1;
  std::uint64_t passesInLast_ = 0;
};

}  // namespace quillotron
