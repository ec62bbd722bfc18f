/*
 * Turns the text clpeak prints into bandwidth figures, and can run the program to get that text.
 * Both parsers first cut one titled block out of the output, then read each line as a label, a
 * colon and a number. They differ in strictness: the global memory parser skips lines it cannot
 * read and needs only float4, while the transfer parser gives up on a bad number in a figure it
 * still lacks. The measuring functions run one test and parse its output only if the exit status
 * is 0.
 */
#include "bench/clpeak_figures.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "testing/subprocess.h"

namespace quillotron::bench {

namespace {

// The text after a line's colon as a figure: a finite positive number and
// nothing but blanks after it. clpeak prints "nan" or "inf" for a test timed
// at nothing, which is no figure.
std::optional<double> Rate(const std::string& line, std::size_t colon) {
  const char* text = line.c_str() + colon + 1;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || !std::isfinite(value) || value <= 0) return std::nullopt;
  // Only blanks or a carriage return may follow the number, so "4.11 GBPS" is refused.
  for (; *end != '\0'; ++end) {
    if (*end != ' ' && *end != '\t' && *end != '\r') return std::nullopt;
  }
  return value;
}

// The lines of the block under the line that holds `title`, up to the blank
// line that ends it.
std::vector<std::string> BlockLines(const std::string& output, const char* title) {
  std::istringstream lines(output);
  std::vector<std::string> block;
  bool inBlock = false;
  for (std::string line; std::getline(lines, line);) {
    if (!inBlock) {
      // The title line itself is not part of the block, and only its first occurrence opens one.
      inBlock = line.find(title) != std::string::npos;
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) break;
    block.push_back(line);
  }
  return block;
}

// A line "  float4  : 8.35" as the width and the figure.
std::optional<std::pair<std::string, double>> Figure(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  const std::size_t colon = line.find(':');
  if (start == std::string::npos || colon == std::string::npos || line.compare(start, 5, "float") != 0)
    return std::nullopt;
  // The width ends at the first blank or colon: in "      float4  : 8.35" it runs from index 6 to
  // 12, giving "float4".
  const std::string width = line.substr(start, line.find_first_of(" :", start) - start);
  const auto value = Rate(line, colon);
  if (!value) return std::nullopt;
  return std::pair{width, *value};
}

// A line's label: the text before its colon, without the blanks around it.
std::string Label(const std::string& line, std::size_t colon) {
  const std::size_t start = line.find_first_not_of(" \t");
  // Also covers a line of blanks only, where start is npos.
  if (start >= colon) return {};
  return line.substr(start, line.find_last_not_of(" \t", colon - 1) + 1 - start);
}

}  // namespace

std::optional<ClpeakFigures> ParseClpeak(const std::string& output) {
  ClpeakFigures figures;
  for (const std::string& line : BlockLines(output, "Global memory bandwidth (GBPS)")) {
    const auto figure = Figure(line);
    if (!figure) continue;
    if (figure->first == "float4") figures.float4 = figure->second;
    // Strictly greater, so on a tie the width printed first is kept.
    if (figure->second > figures.best) {
      figures.best = figure->second;
      figures.bestWidth = figure->first;
    }
  }
  // Rate lets only positive figures through, so 0 still means that no float4 line was read.
  if (figures.float4 <= 0) return std::nullopt;
  return figures;
}

std::optional<ClpeakFigures> MeasureWithClpeak(const std::string& clpeak, unsigned platform, unsigned device) {
  auto result = testing_support::RunProgram(
      {clpeak, "-p", std::to_string(platform), "-d", std::to_string(device), "--global-bandwidth"}, {}, ".");
  if (result.status != 0) return std::nullopt;
  return ParseClpeak(result.output);
}

std::optional<ClpeakTransfer> ParseClpeakTransfer(const std::string& output) {
  ClpeakTransfer transfer;
  // The pointers lead into `transfer`, so storing through the table fills the result.
  const std::pair<const char*, double*> figures[] = {
      {"enqueueWriteBuffer", &transfer.write},
      {"enqueueReadBuffer", &transfer.read},
      {"enqueueWriteBuffer non-blocking", &transfer.writeNonBlocking},
      {"enqueueReadBuffer non-blocking", &transfer.readNonBlocking},
  };
  for (const std::string& line : BlockLines(output, "Transfer bandwidth (GBPS)")) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string label = Label(line, colon);
    for (const auto& [name, figure] : figures) {
      // Labels must match whole, since "enqueueWriteBuffer" also begins the non-blocking label.
      // Once a figure is set, later lines with its label are not even parsed.
      if (label != name || *figure > 0) continue;
      const auto rate = Rate(line, colon);
      if (!rate) return std::nullopt;
      *figure = *rate;
    }
  }
  for (const auto& [name, figure] : figures) {
    if (*figure <= 0) return std::nullopt;
  }
  return transfer;
}

std::optional<ClpeakTransfer> MeasureTransferWithClpeak(const std::string& clpeak, unsigned platform,
                                                        unsigned device) {
  auto result = testing_support::RunProgram(
      {clpeak, "-p", std::to_string(platform), "-d", std::to_string(device), "--transfer-bandwidth"}, {}, ".");
  if (result.status != 0) return std::nullopt;
  return ParseClpeakTransfer(result.output);
}

}  // namespace quillotron::bench
