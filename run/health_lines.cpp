#include "run/health_lines.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace quillotron {

namespace {

// "0 corrected and 0 uncorrectable errors", "5 corrected and 1
// uncorrectable error", or the one of them known.
std::optional<std::string> Errors(std::optional<std::uint64_t> corrected, std::optional<std::uint64_t> uncorrected) {
  if (corrected && uncorrected)
    return std::to_string(*corrected) + " corrected and " +
           Counted(*uncorrected, "uncorrectable error", "uncorrectable errors");
  if (corrected) return Counted(*corrected, "corrected error", "corrected errors");
  if (uncorrected) return Counted(*uncorrected, "uncorrectable error", "uncorrectable errors");
  return std::nullopt;
}

// Whole degrees as such; amdgpu's millidegrees to a tenth.
std::string Degrees(double celsius) {
  if (!std::isfinite(celsius)) return "unknown";
  char text[32];
  if (celsius == std::round(celsius) && std::fabs(celsius) < 1e6)
    std::snprintf(text, sizeof text, "%.0f C", celsius);
  else
    std::snprintf(text, sizeof text, "%.1f C", celsius);
  return text;
}

std::string Line(const std::string& head, const std::vector<std::string>& parts) {
  return head + (parts.empty() ? "no readings" : Clauses(parts)) + ".";
}

}  // namespace

std::string Clauses(const std::vector<std::string>& clauses) {
  std::string joined;
  for (const std::string& clause : clauses) {
    if (!joined.empty()) joined += "; ";
    joined += clause;
  }
  return joined;
}

std::string Counted(std::uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string HealthSourceName(HealthSource source) { return source == HealthSource::Nvml ? "NVML" : "amdgpu"; }

std::string HealthStartLine(const CardHealth& first) {
  std::vector<std::string> parts;
  if (first.errorCorrection) parts.push_back(*first.errorCorrection ? "ECC on" : "ECC off");
  if (std::optional<std::string> errors = Errors(first.correctedErrors, first.uncorrectedErrors))
    parts.push_back(*errors);
  if (first.remappedRows) {
    const RemappedRows& rows = *first.remappedRows;
    if (rows.failed == true)
      parts.push_back("row remapping failed");
    if (rows.pending == true)
      parts.push_back("rows waiting to be remapped");
    else if (rows.pending == false)
      parts.push_back("no rows waiting to be remapped");
  }
  if (first.retiredPagesPending)
    parts.push_back(*first.retiredPagesPending ? "pages waiting to be retired" : "no pages waiting to be retired");
  if (first.badPages) parts.push_back(Counted(*first.badPages, "bad page", "bad pages"));
  return Line("Card health from " + HealthSourceName(first.source) + ": ", parts);
}

std::string HealthEndLine(const HealthOutcome& outcome) {
  std::vector<std::string> parts;
  if (std::optional<std::string> errors = Errors(outcome.correctedErrors, outcome.uncorrectedErrors)) {
    std::string counted = *errors + " during the run";
    if (outcome.correctedPerHour && *outcome.correctedPerHour > 0) {
      char perHour[48];
      std::snprintf(perHour, sizeof perHour, " (%.1f corrected per hour)", *outcome.correctedPerHour);
      counted += perHour;
    }
    parts.push_back(counted);
  }
  if (outcome.badPagesAdded) parts.push_back(Counted(*outcome.badPagesAdded, "bad page", "bad pages") + " added");
  if (outcome.highestTemperatureC)
    parts.push_back("highest temperature " + Degrees(*outcome.highestTemperatureC));
  if (outcome.highestMemoryTemperatureC)
    parts.push_back("highest memory temperature " + Degrees(*outcome.highestMemoryTemperatureC));
  return Line("Card health at the end: ", parts);
}

std::string HealthFailureLine(const std::string& reason) { return "Card health fails the run: " + reason + "."; }

std::string HealthStateLine(const std::string& reason) {
  return "The card fails this run whatever the tests find: " + reason + ".";
}

}  // namespace quillotron
