#include "cli/device_tally.h"

#include <algorithm>
#include <cstdio>

namespace quillotron {

namespace {

using Json = nlohmann::ordered_json;

std::string OutcomeWord(const DeviceTally& tally) {
  const std::optional<std::string>& outcome = tally.summary.outcome;
  if (!outcome) return "incomplete";
  if (*outcome == "ok") return "OK";
  if (*outcome == "failed") return "FAILED";
  return *outcome;
}

}  // namespace

void Tally(DeviceTally& tally, const Json& event) { AbsorbEvent(tally.summary, nlohmann::json(event)); }

std::optional<Json> ParsedEvent(const std::string& line) {
  Json event = Json::parse(line, nullptr, false);
  if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) return std::nullopt;
  return event;
}

std::optional<Json> TaggedEvent(const std::string& line, const std::string& device) {
  std::optional<Json> parsed = ParsedEvent(line);
  if (!parsed) return std::nullopt;
  Json& event = *parsed;
  Json tagged;
  tagged["event"] = event["event"];
  if (event["event"] == "start" && event.contains("device") && event["device"].is_object()) {
    Json card;
    card["id"] = device;
    for (auto& [key, value] : event["device"].items()) card[key] = value;
    event["device"] = std::move(card);
  } else {
    tagged["device"] = device;
  }
  for (auto& [key, value] : event.items()) {
    if (key != "event") tagged[key] = value;
  }
  return tagged;
}

std::string SummaryTable(const std::vector<DeviceTally>& tallies) {
  std::size_t deviceWidth = 6;
  bool anyPci = false;
  for (const DeviceTally& tally : tallies) {
    deviceWidth = std::max(deviceWidth, tally.device.size());
    anyPci = anyPci || !tally.pciBusId.empty();
  }
  const int width = static_cast<int>(deviceWidth);
  // "0000:65:00.0" is 12 characters.
  auto pci = [&](const std::string& text) {
    char cell[64] = "";
    if (anyPci) std::snprintf(cell, sizeof cell, "%-12s  ", text.empty() ? "-" : text.c_str());
    return std::string(cell);
  };
  char line[256];
  std::snprintf(line, sizeof line, "%-*s  %s%-10s  %14s  %12s  %8s  %10s  %5s\n", width, "Device", pci("PCI").c_str(),
                "Outcome", "Failing passes", "Bad words", "GB/s", "Tested GiB", "Share");
  std::string table = line;
  for (const DeviceTally& tally : tallies) {
    const DeviceSummary& summary = tally.summary;
    char rate[32] = "-";
    if (const auto gigabytes = GigabytesPerSecond(summary)) std::snprintf(rate, sizeof rate, "%.2f", *gigabytes);
    char tested[32] = "-";
    char share[16] = "-";
    if (summary.testedBytes)
      std::snprintf(tested, sizeof tested, "%.2f", static_cast<double>(*summary.testedBytes) / (1ull << 30));
    if (const auto part = TestedShareOf(summary)) std::snprintf(share, sizeof share, "%.0f%%", *part * 100);
    std::snprintf(line, sizeof line, "%-*s  %s%-10s  %14llu  %12llu  %8s  %10s  %5s\n", width,
                  tally.device.c_str(), pci(tally.pciBusId).c_str(), OutcomeWord(tally).c_str(),
                  static_cast<unsigned long long>(summary.faults), static_cast<unsigned long long>(summary.badWords),
                  rate, tested, share);
    table += line;
  }
  return table;
}

}  // namespace quillotron
