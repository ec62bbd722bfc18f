#pragma once

// The card's own word as JSON (docs/json-lines.md, "health"): its readings
// for the `health` event and wherever a device's health is described in
// JSON, and what they came to over a run for the `end` event.

#include <nlohmann/json.hpp>

#include "run/card_health.h"
#include "run/health_outcome.h"

namespace quillotron {

// "nvml" or "amdgpu".
const char* HealthSourceName(HealthSource source);

// "start", "pass" or "end".
const char* HealthWhenName(HealthWhen when);

// Adds "source" and each reading the card told: "errorCorrection", "temperatureC",
// "memoryTemperatureC", "memoryClockMHz", "correctedErrors",
// "uncorrectedErrors", "remappedRows" (its known fields),
// "retiredPagesPending" and "badPages". A temperature that is no finite
// number is left out, as unknown.
void AddCardHealth(nlohmann::ordered_json& object, const CardHealth& health);

// Adds "healthReason" when the card's word failed the run, and "health"
// with the run's changes: "source", "correctedErrors", "uncorrectedErrors",
// "badPagesAdded", "correctedPerHour", "highestTemperatureC" and
// "highestMemoryTemperatureC", each when known.
void AddHealthOutcome(nlohmann::ordered_json& end, const HealthOutcome& outcome);

}  // namespace quillotron
