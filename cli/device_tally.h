#pragma once

// What the parent of a run on many devices keeps of each child's JSON Lines:
// enough for the summary table and the combined exit status, and the lines
// themselves, tagged with their device for the parent's own file.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "events/device_summary.h"

namespace quillotron {

struct DeviceTally {
  std::string device;  // "1:3"
  std::string pciBusId;  // empty when the driver does not tell
  // The child's events so far; no outcome while it runs, or when it died
  // without an end.
  DeviceSummary summary;
};

// Folds one event of the device's run into its summary.
void Tally(DeviceTally& tally, const nlohmann::ordered_json& event);

// The child's line as an event; nothing for a line that is not a JSON
// object with an "event".
std::optional<nlohmann::ordered_json> ParsedEvent(const std::string& line);

// The child's line with "device" after "event"; the start event, whose
// "device" describes the card, gets "id" first in that object instead.
// Nothing for a line that is not a JSON object with an "event".
std::optional<nlohmann::ordered_json> TaggedEvent(const std::string& line, const std::string& device);

// The table printed after all children ended: device, its PCI address
// (a column only when a device tells one), outcome, failing passes, bad
// words, GB/s over all the device's passes, the GiB tested and their share
// of the device's global memory.
std::string SummaryTable(const std::vector<DeviceTally>& tallies);

// "Verdict: FAILED: memory fault on 1:2 (PCI 0000:65:00.0); 1 of 2 devices
// OK", the line after the table: the most serious outcome's word, the
// devices of each outcome but OK, most serious first, and the count of
// those that passed, as quillotron-fleet's report words its verdict.
std::string VerdictLine(const std::vector<DeviceTally>& tallies);

}  // namespace quillotron
