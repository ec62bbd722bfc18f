#pragma once

// The device's own global memory bandwidth and its transfer bandwidth
// between host and device as Debian's clpeak measures them, the yardsticks
// of the kernel benchmark.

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

// GB/s of clpeak's transfers of one buffer between a host array and the
// device: blocking, and enqueued without blocking and then waited for with
// clFinish.
struct ClpeakTransfer {
  double write = 0;  // enqueueWriteBuffer: host to device
  double read = 0;   // enqueueReadBuffer: device to host
  double writeNonBlocking = 0;
  double readNonBlocking = 0;
};

// Reads the four enqueue figures of the "Transfer bandwidth (GBPS)" block of
// clpeak's output; nothing unless all four are there, each a finite
// positive number.
std::optional<ClpeakTransfer> ParseClpeakTransfer(const std::string& output);

// Runs `clpeak` with its transfer bandwidth test only, as MeasureWithClpeak
// does with the global one.
std::optional<ClpeakTransfer> MeasureTransferWithClpeak(const std::string& clpeak, unsigned platform,
                                                        unsigned device);

}  // namespace quillotron::bench
