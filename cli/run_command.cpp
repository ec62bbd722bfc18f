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
#include <utility>
#include <vector>

#include "cli/device_lock.h"
#include "cli/error_details.h"
#include "cli/json_lines_writer.h"
#include "cli/output_paths.h"
#include "cli/progress_queue.h"
#include "cli/prometheus_textfile.h"
#include "cli/run_events_fan_out.h"
#include "cli/run_output.h"
#include "cli/supervised_run.h"
#include "cli/terminal_progress.h"
#include "device/card_health_reader.h"
#include "device/device_memory.h"
#include "device/discovery.h"
#include "device/kernel_program_loader.h"
#include "events/end_summary.h"
#include "events/outcomes.h"
#include "process/program_folder.h"
#include "process/stop_signals.h"
#include "process/whole_write.h"
#include "run/progress_reporting.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "runner/execution_log.h"
#include "runner/run_start.h"
#include "runner/test_plans.h"

namespace quillotron {

namespace {

const std::string kForcedByInterrupt = "forced to end at once by a second Ctrl+C";
const std::string kForcedAfterGrace =
    "forced to end: the next pass did not begin within " + std::to_string(kStopGrace.count()) + " s of the stop";

// What the worker posts to. A forced end leaves them to the worker, which
// still runs, for as long as the process lives.
struct WorkerTargets {
  RunEventsFanOut followers;
  std::optional<TerminalProgress> progress;
  ProgressQueue queue;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A --memory-limit given as a share is a share of `globalMemSize`, the
// chosen device's memory as the driver reports it.
RunOptions OptionsOf(const CliRequest& request, std::uint64_t globalMemSize) {
  RunOptions options;
  options.plan = request.plan.value_or(PlanChoice::Standard);
  // A duration alone loops for as long as it lasts.
  options.loops = request.loops.value_or(request.duration ? 0 : 1);
  if (request.duration) options.duration = std::chrono::duration_cast<std::chrono::milliseconds>(*request.duration);
  options.seed = request.seed;
  options.keepGoing = request.keepGoing;
  if (request.hangTimeout) options.hangTimeout = *request.hangTimeout;
  if (request.idleGap) options.idleGap = *request.idleGap;
  if (request.kernelFile) options.kernelFile = *request.kernelFile;
  options.programFolder = ProgramFolder();
  if (request.memoryLimit) options.memoryLimit = MemoryLimitBytes(*request.memoryLimit, globalMemSize);
  if (request.sysfs) options.sysfs = *request.sysfs;
  options.maxCorrected = request.maxCorrected;
  return options;
}

// Logs the run's records as they come until its final one, tells a stop
// once, and ends a run that does not stop in time (or at a second Ctrl+C)
// at once, leaving the worker its targets for as long as the process lives.
RunResult FollowRun(const TestRun& run, std::unique_ptr<WorkerTargets> worker, const RunOutput& output) {
  ProgressQueue& queue = worker->queue;
  std::optional<TerminalProgress>& progress = worker->progress;
  std::optional<std::chrono::steady_clock::time_point> stopSeen;
  // Says once that a stop was asked. The signal's handler tells the worker
  // at once, so a record that the stop brought may come before this loop
  // saw the stop: it is told before any record is logged.
  auto tellStop = [&](StopRequest stop) {
    if (stop == StopRequest::None || stopSeen) return;
    stopSeen = std::chrono::steady_clock::now();
    if (output.terminal != nullptr) output.terminal->Finish();
    (void)WriteWhole(stderr, FirstStopSignal() == SIGINT
                                 ? "quillotron-cli: stopping at the start of the next pass (Ctrl+C again to end at once)\n"
                                 : "quillotron-cli: stopping at the start of the next pass\n");
  };
  for (;;) {
    if (const StopRequest stop = StopAsked(); stop != StopRequest::None) {
      // Starting the run cleared the flag: a stop during start-up asks again.
      stopRequested = true;
      const auto now = std::chrono::steady_clock::now();
      tellStop(stop);
      if (stop == StopRequest::Force || now - *stopSeen >= kStopGrace) {
        if (output.terminal != nullptr) output.terminal->Finish();
        const std::string why = stop == StopRequest::Force ? kForcedByInterrupt : kForcedAfterGrace;
        output.Log("Stopped, " + why + ".\n");
        // The worker goes on posting to them until the process ends.
        (void)worker.release();
        return {OutcomeStopped, kRunStopped, why, true, false, run.Hung()};
      }
    }
    // Woken each second to keep the progress line's clock going.
    std::unique_ptr<ProgressMessage> record = queue.NextWithin(std::chrono::seconds(1));
    if (!record) {
      if (progress) progress->Tick();
      continue;
    }
    tellStop(StopAsked());
    // An error's line brings what the driver said, printed just before the line.
    if (const std::string detail = ErrorDetailText(record->text, record->detail); !detail.empty()) {
      if (output.terminal != nullptr) output.terminal->Finish();
      (void)WriteWhole(stderr, detail);
    }
    if (record->outcome != OutcomeNone && output.terminal != nullptr) output.terminal->Finish();
    output.Log(LogLine(*record) + ClosingText(record->outcome));
    if (record->outcome != OutcomeNone) {
      return {
          record->outcome, RowOfOutcome(record->outcome).exitStatus, UntoldReason(*record), false, false, run.Hung(),
          run.Health()};
    }
  }
}


// Runs the tests on the chosen device in this process, the execution log
// and the events going to `output`.
RunResult RunInThisProcess(const CliRequest& request, const RunOutput& output, const Discovery& discovery,
                           const DeviceChoice& choice) {
  const int p = choice.platform - 1;
  const int d = choice.device - 1;
  const PlatformInfo& platform = discovery.suitable[static_cast<size_t>(p)];
  const DeviceInfo& device = platform.devices[static_cast<size_t>(d)];
  // One device, one run: held until this returns, before anything is told of the device.
  DeviceLock lock;
  if (std::optional<std::string> busy = LockDeviceForRun(discovery.all, platform, device, lock))
    return {OutcomeNone, kRunNoDevice, *busy};

  const RunOptions options = OptionsOf(request, device.globalMemSize);
  const std::time_t now = std::time(nullptr);
  if (output.json != nullptr) {
    output.json->SetDevice(platform, device, now);
    output.json->SetPlan(options.plan);
  }
  output.Log(RunHeader(platform, device, p, d, now));
  output.Log(LogLine(ProgressMessage{true, true, 1, OutcomeNone, "Initializing"}));

  auto worker = std::make_unique<WorkerTargets>();
  if (output.json != nullptr) worker->followers.Add(output.json);
  if (output.terminal != nullptr)
    worker->followers.Add(&worker->progress.emplace(*output.terminal, PlanPasses(PlanOf(options.plan))));

  // A card whose driver tells no PCI address cannot be matched to a source.
  CardHealthOpener openHealth;
  if (!device.identity.pciBusId.empty()) {
    openHealth = [pciBusId = device.identity.pciBusId](const HealthSources& sources, std::string& note) {
      return OpenCardHealth(pciBusId, sources, note);
    };
  }
  const auto run = std::make_shared<TestRun>(options, device.id, &worker->queue, &worker->followers, std::move(openHealth));
  StartTestRun(run);
  return FollowRun(*run, std::move(worker), output);
}

}  // namespace

int RunCommand(const CliRequest& request) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  if (const std::string problem = OutputPathsProblem(request.jsonPath, request.prometheusPath); !problem.empty()) {
    (void)WriteWhole(stderr, "quillotron-cli: " + problem + "\n");
    return kExitUsage;
  }

