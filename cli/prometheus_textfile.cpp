#include "cli/prometheus_textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "cli/json_fields.h"
#include "cli/whole_write.h"

namespace quillotron {

namespace {

constexpr const char* kOutcomes[] = {"ok", "failed", "stopped", "incomplete"};
constexpr const char* kLastSuccess = "quillotron_last_success_timestamp_seconds";

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A label's value as the text format quotes it.
std::string Escaped(const std::string& value) {
  std::string text;
  for (char c : value) {
    if (c == '\\') text += "\\\\";
    else if (c == '"') text += "\\\"";
    else if (c == '\n') text += "\\n";
    else text += c;
  }
  return text;
}

std::string Labels(const MetricLabels& labels) {
  return "device=\"" + Escaped(labels.device) + "\",name=\"" + Escaped(labels.name) + "\",pci_bus_id=\"" +
         Escaped(labels.pciBusId) + "\",uuid=\"" + Escaped(labels.uuid) + "\"";
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The last successes that a file of ours holds, by their labels' text.
std::map<std::string, std::string> LastSuccesses(const std::string& previous) {
  std::map<std::string, std::string> found;
  std::istringstream lines(previous);
  const std::string prefix = std::string(kLastSuccess) + "{";
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.rfind("} ");
    if (!line.starts_with(prefix) || close == std::string::npos) continue;
    found[line.substr(prefix.size(), close - prefix.size())] = line.substr(close + 2);
  }
  return found;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Beside the file, hidden and not ending in .prom, so that the collector
// never reads it half written.
std::string TemporaryName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + "." + std::to_string(getpid()) + ".tmp";
}

}  // namespace

std::string PrometheusText(const std::vector<DeviceMetrics>& devices, const std::string& previous) {
  const std::map<std::string, std::string> successes = LastSuccesses(previous);
  std::string text;
  auto metric = [&](const char* name, const char* help, auto value) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    for (const DeviceMetrics& device : devices)
      text.append(name).append("{").append(Labels(device.labels)).append("} ").append(value(device)).append("\n");
  };
  metric("quillotron_last_run_timestamp_seconds", "When the device's last run ended, or its last loop did.",
         [](const DeviceMetrics& d) { return Number(d.lastRun); });
  metric(kLastSuccess, "When a run of the device last ended without a fault or error; 0 for never.",
         [&](const DeviceMetrics& d) {
           if (d.outcome == "ok") return Number(d.lastRun);
           auto kept = successes.find(Labels(d.labels));
           return kept != successes.end() ? kept->second : std::string("0");
         });
  text += "# HELP quillotron_outcome The outcome of the device's last run: 1 for it, 0 for the others.\n"
          "# TYPE quillotron_outcome gauge\n";
  for (const DeviceMetrics& device : devices) {
    for (const char* outcome : kOutcomes)
      text += "quillotron_outcome{" + Labels(device.labels) + ",outcome=\"" + outcome + "\"} " +
              (device.outcome == outcome ? "1" : "0") + "\n";
  }
  metric("quillotron_bad_words", "32-bit words found wrong in the last run, over every failing pass.",
         [](const DeviceMetrics& d) { return std::to_string(d.badWords); });
  metric("quillotron_failing_passes", "Passes of the last run that found a fault.",
         [](const DeviceMetrics& d) { return std::to_string(d.failingPasses); });
  metric("quillotron_tested_bytes", "The device memory the last run claimed and tested.",
         [](const DeviceMetrics& d) { return std::to_string(d.testedBytes); });
  metric("quillotron_bandwidth_bytes_per_second", "The last run's bytes read and written over its passes' time.",
         [](const DeviceMetrics& d) {
           return Number(d.passMilliseconds == 0 ? 0.0 : static_cast<double>(d.passBytes) * 1000 / d.passMilliseconds);
         });
  metric("quillotron_run_duration_seconds", "How long the last run lasted, or has lasted so far.",
         [](const DeviceMetrics& d) { return Number(d.runSeconds); });
  return text;
}

MetricLabels LabelsOf(const std::string& device, const DeviceInfo& info) {
  return {device, info.name, info.identity.pciBusId, info.identity.uuid};
}

