#include "cli/device_tally.h"

#include <algorithm>
#include <cstdio>

#include "cli/json_fields.h"
#include "cli/tested_share.h"

namespace quillotron {

namespace {

using Json = nlohmann::ordered_json;

// The sum of a "chunks" list; none for anything but a list of counts.
std::optional<std::uint64_t> ChunkBytes(const Json& event) {
  auto chunks = event.find("chunks");
  if (chunks == event.end() || !chunks->is_array()) return std::nullopt;
  std::uint64_t sum = 0;
  for (const Json& chunk : *chunks) {
    if (!chunk.is_number_unsigned()) return std::nullopt;
    sum += chunk.get<std::uint64_t>();
  }
  return sum;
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
  if (kind == "start") {
    auto tested = event.find("testedBytes");
    tally.testedBytes = tested != event.end() && tested->is_number_unsigned()
                            ? std::optional(tested->get<std::uint64_t>())
                            : std::nullopt;
    if (auto card = event.find("device"); card != event.end() && card->is_object())
      tally.globalMemory = UnsignedField(*card, "globalMemory");
  } else if (kind == "chunks") {
    // The last list counts: the driver may have taken chunks back.
    tally.testedBytes = ChunkBytes(event);
  } else if (kind == "pass") {
    tally.bytes += UnsignedField(event, "bytes");
    tally.milliseconds += UnsignedField(event, "milliseconds");
  } else if (kind == "fault") {
    ++tally.failingPasses;
    tally.badWords += UnsignedField(event, "badWords");
  } else if (kind == "end") {
    if (event.contains("outcome") && event["outcome"].is_string()) tally.outcome = event["outcome"].get<std::string>();
    if (event.contains("exitStatus") && event["exitStatus"].is_number_integer())
      tally.exitStatus = event["exitStatus"].get<int>();
  }
}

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
    char rate[32] = "-";
    if (tally.milliseconds > 0)
      std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(tally.bytes) / tally.milliseconds / 1e6);
    char tested[32] = "-";
    char share[16] = "-";
    if (tally.testedBytes) {
      std::snprintf(tested, sizeof tested, "%.2f", static_cast<double>(*tally.testedBytes) / (1ull << 30));
      // A count beyond the device's own stops at the whole, as in the
      // fleet report.
      if (tally.globalMemory > 0)
        std::snprintf(share, sizeof share, "%.0f%%",
                      TestedShare(*tally.testedBytes, tally.globalMemory) * 100);
    }
    std::snprintf(line, sizeof line, "%-*s  %s%-10s  %14llu  %12llu  %8s  %10s  %5s\n", width,
                  tally.device.c_str(), pci(tally.pciBusId).c_str(), OutcomeWord(tally).c_str(),
                  static_cast<unsigned long long>(tally.failingPasses), static_cast<unsigned long long>(tally.badWords),
                  rate, tested, share);
    table += line;
  }
  return table;
}

}  // namespace quillotron
