#pragma once

// The run's metrics for Prometheus, as a file for node_exporter's textfile
// collector (docs/monitoring.md): one series per device and metric, the file
// replaced whole (written under a temporary name in its folder, then
// renamed) after each loop of a device and at the end, so that the
// collector never reads half of it.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/discovery.h"

namespace quillotron {

// What names a device in its series' labels.
struct MetricLabels {
  std::string device;  // "1:2"
  std::string name;
  std::string pciBusId;  // empty when unknown
  std::string uuid;      // empty when unknown
};

MetricLabels LabelsOf(const std::string& device, const DeviceInfo& info);

// What the file tells of one device's run.
struct DeviceMetrics {
  MetricLabels labels;
  // "ok", "failed", "stopped" or "incomplete": the run's, once it ended;
  // until then, the loops' so far ("incomplete" before the first ends).
  std::string outcome = "incomplete";
  double lastRun = 0;  // seconds since 1970
  std::uint64_t badWords = 0;
  std::uint64_t failingPasses = 0;
  std::uint64_t testedBytes = 0;      // the memory claimed for the tests
  std::uint64_t passBytes = 0;        // read and written by every pass that ended
  std::uint64_t passMilliseconds = 0;
  double runSeconds = 0;
  bool ended = false;  // the times above are final
};

// The file's text. A device whose outcome is "ok" succeeded at `lastRun`;
// any other keeps the last success that `previous` (the file's former text)
// gives for the same labels, or 0 when it gives none.
std::string PrometheusText(const std::vector<DeviceMetrics>& devices, const std::string& previous);

// Writes `text` to a temporary file beside `path` and renames it onto
// `path`. Returns 0 or the errno of the step that failed; the temporary file
// never stays behind.
int ReplaceFile(const std::string& path, const std::string& text);

// Whether a file can be made in `path`'s folder: 0, or the errno that
// making one there gave. Nothing is left behind.
int ProbeFolder(const std::string& path);

// "quillotron-cli: writing the metrics to 'PATH' failed: ..." on standard
// error, for an errno that is not 0.
void ReportMetricsError(const std::string& path, int error);

// The devices of one run and the file they go to. Safe to call from the
// run's worker thread and the main thread alike.
class PrometheusTextfile {
 public:
  PrometheusTextfile(std::string path, const std::vector<MetricLabels>& devices);

  void Chunks(const std::string& device, const std::vector<std::uint64_t>& chunkBytes);
  void PassEnded(const std::string& device, std::uint64_t bytes, std::uint64_t milliseconds);
  void FaultFound(const std::string& device, std::uint64_t badWords);
  // A loop of the device ended: the file is written.
  void LoopEnded(const std::string& device);
  // The device's run ended with `outcome`; the file is written by Finish.
  void Ended(const std::string& device, const std::string& outcome);
  // One of a child's JSON Lines events (docs/json-lines.md), in a run on
  // many devices: a "loop" after the first ends the one before it.
  void Event(const std::string& device, const nlohmann::ordered_json& event);
  // Writes the file once more, for the end of the run; returns 0 or the
  // errno of the first write that failed, in this run.
  int Finish();

 private:
  DeviceMetrics* Find(const std::string& device);
  void Write();

  std::mutex mutex_;
  const std::string path_;
  std::vector<DeviceMetrics> devices_;
  const double started_;
  int error_ = 0;
};

}  // namespace quillotron
