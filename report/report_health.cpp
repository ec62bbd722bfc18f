#include "report/report_health.h"

#include <optional>

#include "report/report_markup.h"

namespace quillotron {

namespace {

constexpr char kUnknown[] = "unknown";

std::string CountText(const std::optional<std::uint64_t>& count) {
  return count ? std::to_string(*count) : kUnknown;
}

std::string YesNo(const std::optional<bool>& flag) { return flag ? (*flag ? "yes" : "no") : kUnknown; }

std::string Celsius(const std::optional<double>& celsius) {
  return celsius ? FormatFixed(*celsius, 1) + " °C" : kUnknown;
}

// A row of the reading's last value and its change (or highest) during the
// run, escaped values both; none when the card told neither. A yes that
// means the card cannot be trusted is marked.
std::string Row(const char* reading, bool known, const std::string& last, const std::string& during,
                bool bad = false) {
  if (!known) return {};
  return std::string("<tr") + (bad ? " class=\"health-bad\"" : "") + "><th>" + reading + "</th><td class=\"number\">" +
         last + "</td><td class=\"number\">" + during + "</td></tr>";
}

const char* SourceName(const std::string& source) {
  if (source == "nvml") return "NVIDIA's NVML";
  if (source == "amdgpu") return "amdgpu's sysfs files";
  return nullptr;
}

}  // namespace

std::string HealthTable(const HealthSummary& health) {
  const char* named = SourceName(health.source);
  std::string html = "<p>From " + (named != nullptr ? std::string(named) : EscapeMarkup(health.source)) + ", " +
                     std::to_string(health.readings) + " reading" + (health.readings == 1 ? "" : "s") + ".</p>";
  if (!health.reason.empty()) html += "<p class=\"health-reason\">" + EscapeMarkup(health.reason) + "</p>";
  const auto rising = [](const std::optional<std::uint64_t>& count) { return count && *count > 0; };
  std::string rows;
  rows += Row("Corrected errors", health.correctedErrors || health.correctedDuringRun,
              CountText(health.correctedErrors), CountText(health.correctedDuringRun));
  if (health.correctedPerHour)
    rows += Row("Corrected errors per hour", true, "", FormatFixed(*health.correctedPerHour, 1));
  rows += Row("Uncorrectable errors", health.uncorrectedErrors || health.uncorrectedDuringRun,
              CountText(health.uncorrectedErrors), CountText(health.uncorrectedDuringRun),
              rising(health.uncorrectedDuringRun));
  rows += Row("Bad pages", health.badPages || health.badPagesAdded, CountText(health.badPages),
              CountText(health.badPagesAdded), rising(health.badPagesAdded));
  rows += Row("Rows remapped for corrected errors", health.remappedCorrected.has_value(),
              CountText(health.remappedCorrected), "");
  rows += Row("Rows remapped for uncorrectable errors", health.remappedUncorrected.has_value(),
              CountText(health.remappedUncorrected), "");
  rows += Row("Rows waiting to be remapped", health.remapPending.has_value(), YesNo(health.remapPending), "",
              health.remapPending.value_or(false));
  rows += Row("Row remapping failed", health.remapFailed.has_value(), YesNo(health.remapFailed), "",
              health.remapFailed.value_or(false));
  rows += Row("Retired pages pending", health.retiredPagesPending.has_value(), YesNo(health.retiredPagesPending), "",
              health.retiredPagesPending.value_or(false));
  rows += Row("GPU temperature", health.temperatureC || health.highestTemperatureC, Celsius(health.temperatureC),
              Celsius(health.highestTemperatureC));
  rows += Row("Memory temperature", health.memoryTemperatureC || health.highestMemoryTemperatureC,
              Celsius(health.memoryTemperatureC), Celsius(health.highestMemoryTemperatureC));
  rows += Row("Memory clock", health.memoryClockMHz.has_value(),
              health.memoryClockMHz ? std::to_string(*health.memoryClockMHz) + " MHz" : kUnknown, "");
  if (rows.empty()) return html;
  return html +
         "<table class=\"health\"><tr><th></th><th>Last read</th><th>During the run (temperatures: "
         "highest)</th></tr>" +
         rows + "</table>";
}

}  // namespace quillotron
