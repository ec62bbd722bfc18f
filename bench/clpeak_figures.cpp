/*
 * Runs clpeak and turns its text into bandwidth figures. Output is parsed only after exit status
 * 0, line by line, with a helper splitting each candidate line into width and number. Failure at
 * either stage gives an empty optional.
 */
#include "bench/clpeak_figures.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "testing/subprocess.h"

namespace quillotron::bench {

namespace {

// A line "  float4  : 8.35" as the width and the figure.
std::optional<std::pair<std::string, double>> Figure(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  const std::size_t colon = line.find(':');
  if (start == std::string::npos || colon == std::string::npos || line.compare(start, 5, "float") != 0)
    return std::nullopt;
  const std::string width = line.substr(start, line.find_first_of(" :", start) - start);
  const char* text = line.c_str() + colon + 1;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod leaves end at text when no number follows the colon.
  if (end == text) return std::nullopt;
  return std::pair{width, value};
}

}  // namespace

std::optional<ClpeakFigures> ParseClpeak(const std::string& output) {
  std::istringstream lines(output);
  bool inBlock = false;
  ClpeakFigures figures;
  bool anyFigure = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Global memory bandwidth (GBPS)") != std::string::npos) {
      inBlock = true;
      continue;
    }
    if (!inBlock) continue;
    const auto figure = Figure(line);
    if (!figure) {
      // Other lines before the first figure are skipped; after one, they end the block, so float
      // lines of later sections cannot reach best.
      if (anyFigure) break;
      continue;
    }
    anyFigure = true;
    if (figure->first == "float4") figures.float4 = figure->second;
    // Strictly greater, so on a tie the earlier width stays.
    if (figure->second > figures.best) {
      figures.best = figure->second;
      figures.bestWidth = figure->first;
    }
  }
  // float4 is still 0 if its line never came, so a block with other widths alone counts as unread.
  if (figures.float4 <= 0) return std::nullopt;
  return figures;
}

std::optional<ClpeakFigures> MeasureWithClpeak(const std::string& clpeak, unsigned platform, unsigned device) {
  auto result = testing_support::RunProgram(
      {clpeak, "-p", std::to_string(platform), "-d", std::to_string(device), "--global-bandwidth"}, {}, ".");
  if (result.status != 0) return std::nullopt;
  return ParseClpeak(result.output);
}

}  // namespace quillotron::bench
