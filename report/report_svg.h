#pragma once

// The report's charts as inline SVG, styled by the page's CSS classes.

#include <array>
#include <cstdint>
#include <string>

#include "events/device_summary.h"

namespace quillotron {

// How dark a region with `badWords` is drawn: 0 clean, then one step per
// power of ten, 1 for a single word up to kShades for a million and more.
inline constexpr int kShades = 7;
int ShadeOf(std::uint64_t badWords);

// The tested memory, one row per chunk of the last chunk list, each of its
// 64 regions shaded by its bad words (`class="region lit shadeN"`, with
// `data-chunk` and `data-region`); clean memory plain. Empty without chunks.
std::string MemoryMapSvg(const DeviceSummary& report);

// 32 bars, bit 31 left to bit 0 right, as high as the words that had the
// bit wrong on a log scale (`class="bit"`, `data-bit`).
std::string BitBarsSvg(const std::array<std::uint64_t, 32>& bitCounts);

// The GB/s of the passes over pass time, loops in sequence: the mean line
// in the band from the slowest to the fastest pass of each point. Empty
// without passes.
std::string BandwidthSvg(const BandwidthSeries& series);

// The card's temperatures over the same pass time as the bandwidth chart
// (`milliseconds` long, so that the two line up): a line for the GPU's
// sensor and one for the memory's, each where the card told it. Empty
// without any reading.
std::string TemperatureSvg(const TemperatureSeries& series, std::uint64_t milliseconds);

}  // namespace quillotron
