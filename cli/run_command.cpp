#include "cli/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/device_lock.h"
#include "cli/error_details.h"
#include "cli/json_lines_writer.h"
#include "cli/many_devices_run.h"
#include "cli/progress_queue.h"
#include "cli/prometheus_run_events.h"
#include "cli/prometheus_textfile.h"
#include "cli/run_events_fan_out.h"
#include "cli/run_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal_progress.h"
#include "cli/whole_write.h"
#include "device/device_memory.h"
#include "device/discovery.h"
#include "device/preferred_device.h"
#include "run/execution_log.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "run/run_start.h"
#include "run/run_status.h"
#include "run/test_plans.h"

namespace quillotron {

namespace {

const std::string kForcedByInterrupt = "forced to end at once by a second Ctrl+C";
const std::string kForcedAfterGrace =
    "forced to end: the next pass did not begin within " + std::to_string(kStopGrace.count()) + " s of the stop";

// What the worker posts to. A forced end leaves them to the worker, which
// still runs, for as long as the process lives.
struct WorkerTargets {
  RunEventsFanOut followers;
  ErrorDetails errorDetails;
  std::optional<TerminalProgress> progress;
  ProgressQueue queue;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Choices(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += "  (" + std::to_string(i + 1) + ") " + names[i] + "\n";
  return text;
}

RunResult NoSuchChoice(const std::string& what, int number, const std::vector<std::string>& names) {
  const std::string problem = "there is no " + what + " " + std::to_string(number);
  std::fprintf(stderr, "quillotron-cli: %s; the choices are:\n%s", problem.c_str(), Choices(names).c_str());
  return {OutcomeNone, kRunNoDevice, problem};
}

RunOptions OptionsOf(const CliRequest& request) {
  RunOptions options;
  options.plan = request.plan.value_or(PlanChoice::Standard);
  // A duration alone loops for as long as it lasts.
  options.loops = request.loops.value_or(request.duration ? 0 : 1);
  if (request.duration) options.duration = std::chrono::duration_cast<std::chrono::milliseconds>(*request.duration);
  options.seed = request.seed;
  options.keepGoing = request.keepGoing;
  if (request.hangTimeout) options.hangTimeout = *request.hangTimeout;
  return options;
}

// Chooses the device and runs the tests on it, the execution log and the
// events going to `output`.
RunResult ChooseAndRun(const CliRequest& request, const RunOutput& output) {
  const RunResult noDevice = FindSuitablePlatforms(request.allDevices);
  if (noDevice.exitStatus != kRunOk) return noDevice;

  int p = request.device ? request.platform.value_or(1) - 1
                         : PreferredDevice(suitablePlatforms, request.platform).platform;
  if (p >= static_cast<int>(suitablePlatforms.size())) {
    std::vector<std::string> names;
    for (const PlatformInfo& platform : suitablePlatforms) names.push_back(platform.version);
    return NoSuchChoice("platform", p + 1, names);
  }
  const PlatformInfo& platform = suitablePlatforms[static_cast<size_t>(p)];
  int d = request.device ? *request.device - 1 : PreferredDevice(suitablePlatforms, request.platform).device;
  if (d >= static_cast<int>(platform.devices.size())) {
    std::vector<std::string> names;
    for (const DeviceInfo& device : platform.devices) names.push_back(device.name);
    return NoSuchChoice("device", d + 1, names);
  }
  const DeviceInfo& device = platform.devices[static_cast<size_t>(d)];
  // One device, one run: held until this returns, before anything is told of the device.
  DeviceLock lock;
  if (std::optional<std::string> busy = LockDeviceForRun(platform, device, lock))
    return {OutcomeNone, kRunNoDevice, *busy};

  SetDeviceMemoryLimit(request.memoryLimitMiB.value_or(0) << 20);
  SetRunOptions(OptionsOf(request));
  const std::time_t now = std::time(nullptr);
  if (output.json != nullptr) output.json->SetDevice(platform, device, now);
  output.Log(RunHeader(platform, device, p, d, now));
  output.Log(LogLine(ProgressMessage{true, true, 1, OutcomeNone, "Initializing"}));
  selectedDevice = device.id;

  auto worker = std::make_unique<WorkerTargets>();
  RunEventsFanOut& followers = worker->followers;
  ErrorDetails& errorDetails = worker->errorDetails;
  std::optional<TerminalProgress>& progress = worker->progress;
  ProgressQueue& queue = worker->queue;
  followers.Add(&errorDetails);
  if (output.json != nullptr) followers.Add(output.json);
  if (output.terminal != nullptr)
    followers.Add(&progress.emplace(*output.terminal, PlanPasses(PlanOf(CurrentRunOptions().plan))));
  const std::string name = std::to_string(p + 1) + ":" + std::to_string(d + 1);
  std::optional<PrometheusTextfile> metrics;
  std::optional<PrometheusRunEvents> metricEvents;
  if (request.prometheusPath) {
    metrics.emplace(*request.prometheusPath, std::vector{LabelsOf(name, device)});
    followers.Add(&metricEvents.emplace(*metrics, name));
  }

  runEvents = &followers;
  StartTestRun(&queue);
  std::optional<std::chrono::steady_clock::time_point> stopSeen;
  for (;;) {
    if (const StopRequest stop = StopAsked(); stop != StopRequest::None) {
      // Starting the run cleared the flag: a stop during start-up asks again.
      stopRequested = true;
      const auto now = std::chrono::steady_clock::now();
      if (!stopSeen) {
        stopSeen = now;
        if (output.terminal != nullptr) output.terminal->Finish();
        (void)WriteWhole(stderr, FirstStopSignal() == SIGINT
                                     ? "quillotron-cli: stopping at the start of the next pass (Ctrl+C again to end at once)\n"
                                     : "quillotron-cli: stopping at the start of the next pass\n");
      }
      if (stop == StopRequest::Force || now - *stopSeen >= kStopGrace) {
        if (output.terminal != nullptr) output.terminal->Finish();
        const std::string why = stop == StopRequest::Force ? kForcedByInterrupt : kForcedAfterGrace;
        output.Log("Stopped, " + why + ".\n");
        // The worker goes on posting to them until the process ends.
        (void)worker.release();
        return {OutcomeStopped, kRunStopped, why, true};
      }
    }
    // Woken each second to keep the progress line's clock going.
    std::unique_ptr<ProgressMessage> record = queue.NextWithin(std::chrono::seconds(1));
    if (!record) {
      if (progress) progress->Tick();
      continue;
    }
    // The worker tells an error's detail before it posts the error's line,
    // so the detail is printed just before that line.
    if (const std::string detail = errorDetails.Take(); !detail.empty()) {
      if (output.terminal != nullptr) output.terminal->Finish();
      (void)WriteWhole(stderr, detail);
    }
    if (record->outcome != OutcomeNone && output.terminal != nullptr) output.terminal->Finish();
    output.Log(LogLine(*record) + ClosingText(record->outcome));
    if (record->outcome != OutcomeNone) {
      // The worker tells no event after its final record.
      runEvents = nullptr;
      // A final record that is logged itself tells why a run ended without
      // a numbered error ("Not enough memory!").
      const bool untold = record->outcome == OutcomeError && record->toLog;
      if (metrics) {
        metrics->Ended(name, RowOfOutcome(record->outcome).name);
        ReportMetricsError(*request.prometheusPath, metrics->Finish());
      }
      return {record->outcome, RowOfOutcome(record->outcome).exitStatus, untold ? record->text : std::string(), false};
    }
  }
}

}  // namespace

RunResult FindSuitablePlatforms(bool allDevices) {
  DeviceTypes types = allDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly;
  allPlatforms = DiscoverPlatforms(false);
  suitablePlatforms = DiscoverPlatforms(true, types);
  ReclaimStopSignals();
  if (!suitablePlatforms.empty()) return {OutcomeNone, kRunOk, {}};
  const std::string problem = "No suitable OpenCL platforms or devices found.";
  std::fprintf(stderr, "quillotron-cli: %s\n", problem.c_str());
  if (pendingError.isSet) std::fprintf(stderr, "quillotron-cli: Error: %s\n", pendingError.text.c_str());
  if (!allDevices) std::fprintf(stderr, "quillotron-cli: --all-devices also offers devices that are not GPUs.\n");
  return {OutcomeNone, kRunNoDevice, problem};
}

int RunCommand(const CliRequest& request) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  if (request.prometheusPath) {
    if (const int error = ProbeFolder(*request.prometheusPath); error != 0) {
      std::fprintf(stderr, "quillotron-cli: cannot write the metrics to '%s': %s\n", request.prometheusPath->c_str(),
                   std::strerror(error));
      return kExitUsage;
    }
  }

