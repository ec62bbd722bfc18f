#include "report/report_svg.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "report/report_markup.h"

namespace quillotron {

namespace {

// The width of a chart's plot, in CSS pixels, and of its labels beside it.
constexpr double kPlotWidth = 640;
constexpr double kLabelWidth = 56;

std::string Number(double value) { return FormatFixed(value, 1); }

std::string Count(std::uint64_t value) { return std::to_string(value); }

// "12", "45k", "3.2M": a count short enough for an axis.
std::string ShortCount(std::uint64_t value) {
  if (value >= 1000000000) return FormatFixed(static_cast<double>(value) / 1e9, 1) + "G";
  if (value >= 1000000) return FormatFixed(static_cast<double>(value) / 1e6, 1) + "M";
  if (value >= 10000) return FormatFixed(static_cast<double>(value) / 1e3, 0) + "k";
  return Count(value);
}

std::string Rect(const std::string& attributes, double x, double y, double width, double height) {
  return "<rect " + attributes + " x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) +
         "\" height=\"" + Number(height) + "\"";
}

std::string Label(double x, double y, const std::string& anchor, const std::string& text) {
  return "<text class=\"label\" x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\">" +
         EscapeMarkup(text) + "</text>";
}

std::string Open(double width, double height, const std::string& className, const std::string& title) {
  return "<svg class=\"" + className + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) +
         "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
         "\" role=\"img\"><title>" + EscapeMarkup(title) + "</title>";
}

}  // namespace

int ShadeOf(std::uint64_t badWords) {
  int shade = 0;
  for (std::uint64_t step = 1; badWords >= step && shade < kShades; step *= 10) ++shade;
  return shade;
}

std::string MemoryMapSvg(const DeviceSummary& report) {
  const auto& chunks = report.chunks;
  if (chunks.empty()) return {};
  const auto regions = RegionBadWords(report);
  std::uint64_t widestRegion = 1;
  for (const std::uint64_t chunk : chunks) widestRegion = std::max(widestRegion, RegionBytes(chunk));
  const double pixelsPerByte = kPlotWidth / (static_cast<double>(widestRegion) * kRegionsPerChunk);
  const double rowHeight = std::clamp(std::floor(480.0 / static_cast<double>(chunks.size())), 2.0, 14.0);
  const double gap = rowHeight >= 6 ? 2 : 0;
  const auto labelEvery = static_cast<std::size_t>(std::ceil(12.0 / rowHeight));

  std::string svg = Open(kLabelWidth + kPlotWidth + 4, static_cast<double>(chunks.size()) * rowHeight + 2, "memory-map",
                         "The tested memory, one row per chunk, shaded by bad words");
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    const double y = static_cast<double>(c) * rowHeight;
    svg += Rect("class=\"chunk\"", kLabelWidth, y, std::max(1.0, static_cast<double>(chunks[c]) * pixelsPerByte),
                rowHeight - gap) +
           "><title>chunk " + Count(c) + ": " + FormatBytes(chunks[c]) + "</title></rect>";
    if (c % labelEvery == 0) svg += Label(kLabelWidth - 6, y + rowHeight - gap / 2 - 1, "end", Count(c));
    const std::uint64_t regionBytes = RegionBytes(chunks[c]);
    for (std::uint64_t r = 0; r < kRegionsPerChunk; ++r) {
      const std::uint64_t badWords = regions[c][r];
      if (badWords == 0) continue;
      const std::uint64_t from = r * regionBytes;
      const std::uint64_t to = RegionEnd(chunks[c], r);
      svg += Rect("class=\"region lit shade" + std::to_string(ShadeOf(badWords)) + "\" data-chunk=\"" + Count(c) +
                      "\" data-region=\"" + Count(r) + "\" data-bad-words=\"" + Count(badWords) + "\"",
                  kLabelWidth + static_cast<double>(from) * pixelsPerByte, y,
                  std::max(2.0, static_cast<double>(to - from) * pixelsPerByte), rowHeight - gap) +
             "><title>chunk " + Count(c) + ", region " + Count(r) + " (bytes " + FormatHex(from) + " to " +
             FormatHex(to - 1) + " of the chunk): " + Count(badWords) + " bad word" + (badWords == 1 ? "" : "s") +
             "</title></rect>";
    }
  }
  return svg + "</svg>";
}

