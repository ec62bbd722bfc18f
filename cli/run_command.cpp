#include "cli/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "cli/progress_queue.h"
#include "device/device_memory.h"
#include "device/discovery.h"
#include "run/execution_log.h"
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

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string Choices(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += "  (" + std::to_string(i + 1) + ") " + names[i] + "\n";
  return text;
}

int NoSuchChoice(const std::string& what, int number, const std::vector<std::string>& names) {
  std::fprintf(stderr, "quillotron-cli: there is no %s %d; the choices are:\n%s", what.c_str(), number,
               Choices(names).c_str());
  return kRunNoDevice;
}

int ExitStatus(std::int32_t outcome) {
  switch (outcome) {
    case OutcomeOk: return kRunOk;
    case OutcomeFailed: return kRunFoundFault;
    case OutcomeStopped: return kRunStopped;
    default: return kRunIncomplete;
  }
}

}  // namespace

int RunCommand(const CliRequest& request) {
  DeviceTypes types = request.allDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly;
  allPlatforms = DiscoverPlatforms(false);
  suitablePlatforms = DiscoverPlatforms(true, types);
  if (suitablePlatforms.empty()) {
    std::fprintf(stderr, "quillotron-cli: No suitable OpenCL platforms or devices found.\n");
    if (pendingError.isSet) std::fprintf(stderr, "quillotron-cli: Error: %s\n", pendingError.text.c_str());
    if (!request.allDevices)
      std::fprintf(stderr, "quillotron-cli: --all-devices also offers devices that are not GPUs.\n");
    return kRunNoDevice;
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
  Print(RunHeader(platform, device, p, d, std::time(nullptr)));
  Print(LogLine(ProgressMessage{true, true, 1, OutcomeNone, "Initializing"}));
  selectedDevice = device.id;

  ProgressQueue queue;
  InstallInterruptHandlers();
  StartTestRun(&queue);
  for (;;) {
    std::unique_ptr<ProgressMessage> record = queue.Next();
    Print(LogLine(*record) + ClosingText(record->outcome));
    if (record->outcome != OutcomeNone) return ExitStatus(record->outcome);
  }
}

}  // namespace quillotron
