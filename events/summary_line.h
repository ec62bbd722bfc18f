#pragma once

// A device's summary as one JSON object, the line `quillotron-cli report
// --json` prints for it (docs/json-lines.md, "The report's summaries").

#include <nlohmann/json.hpp>

#include "events/card_record.h"
#include "events/device_summary.h"

namespace quillotron {

// The summaries' own schema number, apart from the events'.
inline constexpr int kSummarySchema = 1;

// Every field, null where the events told nothing.
nlohmann::ordered_json SummaryLine(const DeviceSummary& summary);

// A card's record across the runs of `summaries` as one JSON object, the
// line report --json prints for each card after the devices' summaries:
// `{"schema": 1, "card": {...}}`.
nlohmann::ordered_json CardLine(const CardRecord& record, const std::vector<DeviceSummary>& summaries);

}  // namespace quillotron
