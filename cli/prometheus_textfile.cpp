#include "cli/prometheus_textfile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "cli/prometheus_series.h"
#include "process/file_replacement.h"
#include "process/whole_write.h"

namespace quillotron {

namespace {

constexpr const char* kOutcomeLabels[] = {"ok", "failed", "stopped", "incomplete"};
constexpr const char* kLastRun = "quillotron_last_run_timestamp_seconds";
constexpr const char* kLastSuccess = "quillotron_last_success_timestamp_seconds";
constexpr const char* kOutcome = "quillotron_outcome";

struct Metric {
  const char* name;
  const char* help;
};

// In the order the file gives them; a former file's series of other names
// are none of ours and go.
constexpr Metric kMetrics[] = {
    {kLastRun, "When the device's last run ended, or its last loop did."},
    {kLastSuccess, "When a run of the device last ended without a fault or error; 0 for never."},
    {kOutcome, "The outcome of the device's last run: 1 for it, 0 for the others."},
    {"quillotron_bad_words", "32-bit words found wrong in the last run, over every failing pass."},
    {"quillotron_failing_passes", "Passes of the last run that found a fault."},
    {"quillotron_tested_bytes", "The device memory the last run claimed and tested."},
    {"quillotron_bandwidth_bytes_per_second", "The last run's bytes read and written over its passes' time."},
    {"quillotron_run_duration_seconds", "How long the last run lasted, or has lasted so far."},
};

// The card's own word, only for a device whose card a source knows: a file
// with no such device has none of these, not even their HELP lines.
constexpr Metric kHealthMetrics[] = {
    {"quillotron_memory_errors_total",
     "Memory errors the card's ECC counted since its driver loaded, as last read, by kind."},
    {"quillotron_temperature_celsius", "The card's temperature as last read, by sensor."},
    {"quillotron_remapped_rows_pending", "1 when a row remap waits for the next GPU reset, as last read."},
    {"quillotron_remapped_rows_failed", "1 when a row remap failed: the card's memory cannot be repaired."},
    {"quillotron_retired_pages_pending", "1 when retired or bad pages wait to be taken out of use, as last read."},
    {"quillotron_bad_pages", "The memory pages the driver lists as bad, as last read."},
};
constexpr const char* kMemoryErrors = "quillotron_memory_errors_total";

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Which device a series belongs to: its card's PCI address when known, as
// two jobs that each see their one GPU as "1:1" still tell their cards
// apart by it; else the number quillotron-cli gives it.
std::string DeviceKey(const std::string& device, const std::string& pciBusId) {
  return pciBusId.empty() ? "device " + device : "pci " + pciBusId;
}

std::string Labels(const MetricLabels& labels) {
  return LabelText(
      {{"device", labels.device}, {"name", labels.name}, {"pci_bus_id", labels.pciBusId}, {"uuid", labels.uuid}});
}

// This run's value of `metric` for one device.
std::string ValueOf(const char* metric, const DeviceMetrics& d, const std::map<std::string, double>& successes) {
  const std::string name = metric;
  if (name == kLastRun) return NumberText(d.lastRun);
  if (name == kLastSuccess) {
    if (d.outcome == "ok") return NumberText(d.lastRun);
    auto kept = successes.find(DeviceKey(d.labels.device, d.labels.pciBusId));
    return kept != successes.end() ? NumberText(kept->second) : std::string("0");
  }
  if (name == "quillotron_bad_words") return std::to_string(d.badWords);
  if (name == "quillotron_failing_passes") return std::to_string(d.failingPasses);
  if (name == "quillotron_tested_bytes") return std::to_string(d.testedBytes);
  if (name == "quillotron_bandwidth_bytes_per_second")
    return NumberText(d.passMilliseconds == 0 ? 0.0 : static_cast<double>(d.passBytes) * 1000 / d.passMilliseconds);
  return NumberText(d.runSeconds);
}

// A health metric's samples for one device, each as the labels that follow
// the device's and its value; none for a reading the card did not give.
std::vector<std::pair<std::string, std::string>> HealthSamples(const std::string& metric, const HealthSummary& health) {
  std::vector<std::pair<std::string, std::string>> samples;
  const auto count = [&](const char* labels, const std::optional<std::uint64_t>& value) {
    if (value) samples.emplace_back(labels, std::to_string(*value));
  };
  const auto flag = [&](const std::optional<bool>& value) {
    if (value) samples.emplace_back("", *value ? "1" : "0");
  };
  const auto celsius = [&](const char* labels, const std::optional<double>& value) {
    if (value) samples.emplace_back(labels, NumberText(*value));
  };
  if (metric == kMemoryErrors) {
    count(",kind=\"corrected\"", health.correctedErrors);
    count(",kind=\"uncorrected\"", health.uncorrectedErrors);
  } else if (metric == "quillotron_temperature_celsius") {
    celsius(",sensor=\"gpu\"", health.temperatureC);
    celsius(",sensor=\"memory\"", health.memoryTemperatureC);
  } else if (metric == "quillotron_remapped_rows_pending") {
    flag(health.remapPending);
  } else if (metric == "quillotron_remapped_rows_failed") {
    flag(health.remapFailed);
  } else if (metric == "quillotron_retired_pages_pending") {
    flag(health.retiredPagesPending);
  } else {
    count("", health.badPages);
  }
  return samples;
}

// The series of a former file by metric, those of `devices` left out, once
// each; and the last successes it gives, by device.
struct FormerFile {
  std::map<std::string, std::vector<std::string>> kept;  // metric: lines
  std::map<std::string, double> successes;
};

FormerFile ReadFormer(const std::vector<DeviceMetrics>& devices, const std::string& previous, double now) {
  std::set<std::string> ours;
  for (const DeviceMetrics& device : devices) ours.insert(DeviceKey(device.labels.device, device.labels.pciBusId));
  std::set<std::string> names;
  for (const Metric& metric : kMetrics) names.insert(metric.name);
  for (const Metric& metric : kHealthMetrics) names.insert(metric.name);

  std::vector<std::pair<std::string, PrometheusSeries>> series;  // device key, series
  std::map<std::string, double> lastRuns;
  FormerFile former;
  std::istringstream lines(previous);
  for (std::string line; std::getline(lines, line);) {
    std::optional<PrometheusSeries> read = ReadSeries(line);
    if (!read || !names.contains(read->metric) || LabelOf(*read, "device").empty()) continue;
    const std::string key = DeviceKey(LabelOf(*read, "device"), LabelOf(*read, "pci_bus_id"));
    if (read->metric == kLastRun) lastRuns.emplace(key, read->value);
    if (read->metric == kLastSuccess) former.successes.emplace(key, read->value);
    if (!ours.contains(key)) series.emplace_back(key, std::move(*read));
  }
  std::set<std::string> seen;
  for (const auto& [key, one] : series) {
    auto ran = lastRuns.find(key);
    if (ran == lastRuns.end() || now - ran->second > kForgetDeviceSeconds) continue;
    const std::string line = one.metric + "{" + LabelText(one.labels) + "} " + NumberText(one.value) + "\n";
    // Prometheus refuses a file that gives a series twice.
    if (seen.insert(one.metric + "{" + LabelText(one.labels) + "}").second) former.kept[one.metric].push_back(line);
  }
  return former;
}

}  // namespace

std::string PrometheusText(const std::vector<DeviceMetrics>& devices, const std::string& previous, double now) {
  const FormerFile former = ReadFormer(devices, previous, now);
  std::string text;
  for (const Metric& metric : kMetrics) {
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n# TYPE " + metric.name + " gauge\n";
    for (const DeviceMetrics& device : devices) {
      if (metric.name == std::string(kOutcome)) {
        for (const char* outcome : kOutcomeLabels)
          text += std::string(kOutcome) + "{" + Labels(device.labels) + ",outcome=\"" + outcome + "\"} " +
                  (device.outcome == outcome ? "1" : "0") + "\n";
      } else {
        text += std::string(metric.name) + "{" + Labels(device.labels) + "} " +
                ValueOf(metric.name, device, former.successes) + "\n";
      }
    }
    if (auto kept = former.kept.find(metric.name); kept != former.kept.end())
      for (const std::string& line : kept->second) text += line;
  }
  for (const Metric& metric : kHealthMetrics) {
    std::string lines;
    for (const DeviceMetrics& device : devices) {
      if (!device.health) continue;
      for (const auto& [labels, value] : HealthSamples(metric.name, *device.health))
        lines += std::string(metric.name) + "{" + Labels(device.labels) + labels + "} " + value + "\n";
    }
    if (auto kept = former.kept.find(metric.name); kept != former.kept.end())
      for (const std::string& line : kept->second) lines += line;
    if (lines.empty()) continue;
    const char* type = metric.name == std::string(kMemoryErrors) ? "counter" : "gauge";
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n# TYPE " + metric.name + " " + type + "\n" +
            lines;
  }
  return text;
}

MetricLabels LabelsOf(const std::string& device, const DeviceInfo& info) {
  return {device, info.name, info.identity.pciBusId, info.identity.uuid};
}

bool ReportMetricsError(const std::string& path, int error) {
  if (error == 0) return false;
  (void)WriteWhole(stderr, "quillotron-cli: writing the metrics to '" + path + "' failed: " + std::strerror(error) + "\n");
  return true;
}

PrometheusTextfile::PrometheusTextfile(std::string path, const std::vector<MetricLabels>& devices)
    : path_(std::move(path)), started_(Now()) {
  for (const MetricLabels& labels : devices) devices_.push_back({.metrics = {.labels = labels}, .summary = {}});
}

PrometheusTextfile::Device* PrometheusTextfile::Find(const std::string& device) {
  for (Device& one : devices_) {
    if (one.metrics.labels.device == device) return &one;
  }
  return nullptr;
}

void PrometheusTextfile::LoopEnded(Device& device) {
  DeviceMetrics& metrics = device.metrics;
  if (metrics.ended) return;
  metrics.outcome = metrics.failingPasses > 0 ? "failed" : "ok";
  metrics.lastRun = Now();
  Write();
}

void PrometheusTextfile::Ended(Device& device, const std::string& outcome) {
  DeviceMetrics& metrics = device.metrics;
  metrics.outcome = outcome;
  if (metrics.ended) return;
  metrics.ended = true;
  metrics.lastRun = Now();
  metrics.runSeconds = metrics.lastRun - started_;
}

void PrometheusTextfile::Ended(const std::string& device, const std::string& outcome) {
  std::lock_guard lock(mutex_);
  if (Device* found = Find(device)) Ended(*found, outcome);
}

void PrometheusTextfile::Event(const std::string& device, const nlohmann::ordered_json& event) {
  std::lock_guard lock(mutex_);
  Device* found = Find(device);
  if (found == nullptr) return;
  DeviceSummary& summary = found->summary;
  if (!AbsorbEvent(summary, nlohmann::json(event))) return;
  DeviceMetrics& metrics = found->metrics;
  metrics.badWords = summary.badWords;
  metrics.failingPasses = summary.faults;
  metrics.testedBytes = summary.testedBytes.value_or(0);
  metrics.passBytes = summary.passBytes;
  metrics.passMilliseconds = summary.passMilliseconds;
  metrics.health = summary.health;
  auto kind = event.find("event");
  if (kind == event.end() || !kind->is_string()) return;
  if (*kind == "loop" && summary.loops > 1) LoopEnded(*found);
  if (*kind == "end" && summary.outcome) Ended(*found, *summary.outcome);
}

int PrometheusTextfile::Finish() {
  std::lock_guard lock(mutex_);
  Write();
  return error_;
}

void PrometheusTextfile::Write() noexcept {
  int error = 0;
  try {
    const double now = Now();
    std::vector<DeviceMetrics> devices;
    for (Device& device : devices_) {
      DeviceMetrics& metrics = device.metrics;
      if (!metrics.ended) {
        metrics.runSeconds = now - started_;
        if (metrics.lastRun == 0) metrics.lastRun = now;
      }
      devices.push_back(metrics);
    }
    // Held from the read to the rename, so that another run's write in
    // between is not lost.
    const FileLock lock(path_);
    error = lock.Error();
    FileText previous;
    if (error == 0) previous = ReadRegularFile(path_, kMostMetricsFileBytes);
    // An absent file, or one that is not a metrics file of ours (too large,
    // not a regular file), has nothing to keep; one that cannot be read
    // may hold other devices' series and is left as it is.
    if (error == 0 && previous.error != ENOENT && previous.error != EFBIG && previous.error != EINVAL)
      error = previous.error;
    if (error == 0) error = ReplaceFile(path_, PrometheusText(devices, previous.text, now));
  } catch (...) {
    // Building the text can fail only for want of memory.
    error = ENOMEM;
  }
  if (error_ == 0) error_ = error;
}

}  // namespace quillotron