  // Before the OpenCL discovery, which can take seconds: a stop during
  // start-up is a stop, and a run without a kernel program file to read
  // ends at once. The device's memory is not known yet, nor needed here.
  InstallStopSignals();
  const KernelProgramCheck kernels = CheckKernelProgramFile(OptionsOf(request, 0));
  // A device named that is not there is a usage error before any output
  // file is opened, so that a mistyped id leaves the last run's file alone.
  ChosenDevices chosen;
  if (kernels.code == 0) chosen = ChooseDevices(request);
  if (chosen.refusal.exitStatus == kExitUsage) return kExitUsage;

  std::unique_ptr<std::FILE, FileCloser> file;
  std::FILE* json = nullptr;
  if (request.jsonPath == "-") {
    json = stdout;
  } else if (request.jsonPath) {
    // Not inherited by the children of a run.
    file.reset(std::fopen(request.jsonPath->c_str(), "we"));
    if (!file) {
      std::fprintf(stderr, "quillotron-cli: cannot open '%s' for writing: %s\n", request.jsonPath->c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    json = file.get();
  }

  // The run in this process folds its events for its summary, with --json or without.
  const bool here = request.noSupervisor;
  std::optional<JsonLinesWriter> writer;
  if (json != nullptr || here) writer.emplace(json);
  RunOutput output{json == stdout ? stderr : stdout, writer ? &*writer : nullptr, nullptr};
  std::optional<TerminalLine> terminal;
  if (output.log == stdout && StandardOutputIsTerminal()) output.terminal = &terminal.emplace(stdout);
  if (!chosen.notes.empty()) output.Log(chosen.notes);

  // The child that tests the device writes its own end, or the supervisor
  // one for it; this process only the end of a run that started no child.
  const bool childless = here || chosen.refusal.exitStatus != kRunOk || kernels.code != 0;
  RunResult result = chosen.refusal;
  if (kernels.code != 0) {
    const std::string line = ErrorText(kernels.code, kernels.message);
    output.Log(LogLine(ProgressMessage{true, true, 2, OutcomeNone, line}) + ClosingText(OutcomeError));
    if (writer) writer->ErrorReported(kernels.code, kernels.message, {});
    result = {OutcomeError, kRunIncomplete, {}};
  } else if (result.exitStatus == kRunOk) {
    result = here ? RunInThisProcess(request, output, chosen.discovery, chosen.devices.front())
                  : RunSupervised(request, output, chosen);
  }
  if (terminal) terminal->Finish();
  bool jsonLost = false;
  if (writer) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    if (childless)
      writer->RunEnded({.outcome = result.outcome,
                        .exitStatus = result.exitStatus,
                        .milliseconds = elapsed.count(),
                        .message = result.message,
                        .hung = result.hung,
                        .health = result.health});
    // After the log's last line and one empty line, where a program that
    // reads the log may stop.
    if (here && !request.noSummary && result.outcome != OutcomeNone && kernels.code == 0)
      output.Log("\n" + EndSummaryText(writer->Fold(), DeviceChoiceText(chosen.devices.front())));
    int error = writer->WriteError();
    if (file && std::fclose(file.release()) != 0 && error == 0) error = errno;
    if (error != 0 && request.jsonPath) {
      (void)WriteWhole(stderr, "quillotron-cli: writing the run as JSON Lines to '" + *request.jsonPath +
                                   "' failed: " + std::strerror(error) + "\n");
      jsonLost = true;
    }
  }
  const int status = RecordedExit(result.exitStatus, jsonLost || result.metricsLost);
  // The driver keeps what a hung device holds: releasing it, in the OpenCL
  // objects' owners or the driver's own handlers at exit, may wait forever.
  // A forced end leaves the worker in the middle of its pass, as lost.
  if (result.hung || result.workerLeft) {
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}

}  // namespace quillotron