int ProbeFolder(const std::string& path) {
  const std::string temporary = TemporaryName(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  unlink(temporary.c_str());
  return 0;
}

void ReportMetricsError(const std::string& path, int error) {
  if (error != 0)
    (void)WriteWhole(stderr,
                     "quillotron-cli: writing the metrics to '" + path + "' failed: " + std::strerror(error) + "\n");
}

int ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = TemporaryName(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = WriteWhole(fd, text);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

PrometheusTextfile::PrometheusTextfile(std::string path, const std::vector<MetricLabels>& devices)
    : path_(std::move(path)), started_(Now()) {
  for (const MetricLabels& labels : devices) devices_.push_back({.labels = labels});
}

DeviceMetrics* PrometheusTextfile::Find(const std::string& device) {
  for (DeviceMetrics& metrics : devices_) {
    if (metrics.labels.device == device) return &metrics;
  }
  return nullptr;
}

void PrometheusTextfile::Chunks(const std::string& device, const std::vector<std::uint64_t>& chunkBytes) {
  std::lock_guard lock(mutex_);
  if (DeviceMetrics* metrics = Find(device))
    metrics->testedBytes = std::accumulate(chunkBytes.begin(), chunkBytes.end(), std::uint64_t{0});
}

void PrometheusTextfile::PassEnded(const std::string& device, std::uint64_t bytes, std::uint64_t milliseconds) {
  std::lock_guard lock(mutex_);
  if (DeviceMetrics* metrics = Find(device)) {
    metrics->passBytes += bytes;
    metrics->passMilliseconds += milliseconds;
  }
}

void PrometheusTextfile::FaultFound(const std::string& device, std::uint64_t badWords) {
  std::lock_guard lock(mutex_);
  if (DeviceMetrics* metrics = Find(device)) {
    ++metrics->failingPasses;
    metrics->badWords += badWords;
  }
}

void PrometheusTextfile::LoopEnded(const std::string& device) {
  std::lock_guard lock(mutex_);
  DeviceMetrics* metrics = Find(device);
  if (metrics == nullptr) return;
  if (metrics->ended) return;
  metrics->outcome = metrics->failingPasses > 0 ? "failed" : "ok";
  metrics->lastRun = Now();
  Write();
}

void PrometheusTextfile::Ended(const std::string& device, const std::string& outcome) {
  std::lock_guard lock(mutex_);
  DeviceMetrics* metrics = Find(device);
  if (metrics == nullptr) return;
  metrics->outcome = outcome;
  if (metrics->ended) return;
  metrics->ended = true;
  metrics->lastRun = Now();
  metrics->runSeconds = metrics->lastRun - started_;
}

void PrometheusTextfile::Event(const std::string& device, const nlohmann::ordered_json& event) {
  const std::string kind = event.value("event", "");
  auto chunks = [&] {
    std::vector<std::uint64_t> bytes;
    if (event.contains("chunks") && event["chunks"].is_array()) {
      for (const auto& chunk : event["chunks"])
        bytes.push_back(chunk.is_number_unsigned() ? chunk.get<std::uint64_t>() : 0);
    }
    return bytes;
  };
  if (kind == "start" || kind == "chunks") {
    Chunks(device, chunks());
  } else if (kind == "pass") {
    PassEnded(device, UnsignedField(event, "bytes"), UnsignedField(event, "milliseconds"));
  } else if (kind == "fault") {
    FaultFound(device, UnsignedField(event, "badWords"));
  } else if (kind == "loop" && UnsignedField(event, "loop") > 1) {
    LoopEnded(device);
  } else if (kind == "end" && event.contains("outcome") && event["outcome"].is_string()) {
    Ended(device, event["outcome"].get<std::string>());
  }
}

int PrometheusTextfile::Finish() {
  std::lock_guard lock(mutex_);
  Write();
  return error_;
}

void PrometheusTextfile::Write() {
  const double now = Now();
  for (DeviceMetrics& metrics : devices_) {
    if (metrics.ended) continue;
    metrics.runSeconds = now - started_;
    if (metrics.lastRun == 0) metrics.lastRun = now;
  }
  const int error = ReplaceFile(path_, PrometheusText(devices_, ReadAll(path_)));
  if (error_ == 0) error_ = error;
}

}  // namespace quillotron
