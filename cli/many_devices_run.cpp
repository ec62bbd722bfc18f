#include "cli/many_devices_run.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/child_arguments.h"
#include "cli/child_process.h"
#include "cli/device_selection.h"
#include "cli/device_tally.h"
#include "cli/json_lines_writer.h"
#include "cli/line_splitter.h"
#include "cli/progress_line.h"
#include "cli/prometheus_textfile.h"
#include "cli/terminal_progress.h"
#include "device/discovery.h"
#include "run/progress_message.h"

namespace quillotron {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> interrupts{0};
std::atomic<int> lastInterrupt{SIGINT};

extern "C" void CountInterrupt(int signal) {
  lastInterrupt = signal;
  interrupts.fetch_add(1);
}

// Without SA_RESTART, so that a signal wakes the poll at once.
void InstallInterruptCounters() {
  struct sigaction action{};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

struct Child {
  DeviceChoice choice;
  std::string name;  // "1:3"
  std::unique_ptr<ChildProcess> process;
  LineSplitter log;
  LineSplitter json;
  DeviceTally tally;
  DeviceProgress progress;
  Clock::time_point started;
};

// The devices to start (device_selection.h). Nothing when the run cannot
// start; `refusal` then says why.
std::optional<std::vector<DeviceChoice>> ChooseDevices(const CliRequest& request, const RunOutput& output,
                                                       RunResult& refusal) {
  refusal = FindSuitablePlatforms(request.allDevices);
  if (refusal.exitStatus != kRunOk) return std::nullopt;
  DeviceSelection selection = SelectDevices(suitablePlatforms, request.everyDevice, request.devices);
  if (!selection.problem.empty()) {
    std::fprintf(stderr, "quillotron-cli: %s; the choices are:\n%s", selection.problem.c_str(),
                 selection.choices.c_str());
    refusal = {OutcomeNone, selection.usage ? kExitUsage : kRunNoDevice, selection.problem};
    return std::nullopt;
  }
  if (!selection.skipped.empty()) output.Log(selection.skipped + "\n");
  return selection.devices;
}

std::vector<MetricLabels> MetricDevices(const std::vector<DeviceChoice>& devices) {
  std::vector<MetricLabels> labels;
  for (const DeviceChoice& choice : devices)
    labels.push_back(LabelsOf(DeviceChoiceText(choice), DeviceOf(suitablePlatforms, choice)));
  return labels;
}

void FollowProgress(DeviceProgress& progress, const nlohmann::ordered_json& event) {
  const std::string kind = event.value("event", "");
  if (kind == "loop") {
    progress.state.loop = event.value("loop", 0u);
    progress.state.loops = event.value("loops", 0u);
    progress.state.passesEnded = 0;
  } else if (kind == "pass") {
    ++progress.state.passesEnded;
  }
}

class ManyDevicesRun {
 public:
  ManyDevicesRun(const CliRequest& request, const RunOutput& output) : request_(request), output_(output) {}

  RunResult Run(const std::vector<DeviceChoice>& devices) {
    InstallInterruptCounters();
    if (request_.prometheusPath) metrics_.emplace(*request_.prometheusPath, MetricDevices(devices));
    for (const DeviceChoice& choice : devices) Start(choice);
    while (Follow()) {
    }
    if (output_.terminal != nullptr) output_.terminal->Finish();
    std::vector<int> statuses;
    std::vector<DeviceTally> tallies;
    for (Child& child : children_) {
      statuses.push_back(Reap(child));
      tallies.push_back(child.tally);
    }
    output_.Log(SummaryTable(tallies));
    if (metrics_) {
      for (const DeviceTally& tally : tallies) metrics_->Ended(tally.device, tally.outcome.value_or("incomplete"));
      ReportMetricsError(*request_.prometheusPath, metrics_->Finish());
    }
    const int status = MostSeriousExit(statuses);
    const std::int32_t outcome = status == kRunOk          ? OutcomeOk
                                 : status == kRunFoundFault ? OutcomeFailed
                                 : status == kRunStopped    ? OutcomeStopped
                                                            : OutcomeError;
    return {outcome, status, {}};
  }

 private:
  void Start(const DeviceChoice& choice) {
    Child& child = children_.emplace_back();
    child.choice = choice;
    child.name = DeviceChoiceText(choice);
    child.tally.device = child.name;
    child.tally.pciBusId = DeviceOf(suitablePlatforms, choice).identity.pciBusId;
    child.progress.device = child.name;
    child.progress.state.passesPerLoop = PlanPassCount();
    child.started = Clock::now();
    child.process = std::make_unique<ChildProcess>("/proc/self/exe", ChildArguments(request_, choice));
    if (!child.process->Started()) {
      LogLine(child, "quillotron-cli: cannot start the test of this device: " +
                         std::string(std::strerror(child.process->StartError())));
    }
  }

  void LogLine(const Child& child, const std::string& line) { output_.Log("[" + child.name + "] " + line + "\n"); }

  void JsonLine(Child& child, const std::string& line) {
    std::optional<nlohmann::ordered_json> event = TaggedEvent(line, child.name);
    if (!event) {
      // Not an event: something else wrote there; it still reaches the log.
      LogLine(child, line);
      return;
    }
    Tally(child.tally, *event);
    if (metrics_) metrics_->Event(child.name, *event);
    FollowProgress(child.progress, *event);
    if (output_.json != nullptr) output_.json->WriteEvent(*event);
  }

  // Reads what is there, waiting at most a second: false once every child's
  // pipes have ended.
  bool Follow() {
    ForwardInterrupts();
    std::vector<pollfd> fds;
    std::vector<std::pair<Child*, bool>> owners;  // the child, and whether it is the JSON pipe
    for (Child& child : children_) {
      if (!child.process->Started()) continue;
      if (child.process->LogFd() >= 0) {
        fds.push_back({child.process->LogFd(), POLLIN, 0});
        owners.emplace_back(&child, false);
      }
      if (child.process->JsonFd() >= 0) {
        fds.push_back({child.process->JsonFd(), POLLIN, 0});
        owners.emplace_back(&child, true);
      }
    }
    if (fds.empty()) return false;
    if (poll(fds.data(), fds.size(), 1000) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) Read(*owners[i].first, owners[i].second);
      }
    }
    ShowProgress();
    return true;
  }

