#include "cli/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "cli/json_lines_writer.h"
#include "cli/progress_queue.h"
#include "device/device_memory.h"
#include "device/discovery.h"
#include "run/execution_log.h"
#include "run/run_events.h"
#include "run/run_start.h"
#include "run/run_status.h"

namespace quillotron {

namespace {

std::atomic<int> interrupts{0};

// Async-signal-safe: the first signal asks the run to stop, as the Stop
// button does; the second ends the program at once.
extern "C" void OnInterrupt(int signal) {
  if (interrupts.fetch_add(1) > 0) _exit(128 + signal);
  stopRequested = true;
  static const char kNote[] = "quillotron-cli: stopping at the start of the next pass (again to quit at once)\n";
  (void)!write(STDERR_FILENO, kNote, sizeof kNote - 1);
}

void InstallInterruptHandlers() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// How a run went, for the exit status and the "end" event.
struct RunResult {
  std::int32_t outcome;  // OutcomeNone when no run started
  int exitStatus;
  std::string message;   // why, when no numbered error tells it
};

void Print(std::FILE* log, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), log);
  std::fflush(log);
}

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

int ExitStatus(std::int32_t outcome) {
  switch (outcome) {
    case OutcomeOk: return kRunOk;
    case OutcomeFailed: return kRunFoundFault;
    case OutcomeStopped: return kRunStopped;
    default: return kRunIncomplete;
  }
}

// Chooses the device, runs the tests on it with the execution log going to
// `log`, and tells `writer` (when there is one) of the run's events.
RunResult ChooseAndRun(const CliRequest& request, std::FILE* log, JsonLinesWriter* writer) {
  DeviceTypes types = request.allDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly;
  allPlatforms = DiscoverPlatforms(false);
  suitablePlatforms = DiscoverPlatforms(true, types);
  if (suitablePlatforms.empty()) {
    const std::string problem = "No suitable OpenCL platforms or devices found.";
    std::fprintf(stderr, "quillotron-cli: %s\n", problem.c_str());
    if (pendingError.isSet) std::fprintf(stderr, "quillotron-cli: Error: %s\n", pendingError.text.c_str());
    if (!request.allDevices)
      std::fprintf(stderr, "quillotron-cli: --all-devices also offers devices that are not GPUs.\n");
    return {OutcomeNone, kRunNoDevice, problem};
  }

  int p = request.platform.value_or(1) - 1;
  if (p >= static_cast<int>(suitablePlatforms.size())) {
    std::vector<std::string> names;
    for (const PlatformInfo& platform : suitablePlatforms) names.push_back(platform.version);
    return NoSuchChoice("platform", p + 1, names);
  }
  const PlatformInfo& platform = suitablePlatforms[static_cast<size_t>(p)];
  int d = request.device ? *request.device - 1 : std::max(platform.defaultDeviceIndex, 0);
  if (d >= static_cast<int>(platform.devices.size())) {
    std::vector<std::string> names;
    for (const DeviceInfo& device : platform.devices) names.push_back(device.name);
    return NoSuchChoice("device", d + 1, names);
  }
  const DeviceInfo& device = platform.devices[static_cast<size_t>(d)];

  SetDeviceMemoryLimit(request.memoryLimitMiB.value_or(0) << 20);
  const std::time_t now = std::time(nullptr);
  if (writer != nullptr) writer->SetDevice(platform, device, now);
  Print(log, RunHeader(platform, device, p, d, now));
  Print(log, LogLine(ProgressMessage{true, true, 1, OutcomeNone, "Initializing"}));
  selectedDevice = device.id;

  ProgressQueue queue;
  InstallInterruptHandlers();
  runEvents = writer;
  StartTestRun(&queue);
  for (;;) {
    std::unique_ptr<ProgressMessage> record = queue.Next();
    Print(log, LogLine(*record) + ClosingText(record->outcome));
    if (record->outcome != OutcomeNone) {
      // The worker tells no event after its final record.
      runEvents = nullptr;
      // A final record that is logged itself tells why a run ended without
      // a numbered error ("Not enough memory!").
      const bool untold = record->outcome == OutcomeError && record->toLog;
      return {record->outcome, ExitStatus(record->outcome), untold ? record->text : std::string()};
    }
  }
}

}  // namespace

int RunCommand(const CliRequest& request) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  std::unique_ptr<std::FILE, FileCloser> file;
  std::FILE* json = nullptr;
  if (request.jsonPath == "-") {
    json = stdout;
  } else if (request.jsonPath) {
    file.reset(std::fopen(request.jsonPath->c_str(), "w"));
    if (!file) {
      std::fprintf(stderr, "quillotron-cli: cannot open '%s' for writing: %s\n", request.jsonPath->c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    json = file.get();
  }

  std::optional<JsonLinesWriter> writer;
  if (json != nullptr) writer.emplace(json);
  const RunResult result = ChooseAndRun(request, json == stdout ? stderr : stdout, writer ? &*writer : nullptr);
  if (writer) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    writer->RunEnded({result.outcome, result.exitStatus, elapsed.count(), result.message});
    int error = writer->WriteError();
    if (file && std::fclose(file.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
      std::fprintf(stderr, "quillotron-cli: writing the run as JSON Lines to '%s' failed: %s\n",
                   request.jsonPath->c_str(), std::strerror(error));
    }
  }
  return result.exitStatus;
}

}  // namespace quillotron