std::string BitBarsSvg(const std::array<std::uint64_t, 32>& bitCounts) {
  constexpr double kBar = 18, kBarsHeight = 100, kTop = 4;
  const std::uint64_t most = *std::max_element(bitCounts.begin(), bitCounts.end());
  std::string svg = Open(kLabelWidth + 32 * kBar + 4, kTop + kBarsHeight + 34, "bit-bars",
                         "Words that had each bit wrong, bit 31 left to bit 0 right, on a log scale");
  for (int bit = 31; bit >= 0; --bit) {
    const std::uint64_t count = bitCounts[bit];
    const double x = kLabelWidth + (31 - bit) * kBar;
    const double height = count == 0 ? 1
                                     : 6 + (kBarsHeight - 6) * std::log10(1.0 + static_cast<double>(count)) /
                                               std::log10(1.0 + static_cast<double>(most));
    svg += Rect(std::string("class=\"bit") + (count == 0 ? "" : " wrong") + "\" data-bit=\"" + std::to_string(bit) +
                    "\" data-words=\"" + Count(count) + "\"",
                x + 2, kTop + kBarsHeight - height, kBar - 4, height) +
           "><title>bit " + std::to_string(bit) + ": " + Count(count) + " word" + (count == 1 ? "" : "s") +
           "</title></rect>";
    svg += Label(x + kBar / 2, kTop + kBarsHeight + 14, "middle", std::to_string(bit));
  }
  // Byte boundaries, so that a bit reads as a byte's and a data line's.
  for (int byte = 1; byte < 4; ++byte) {
    const double x = kLabelWidth + byte * 8 * kBar;
    svg += "<line class=\"byte-edge\" x1=\"" + Number(x) + "\" y1=\"" + Number(kTop) + "\" x2=\"" + Number(x) +
           "\" y2=\"" + Number(kTop + kBarsHeight + 18) + "\"/>";
  }
  svg += Label(kLabelWidth - 6, kTop + 10, "end", ShortCount(most));
  svg += Label(kLabelWidth - 6, kTop + kBarsHeight, "end", "0");
  svg += Label(kLabelWidth + 16 * kBar, kTop + kBarsHeight + 30, "middle", "bit of the 32-bit word");
  return svg + "</svg>";
}

std::string BandwidthSvg(const BandwidthSeries& series) {
  const auto& points = series.Points();
  if (points.empty()) return {};
  constexpr double kHeight = 150, kTop = 8;
  double fastest = 0;
  for (const BandwidthPoint& point : points) fastest = std::max(fastest, point.highest);
  if (fastest <= 0) fastest = 1;
  const double total = static_cast<double>(std::max<std::uint64_t>(series.Milliseconds(), 1));
  auto x = [&](double milliseconds) { return kLabelWidth + kPlotWidth * milliseconds / total; };
  auto y = [&](double rate) { return kTop + kHeight * (1 - rate / fastest); };

  std::string svg = Open(kLabelWidth + kPlotWidth + 8, kTop + kHeight + 36, "bandwidth",
                         "GB/s of every pass over the run's pass time, loops in sequence");
  svg += Rect("class=\"plot\"", kLabelWidth, kTop, kPlotWidth, kHeight) + "/>";
  // Loop starts, while there are few enough to tell apart.
  if (series.LoopStarts().size() <= 100) {
    for (const std::uint64_t start : series.LoopStarts()) {
      const double at = x(static_cast<double>(start));
      svg += "<line class=\"loop-start\" x1=\"" + Number(at) + "\" y1=\"" + Number(kTop) + "\" x2=\"" + Number(at) +
             "\" y2=\"" + Number(kTop + kHeight) + "\"/>";
    }
  }
  std::string band, line;
  for (const BandwidthPoint& point : points) {
    const double from = static_cast<double>(point.startMilliseconds);
    const double to = from + static_cast<double>(point.milliseconds);
    band +=
        Number(x(from)) + "," + Number(y(point.highest)) + " " + Number(x(to)) + "," + Number(y(point.highest)) + " ";
    line += Number(x((from + to) / 2)) + "," + Number(y(point.GigabytesPerSecond())) + " ";
  }
  for (auto point = points.rbegin(); point != points.rend(); ++point) {
    const double from = static_cast<double>(point->startMilliseconds);
    const double to = from + static_cast<double>(point->milliseconds);
    band +=
        Number(x(to)) + "," + Number(y(point->lowest)) + " " + Number(x(from)) + "," + Number(y(point->lowest)) + " ";
  }
  svg += "<polygon class=\"rate-band\" points=\"" + band + "\"/>";
  svg += "<polyline class=\"rate\" points=\"" + line + "\"/>";
  svg += Label(kLabelWidth - 6, kTop + 10, "end", FormatFixed(fastest, fastest < 10 ? 2 : 1));
  svg += Label(kLabelWidth - 6, kTop + kHeight, "end", "0");
  svg += Label(kLabelWidth, kTop + kHeight + 14, "start", "0");
  svg += Label(kLabelWidth + kPlotWidth, kTop + kHeight + 14, "end", FormatDuration(series.Milliseconds()));
  svg += Label(kLabelWidth + kPlotWidth / 2, kTop + kHeight + 30, "middle", "GB/s over the time of the passes");
  return svg + "</svg>";
}