  void Read(Child& child, bool json) {
    char buffer[65536];
    const int fd = json ? child.process->JsonFd() : child.process->LogFd();
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    LineSplitter& splitter = json ? child.json : child.log;
    std::vector<std::string> lines;
    if (n > 0) {
      lines = splitter.Add(buffer, static_cast<size_t>(n));
    } else {
      if (std::optional<std::string> rest = splitter.Rest()) lines.push_back(*rest);
      json ? child.process->CloseJson() : child.process->CloseLog();
    }
    for (const std::string& line : lines) json ? JsonLine(child, line) : LogLine(child, line);
  }

  void ForwardInterrupts() {
    const int count = interrupts.load();
    for (; forwarded_ < count; ++forwarded_) {
      // A third signal is for children that did not end on the second, as
      // a hung driver may not let them.
      const int signal = forwarded_ >= 2 ? SIGKILL : lastInterrupt.load();
      for (Child& child : children_) child.process->Signal(signal);
    }
  }

  void ShowProgress() {
    if (output_.terminal == nullptr) return;
    std::vector<DeviceProgress> devices;
    for (Child& child : children_) {
      child.progress.ended = child.process->LogFd() < 0 && child.process->JsonFd() < 0;
      devices.push_back(child.progress);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began_);
    output_.terminal->Show(ManyDevicesProgressLine(devices, elapsed, output_.terminal->Width()));
  }

  // The child's exit status, with a child that never told its end given
  // one: it counts as an error of its device.
  int Reap(Child& child) {
    int status = kRunIncomplete;
    std::string why;
    if (!child.process->Started()) {
      why = "the test of this device could not be started";
    } else {
      status = child.process->Wait();
      if (child.process->EndingSignal() != 0) {
        why = "the test of this device ended by signal " + std::to_string(child.process->EndingSignal()) + " (" +
              strsignal(child.process->EndingSignal()) + ")";
        status = kRunIncomplete;
      } else if (!child.tally.exitStatus) {
        why = "the test of this device ended with exit status " + std::to_string(status) + " and no result";
        status = kRunIncomplete;
      }
    }
    if (!why.empty()) {
      LogLine(child, why);
      child.tally.outcome = "incomplete";
      child.tally.exitStatus = status;
      if (output_.json != nullptr) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.started);
        output_.json->WriteEvent({{"event", "end"},
                                  {"device", child.name},
                                  {"outcome", "incomplete"},
                                  {"exitStatus", status},
                                  {"failingPasses", child.tally.failingPasses},
                                  {"milliseconds", elapsed.count()},
                                  {"message", why}});
      }
    }
    return status;
  }

  const CliRequest& request_;
  const RunOutput& output_;
  std::vector<Child> children_;
  std::optional<PrometheusTextfile> metrics_;
  int forwarded_ = 0;
  const Clock::time_point began_ = Clock::now();
};

}  // namespace

RunResult RunOnManyDevices(const CliRequest& request, const RunOutput& output) {
  RunResult refusal{};
  std::optional<std::vector<DeviceChoice>> devices = ChooseDevices(request, output, refusal);
  if (!devices) return refusal;
  return ManyDevicesRun(request, output).Run(*devices);
}

}  // namespace quillotron
