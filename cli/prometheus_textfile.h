#pragma once

// The run's metrics for Prometheus, as a file for node_exporter's textfile
// collector (docs/monitoring.md): one series per device and metric, the file
// replaced whole (written under a temporary name in its folder, then
// renamed) after each loop of a device and at the end, so that the
// collector never reads half of it. Runs on other devices may share the
// file (one job per GPU): each replaces only its own devices' series and
// keeps the others', under a lock that all of them take.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/discovery.h"
#include "events/device_summary.h"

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
  // The card's own word, for a card that a source of health readings knows.
  std::optional<HealthSummary> health{};
};

// The most of a former metrics file that is read: far more than a node's
// devices fill (about 3 KB each). A larger file is none of ours and is
// replaced without keeping anything of it.
inline constexpr std::size_t kMostMetricsFileBytes = 4 << 20;

// A device of another run whose last run is older than this is taken as
// gone from the node (a card replaced or moved), and its series go. By then
// the alert on a card that has not passed for a day has long fired.
inline constexpr double kForgetDeviceSeconds = 30 * 86400.0;

// The file's text at `now` (seconds since 1970): the series of `devices`,
// then those of the other devices that `previous` (the file's former text)
// holds and that ran within kForgetDeviceSeconds. A series belongs to one
// of `devices` when its `pci_bus_id` is the device's, or, for a device
// whose PCI address is unknown, when it has none either and its `device`
// is the same. A device whose outcome is "ok" succeeded at `lastRun`; any
// other keeps the last success that `previous` gives for it, or 0.
std::string PrometheusText(const std::vector<DeviceMetrics>& devices, const std::string& previous, double now);

// "quillotron-cli: writing the metrics to 'PATH' failed: ..." on standard
// error, for an errno that is not 0. Returns whether it told one.
bool ReportMetricsError(const std::string& path, int error);

// The devices of one run and the file they go to. Safe to call from the
// run's worker thread and the main thread alike.
class PrometheusTextfile {
 public:
  PrometheusTextfile(std::string path, const std::vector<MetricLabels>& devices);

  // The device's run ended with `outcome`; the file is written by Finish.
  void Ended(const std::string& device, const std::string& outcome);
  // One of a child's JSON Lines events (docs/json-lines.md), folded into
  // the device's summary: a "loop" after the first ends the one before it,
  // and the file is written. An event that the summary turns down (fields
  // of other types than ours count as absent) changes nothing.
  void Event(const std::string& device, const nlohmann::ordered_json& event);
  // Writes the file once more, for the end of the run; returns 0 or the
  // errno of the first write that failed, in this run.
  int Finish();

 private:
  struct Device {
    DeviceMetrics metrics;
    DeviceSummary summary;
  };

  Device* Find(const std::string& device);
  void LoopEnded(Device& device);
  void Ended(Device& device, const std::string& outcome);
  // Never throws: a write that fails is kept as the run's error.
  void Write() noexcept;

  std::mutex mutex_;
  const std::string path_;
  std::vector<Device> devices_;
  const double started_;
  int error_ = 0;
};

}  // namespace quillotron
