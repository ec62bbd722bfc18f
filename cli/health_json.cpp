#include "cli/health_json.h"

#include <cmath>
#include <optional>

namespace quillotron {

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
void AddKnown(Json& object, const char* field, const std::optional<T>& value) {
  if (value) object[field] = *value;
}

// NaN and the infinities have no JSON number; a sensor that gave one said
// nothing.
void AddTemperature(Json& object, const char* field, const std::optional<double>& celsius) {
  if (celsius && std::isfinite(*celsius)) object[field] = *celsius;
}

}  // namespace

const char* HealthSourceName(HealthSource source) {
  switch (source) {
    case HealthSource::Nvml: return "nvml";
    case HealthSource::Amdgpu: return "amdgpu";
  }
  return "nvml";
}

const char* HealthWhenName(HealthWhen when) {
  switch (when) {
    case HealthWhen::Start: return "start";
    case HealthWhen::Pass: return "pass";
    case HealthWhen::End: return "end";
  }
  return "pass";
}

void AddCardHealth(Json& object, const CardHealth& health) {
  object["source"] = HealthSourceName(health.source);
  AddKnown(object, "errorCorrection", health.errorCorrection);
  AddTemperature(object, "temperatureC", health.temperatureC);
  AddTemperature(object, "memoryTemperatureC", health.memoryTemperatureC);
  AddKnown(object, "memoryClockMHz", health.memoryClockMHz);
  AddKnown(object, "correctedErrors", health.correctedErrors);
  AddKnown(object, "uncorrectedErrors", health.uncorrectedErrors);
  if (health.remappedRows) {
    Json rows = Json::object();
    AddKnown(rows, "corrected", health.remappedRows->corrected);
    AddKnown(rows, "uncorrected", health.remappedRows->uncorrected);
    AddKnown(rows, "pending", health.remappedRows->pending);
    AddKnown(rows, "failed", health.remappedRows->failed);
    object["remappedRows"] = std::move(rows);
  }
  AddKnown(object, "retiredPagesPending", health.retiredPagesPending);
  AddKnown(object, "badPages", health.badPages);
}

void AddHealthOutcome(Json& end, const HealthOutcome& outcome) {
  if (!outcome.reason.empty()) end["healthReason"] = outcome.reason;
  Json health{{"source", HealthSourceName(outcome.source)}};
  AddKnown(health, "correctedErrors", outcome.correctedErrors);
  AddKnown(health, "uncorrectedErrors", outcome.uncorrectedErrors);
  AddKnown(health, "badPagesAdded", outcome.badPagesAdded);
  if (outcome.correctedPerHour && std::isfinite(*outcome.correctedPerHour))
    health["correctedPerHour"] = std::round(*outcome.correctedPerHour * 1000) / 1000;
  AddTemperature(health, "highestTemperatureC", outcome.highestTemperatureC);
  AddTemperature(health, "highestMemoryTemperatureC", outcome.highestMemoryTemperatureC);
  end["health"] = std::move(health);
}

}  // namespace quillotron
