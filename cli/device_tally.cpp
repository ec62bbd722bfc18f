#include "cli/device_tally.h"

#include <algorithm>
#include <cstdio>

#include "events/outcomes.h"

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

int ExitOf(const DeviceTally& tally) {
  const auto status = tally.summary.exitStatus;
  return status ? static_cast<int>(*status) : kRunIncomplete;
}

// "1:2 (PCI 0000:65:00.0)".
std::string PlaceOf(const DeviceTally& tally) {
  return tally.pciBusId.empty() ? tally.device : tally.device + " (PCI " + tally.pciBusId + ")";
}

std::string Listed(const std::vector<std::string>& places) {
  std::string text;
  for (const std::string& place : places) text += (text.empty() ? "" : ", ") + place;
  return text;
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

std::string VerdictLine(const std::vector<DeviceTally>& tallies) {
  if (tallies.empty()) return "Verdict: INCOMPLETE: no results\n";
  std::vector<int> statuses;
  for (const DeviceTally& tally : tallies) statuses.push_back(ExitOf(tally));
  const int status = MostSeriousExit(statuses);
  const std::size_t healthy = static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), int{kRunOk}));
  const std::string devices = std::to_string(tallies.size()) + (tallies.size() == 1 ? " device" : " devices");
  if (status == kRunOk) return "Verdict: OK: " + devices + " passed\n";
  std::vector<std::string> parts;
  for (const OutcomeRow& row : kOutcomes) {
    if (row.places == nullptr) continue;
    std::vector<std::string> faults, byCard;
    for (const DeviceTally& tally : tallies) {
      if (ExitOf(tally) != row.exitStatus) continue;
      // A card that failed by its own word alone found no memory fault.
      const bool cardAlone = row.exitStatus == kRunFoundFault && tally.summary.faults == 0 && tally.summary.health &&
                             !tally.summary.health->reason.empty();
      (cardAlone ? byCard : faults).push_back(PlaceOf(tally));
    }
    if (!byCard.empty()) parts.push_back("card health failed on " + Listed(byCard));
    if (!faults.empty()) parts.push_back(std::string(row.places) + " " + Listed(faults));
  }
  parts.push_back(std::to_string(healthy) + " of " + devices + " OK");
  std::string text = std::string("Verdict: ") + RowOfExit(status).word + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
  return text + "\n";
}

}  // namespace quillotron
