#include "cli/device_tally.h"

#include <algorithm>
#include <cstdio>

namespace quillotron {

namespace {

using Json = nlohmann::ordered_json;

std::uint64_t Unsigned(const Json& event, const char* field) {
  auto value = event.find(field);
  return value != event.end() && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

std::string OutcomeWord(const DeviceTally& tally) {
  if (!tally.outcome) return "incomplete";
  if (*tally.outcome == "ok") return "OK";
  if (*tally.outcome == "failed") return "FAILED";
  return *tally.outcome;
}

}  // namespace

void Tally(DeviceTally& tally, const Json& event) {
  const std::string kind = event.value("event", "");
  if (kind == "pass") {
    tally.bytes += Unsigned(event, "bytes");
    tally.milliseconds += Unsigned(event, "milliseconds");
  } else if (kind == "fault") {
    ++tally.failingPasses;
    tally.badWords += Unsigned(event, "badWords");
  } else if (kind == "end") {
    if (event.contains("outcome") && event["outcome"].is_string()) tally.outcome = event["outcome"].get<std::string>();
    if (event.contains("exitStatus") && event["exitStatus"].is_number_integer())
      tally.exitStatus = event["exitStatus"].get<int>();
  }
}

std::optional<Json> TaggedEvent(const std::string& line, const std::string& device) {
  Json event = Json::parse(line, nullptr, false);
  if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) return std::nullopt;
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
  char line[192];
  std::snprintf(line, sizeof line, "%-*s  %s%-10s  %14s  %12s  %8s\n", width, "Device", pci("PCI").c_str(),
                "Outcome", "Failing passes", "Bad words", "GB/s");
  std::string table = line;
  for (const DeviceTally& tally : tallies) {
    char rate[32] = "-";
    if (tally.milliseconds > 0)
      std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(tally.bytes) / tally.milliseconds / 1e6);
    std::snprintf(line, sizeof line, "%-*s  %s%-10s  %14llu  %12llu  %8s\n", width, tally.device.c_str(),
                  pci(tally.pciBusId).c_str(), OutcomeWord(tally).c_str(),
                  static_cast<unsigned long long>(tally.failingPasses), static_cast<unsigned long long>(tally.badWords),
                  rate);
    table += line;
  }
  return table;
}

}  // namespace quillotron
