#include "bench/clpeak_figures.h"

#include <regex>
#include <sstream>

#include "testing/subprocess.h"

namespace quillotron::bench {

std::optional<ClpeakFigures> ParseClpeak(const std::string& output) {
  static const std::regex figure("\\s*(float\\d*)\\s*:\\s*([0-9.]+)\\s*");
  std::istringstream lines(output);
  bool inBlock = false;
  ClpeakFigures figures;
  bool anyFigure = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Global memory bandwidth (GBPS)") != std::string::npos) {
      inBlock = true;
      continue;
    }
    std::smatch match;
    if (!inBlock) continue;
    if (!std::regex_match(line, match, figure)) {
      if (anyFigure) break;
      continue;
    }
    const double value = std::stod(match[2].str());
    anyFigure = true;
    if (match[1].str() == "float4") figures.float4 = value;
    if (value > figures.best) {
      figures.best = value;
      figures.bestWidth = match[1].str();
    }
  }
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
