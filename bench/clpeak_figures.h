#pragma once

// The device's own global memory bandwidth as Debian's clpeak measures it,
// the yardstick of the kernel benchmark.

#include <optional>
#include <string>

namespace quillotron::bench {

struct ClpeakFigures {
  double float4 = 0;  // GB/s read with float4 loads
  double best = 0;    // GB/s of the fastest vector width
  std::string bestWidth;
};

// Reads the "Global memory bandwidth (GBPS)" block of clpeak's output.
std::optional<ClpeakFigures> ParseClpeak(const std::string& output);

// Runs the program `clpeak` (a path) with its global bandwidth test only on
// device `device` of platform `platform` (both from 0); nothing when it
// cannot be run or read.
std::optional<ClpeakFigures> MeasureWithClpeak(const std::string& clpeak, unsigned platform, unsigned device);

}  // namespace quillotron::bench
