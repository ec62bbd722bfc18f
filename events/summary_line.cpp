#include "events/summary_line.h"

#include "events/diagnosis.h"

namespace quillotron {

namespace {

using Json = nlohmann::ordered_json;

Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

template <typename T>
Json ValueOrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

Json FirstFault(const DeviceSummary& summary) {
  if (summary.failingPasses.empty()) return nullptr;
  const FailingPass& pass = summary.failingPasses.front();
  return {{"loop", pass.loop},       {"test", pass.test},
          {"pass", pass.pass},       {"name", TextOrNull(pass.name)},
          {"chunk", pass.chunk},     {"chunkOffset", pass.chunkOffset},
          {"testedOffset", pass.testedOffset}, {"expected", pass.expected},
          {"found", pass.found},     {"badWords", pass.badWords}};
}

Json BadSpans(const DeviceSummary& summary) {
  Json spans = Json::array();
  for (const auto& [span, badWords] : summary.badSpans) spans.push_back({span.first, span.second, badWords});
  return spans;
}

Json Health(const HealthSummary& health) {
  return {{"source", TextOrNull(health.source)},
          {"reason", TextOrNull(health.reason)},
          {"readings", health.readings},
          {"temperatureC", ValueOrNull(health.temperatureC)},
          {"memoryTemperatureC", ValueOrNull(health.memoryTemperatureC)},
          {"memoryClockMHz", ValueOrNull(health.memoryClockMHz)},
          {"correctedErrors", ValueOrNull(health.correctedErrors)},
          {"uncorrectedErrors", ValueOrNull(health.uncorrectedErrors)},
          {"remappedRows",
           {{"corrected", ValueOrNull(health.remappedCorrected)},
            {"uncorrected", ValueOrNull(health.remappedUncorrected)},
            {"pending", ValueOrNull(health.remapPending)},
            {"failed", ValueOrNull(health.remapFailed)}}},
          {"retiredPagesPending", ValueOrNull(health.retiredPagesPending)},
          {"badPages", ValueOrNull(health.badPages)},
          {"correctedDuringRun", ValueOrNull(health.correctedDuringRun)},
          {"uncorrectedDuringRun", ValueOrNull(health.uncorrectedDuringRun)},
          {"badPagesAdded", ValueOrNull(health.badPagesAdded)},
          {"correctedPerHour", ValueOrNull(health.correctedPerHour)},
          {"highestTemperatureC", ValueOrNull(health.highestTemperatureC)},
          {"highestMemoryTemperatureC", ValueOrNull(health.highestMemoryTemperatureC)}};
}

}  // namespace

Json SummaryLine(const DeviceSummary& summary) {
  Json line;
  line["schema"] = kSummarySchema;
  line["node"] = summary.node;
  line["device"] = TextOrNull(summary.device);
  line["outcome"] = EndOutcome(summary);
  line["problem"] = TextOrNull(summary.problem);
  line["exitStatus"] = ValueOrNull(summary.exitStatus);
  line["message"] = TextOrNull(summary.message);
  line["hung"] = summary.hung;
  line["error"] = summary.errorCode || !summary.errorMessage.empty()
                      ? Json{{"code", ValueOrNull(summary.errorCode)}, {"message", TextOrNull(summary.errorMessage)}}
                      : Json();
  line["name"] = TextOrNull(summary.name);
  line["boardName"] = TextOrNull(summary.boardName);
  line["pciBusId"] = TextOrNull(summary.pciBusId);
  line["uuid"] = TextOrNull(summary.uuid);
  line["platform"] = TextOrNull(summary.platform);
  line["driver"] = TextOrNull(summary.driver);
  line["globalMemory"] = summary.globalMemory > 0 ? Json(summary.globalMemory) : Json();
  line["errorCorrection"] = summary.errorCorrection;
  line["seed"] = summary.started ? Json(summary.seed) : Json();
  line["time"] = TextOrNull(summary.time);
  line["milliseconds"] = ValueOrNull(summary.milliseconds);
  line["loops"] = summary.loops;
  line["passes"] = summary.passes;
  line["failingPasses"] = summary.faults;
  line["badWords"] = summary.badWords;
  line["distinctAddresses"] = summary.addresses.Count();
  line["addressesCut"] = summary.addresses.AtLeast();
  const auto diagnosis = Diagnose(summary);
  line["diagnosis"] = diagnosis ? Json(DiagnosisName(diagnosis->kind)) : Json();
  line["bitCounts"] = summary.bitCounts;
  line["passBytes"] = summary.passBytes;
  line["passMilliseconds"] = summary.passMilliseconds;
  line["gigabytesPerSecond"] = ValueOrNull(GigabytesPerSecond(summary));
  line["testedBytes"] = ValueOrNull(summary.testedBytes);
  line["testedShare"] = ValueOrNull(TestedShareOf(summary));
  line["chunks"] = summary.chunks;
  line["firstFault"] = FirstFault(summary);
  line["badSpans"] = BadSpans(summary);
  line["spansCut"] = summary.spansCut;
  // Only for a card a source of health readings knows, so that the lines of
  // every other run stay as they were.
  if (summary.health) line["health"] = Health(*summary.health);
  return line;
}

Json CardLine(const CardRecord& record, const std::vector<DeviceSummary>& summaries) {
  Json card;
  card["uuid"] = TextOrNull(record.uuid);
  card["pciBusId"] = TextOrNull(record.pciBusId);
  card["node"] = record.node;
  card["device"] = TextOrNull(record.device);
  card["name"] = TextOrNull(record.name);
  card["runs"] = record.runs.size();
  card["failingRuns"] = record.failingRuns;
  card["hours"] = HoursOf(record);
  card["milliseconds"] = record.milliseconds;
  card["outcomes"] = record.outcomes;
  Json dates = Json::array();
  for (const std::size_t run : record.runs) dates.push_back(TextOrNull(summaries[run].time));
  card["dates"] = std::move(dates);
  card["distinctAddresses"] = record.distinctAddresses;
  card["addressesAtLeast"] = record.addressesAtLeast;
  Json places = Json::array();
  for (const RepeatedPlace& place : record.repeatedPlaces)
    places.push_back({{"chunk", place.chunk}, {"region", place.region}, {"runs", place.runs}});
  card["repeatedPlaces"] = std::move(places);
  Json line;
  line["schema"] = kSummarySchema;
  line["card"] = std::move(card);
  return line;
}

}  // namespace quillotron