std::string TemperatureSvg(const TemperatureSeries& series, std::uint64_t milliseconds) {
  const auto& points = series.Points();
  if (points.empty()) return {};
  constexpr double kHeight = 100, kTop = 8;
  double lowest = kHighestTemperatureC, highest = kLowestTemperatureC;
  for (const TemperaturePoint& point : points) {
    for (const auto& celsius : {point.gpuC, point.memoryC}) {
      if (!celsius) continue;
      lowest = std::min(lowest, *celsius);
      highest = std::max(highest, *celsius);
    }
  }
  // Whole tens around the readings, at least ten degrees apart, so that a
  // card that holds its temperature draws a flat line, not noise.
  const double bottom = std::floor(lowest / 10) * 10;
  const double top = std::max(std::ceil(highest / 10) * 10, bottom + 10);
  const double total = static_cast<double>(std::max<std::uint64_t>(milliseconds, 1));
  auto x = [&](std::uint64_t at) { return kLabelWidth + kPlotWidth * std::min(static_cast<double>(at), total) / total; };
  auto y = [&](double celsius) { return kTop + kHeight * (top - celsius) / (top - bottom); };

  std::string svg = Open(kLabelWidth + kPlotWidth + 8, kTop + kHeight + 36, "temperature",
                         "The card's temperatures in °C over the run's pass time, as the bandwidth chart's");
  svg += Rect("class=\"plot\"", kLabelWidth, kTop, kPlotWidth, kHeight) + "/>";
  std::string gpu, memory;
  for (const TemperaturePoint& point : points) {
    if (point.gpuC) gpu += Number(x(point.milliseconds)) + "," + Number(y(*point.gpuC)) + " ";
    if (point.memoryC) memory += Number(x(point.milliseconds)) + "," + Number(y(*point.memoryC)) + " ";
  }
  if (!gpu.empty()) svg += "<polyline class=\"temperature-gpu\" points=\"" + gpu + "\"/>";
  if (!memory.empty()) svg += "<polyline class=\"temperature-memory\" points=\"" + memory + "\"/>";
  svg += Label(kLabelWidth - 6, kTop + 10, "end", FormatFixed(top, 0) + " °C");
  svg += Label(kLabelWidth - 6, kTop + kHeight, "end", FormatFixed(bottom, 0) + " °C");
  svg += Label(kLabelWidth, kTop + kHeight + 14, "start", "0");
  svg += Label(kLabelWidth + kPlotWidth, kTop + kHeight + 14, "end", FormatDuration(milliseconds));
  std::string legend = !gpu.empty() && !memory.empty() ? "GPU (solid) and memory (dashed)"
                       : !gpu.empty()                  ? "GPU"
                                                       : "memory";
  svg += Label(kLabelWidth + kPlotWidth / 2, kTop + kHeight + 30, "middle",
               "°C of the " + legend + " sensor" + (!gpu.empty() && !memory.empty() ? "s" : "") +
                   " over the time of the passes");
  return svg + "</svg>";
}

}  // namespace quillotron