  // Before the OpenCL discovery, which can take seconds: a stop during
  // start-up is a stop.
  InstallStopSignals();
  std::unique_ptr<std::FILE, FileCloser> file;
  std::FILE* json = nullptr;
  if (request.jsonPath == "-") {
    json = stdout;
  } else if (request.jsonPath) {
    // Not inherited by the children of a run on many devices.
    file.reset(std::fopen(request.jsonPath->c_str(), "we"));
    if (!file) {
      std::fprintf(stderr, "quillotron-cli: cannot open '%s' for writing: %s\n", request.jsonPath->c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    json = file.get();
  }

  std::optional<JsonLinesWriter> writer;
  if (json != nullptr) writer.emplace(json);
  RunOutput output{json == stdout ? stderr : stdout, writer ? &*writer : nullptr, nullptr};
  std::optional<TerminalLine> terminal;
  if (output.log == stdout && StandardOutputIsTerminal()) output.terminal = &terminal.emplace(stdout);

  const RunResult result = request.ManyDevices() ? RunOnManyDevices(request, output) : ChooseAndRun(request, output);
  if (terminal) terminal->Finish();
  if (writer) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    // A run on many devices ends each device's events with its child's own
    // end; only one that never started a child has no end yet.
    if (!request.ManyDevices() || result.outcome == OutcomeNone)
      writer->RunEnded({.outcome = result.outcome,
                        .exitStatus = result.exitStatus,
                        .milliseconds = elapsed.count(),
                        .message = result.message,
                        .hung = deviceHung});
    int error = writer->WriteError();
    if (file && std::fclose(file.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
      (void)WriteWhole(stderr, "quillotron-cli: writing the run as JSON Lines to '" + *request.jsonPath +
                                   "' failed: " + std::strerror(error) + "\n");
    }
  }
  // The driver keeps what a hung device holds: releasing it, in the OpenCL
  // objects' owners or the driver's own handlers at exit, may wait forever.
  // A forced end leaves the worker in the middle of its pass, as lost.
  if (deviceHung || result.workerLeft) {
    std::fflush(nullptr);
    _exit(result.exitStatus);
  }
  return result.exitStatus;
}

}  // namespace quillotron
