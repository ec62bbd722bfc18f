#include "cli/supervised_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/child_arguments.h"
#include "cli/device_selection.h"
#include "cli/device_tally.h"
#include "cli/end_figures.h"
#include "cli/json_lines_writer.h"
#include "cli/progress_line.h"
#include "cli/prometheus_textfile.h"
#include "cli/terminal_progress.h"
#include "common/control_characters.h"
#include "device/discovery.h"
#include "device/preferred_device.h"
#include "events/device_summary.h"
#include "events/end_summary.h"
#include "events/outcomes.h"
#include "process/child_process.h"
#include "process/child_supervisor.h"
#include "process/stop_signals.h"
#include "process/whole_write.h"
#include "run/bounded_wait.h"
#include "run/progress_message.h"
#include "run/run_options.h"
#include "runner/execution_log.h"
#include "runner/test_plans.h"

namespace quillotron {

namespace {

using Clock = std::chrono::steady_clock;

// A child that has not stopped this long after the stop, its own forced end
// included, is killed.
constexpr std::chrono::seconds kChildEndGrace{5};
// Past its own hang limit a hung child ends itself; only one that cannot,
// stuck where no limit of its own reaches, is still silent after this.
constexpr std::chrono::seconds kSilenceGrace{30};

struct Child {
  std::string name;  // "1:3"
  DeviceTally tally;
  DeviceProgress progress;
  Clock::time_point started;
};

std::string Choices(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += "  (" + std::to_string(i + 1) + ") " + names[i] + "\n";
  return text;
}

// A number that names no platform or device is a usage error, as an id
// that names no device is.
RunResult NoSuchChoice(const std::string& what, int number, const std::vector<std::string>& names) {
  const std::string problem = "there is no " + what + " " + std::to_string(number);
  std::fprintf(stderr, "quillotron-cli: %s; the choices are:\n%s", problem.c_str(), Choices(names).c_str());
  return {OutcomeNone, kExitUsage, problem};
}

// When discovery found no device suitable for a run, says so on standard
// error and returns the result of a run that could not start (exit status
// 4), else a result with exit status 0.
RunResult NothingSuitable(const Discovery& found, bool allDevices) {
  if (!found.suitable.empty()) return {OutcomeNone, kRunOk, {}};
  const std::string problem = "No suitable OpenCL platforms or devices found.";
  std::fprintf(stderr, "quillotron-cli: %s\n", problem.c_str());
  if (found.pendingError.isSet) std::fprintf(stderr, "quillotron-cli: Error: %s\n", found.pendingError.text.c_str());
  if (!allDevices) std::fprintf(stderr, "quillotron-cli: --all-devices also offers devices that are not GPUs.\n");
  return {OutcomeNone, kRunNoDevice, problem};
}

// The device that --platform and --device name, or the preferred one.
ChosenDevices ChooseOneDevice(const CliRequest& request, const std::vector<PlatformInfo>& platforms) {
  const int p = request.device ? request.platform.value_or(1) - 1
                               : PreferredDevice(platforms, request.platform).platform;
  if (p >= static_cast<int>(platforms.size())) {
    std::vector<std::string> names;
    for (const PlatformInfo& platform : platforms) names.push_back(EscapeControlCharacters(platform.version));
    return {{}, NoSuchChoice("platform", p + 1, names), {}, {}};
  }
  const PlatformInfo& platform = platforms[static_cast<size_t>(p)];
  const int d = request.device ? *request.device - 1 : PreferredDevice(platforms, request.platform).device;
  if (d >= static_cast<int>(platform.devices.size())) {
    std::vector<std::string> names;
    for (const DeviceInfo& device : platform.devices) names.push_back(EscapeControlCharacters(device.name));
    return {{}, NoSuchChoice("device", d + 1, names), {}, {}};
  }
  return {{DeviceChoice{p + 1, d + 1, {}}}, {OutcomeNone, kRunOk, {}}, {}, {}};
}

// The choice among what `found` holds.
ChosenDevices ChooseAmong(const CliRequest& request, const Discovery& found) {
  ChosenDevices chosen;
  chosen.refusal = NothingSuitable(found, request.allDevices);
  if (chosen.refusal.exitStatus != kRunOk) return chosen;
  if (!request.ManyDevices()) return ChooseOneDevice(request, found.suitable);
  DeviceSelection selection = SelectDevices(found.suitable, request.everyDevice, request.devices);
  if (!selection.problem.empty()) {
    std::fprintf(stderr, "quillotron-cli: %s; the choices are:\n%s", selection.problem.c_str(),
                 selection.choices.c_str());
    chosen.refusal = {OutcomeNone, kExitUsage, selection.problem};
    return chosen;
  }
  if (!selection.skipped.empty()) chosen.notes += selection.skipped + "\n";
  if (!selection.leftOut.empty()) chosen.notes += selection.leftOut + "\n";
  chosen.devices = std::move(selection.devices);
  return chosen;
}

std::vector<MetricLabels> MetricDevices(const std::vector<PlatformInfo>& platforms,
                                        const std::vector<DeviceChoice>& devices) {
  std::vector<MetricLabels> labels;
  for (const DeviceChoice& choice : devices)
    labels.push_back(LabelsOf(DeviceChoiceText(choice), DeviceOf(platforms, choice)));
  return labels;
}

void FollowProgress(DeviceProgress& progress, const nlohmann::ordered_json& event) {
  const std::string kind = event.value("event", "");
  ProgressState& state = progress.state;
  if (kind == "loop") {
    state.loop = event.value("loop", 0u);
    state.loops = event.value("loops", 0u);
    state.passesEnded = 0;
    state.pass = std::min(1, state.passesPerLoop);
  } else if (kind == "pass") {
    ++state.passesEnded;
    state.pass = std::min(state.passesEnded + 1, state.passesPerLoop);
    if (const auto rate = event.find("gigabytesPerSecond"); rate != event.end() && rate->is_number())
      state.lastGigabytesPerSecond = rate->get<double>();
  }
}

// The end of a child that wrote none, from what its events told; with the
// device after "event" in a run on many devices, as its other events have.
nlohmann::ordered_json UntoldEnd(const DeviceTally& tally, std::chrono::milliseconds elapsed,
                                 const ChildVerdict& verdict, const std::string& device) {
  const OutcomeRow& row = RowOfOutcome(verdict.outcome);
  nlohmann::ordered_json end{{"event", "end"}};
  if (!device.empty()) end["device"] = device;
  end["outcome"] = row.name;
  end["exitStatus"] = row.exitStatus;
  end["failingPasses"] = tally.summary.faults;
  end["milliseconds"] = elapsed.count();
  if (tally.summary.testedBytes) {
    end["testedBytes"] = *tally.summary.testedBytes;
    if (const auto share = TestedShareOf(tally.summary)) end["testedShare"] = *share;
  }
  end["message"] = verdict.message;
  if (verdict.hung) end["hung"] = true;
  AddEndFigures(end, tally.summary, elapsed.count());
  return end;
}

// The longest a child may write nothing: the hang limit of a wait that goes
// through all the memory it may claim, plus a grace for it to end itself,
// plus an idle spell where the plan has them, in which it writes nothing.
std::chrono::milliseconds SilenceLimit(const CliRequest& request, const std::vector<PlatformInfo>& platforms,
                                       const std::vector<DeviceChoice>& devices) {
  const std::chrono::seconds floor = request.hangTimeout.value_or(RunOptions{}.hangTimeout);
  if (floor.count() == 0) return {};
  std::uint64_t bytes = 0;
  for (const DeviceChoice& choice : devices) {
    const std::uint64_t global = DeviceOf(platforms, choice).globalMemSize;
    bytes = std::max(bytes, request.memoryLimit ? std::min(global, MemoryLimitBytes(*request.memoryLimit, global)) : global);
  }
  const bool idles = PlanIdleSpells(PlanOf(request.plan.value_or(PlanChoice::Standard))) > 0;
  const std::chrono::seconds spell = idles ? request.idleGap.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                                 RunOptions{}.idleGap))
                                           : std::chrono::seconds{0};
  return HangLimit(floor, bytes) + kSilenceGrace + spell;
}

class SupervisedRun : public ChildEvents {
 public:
  SupervisedRun(const CliRequest& request, const RunOutput& output, bool oneDevice)
      : request_(request), output_(output), oneDevice_(oneDevice) {}

  RunResult Run(const std::vector<PlatformInfo>& platforms, const std::vector<DeviceChoice>& devices) {
    if (request_.prometheusPath) metrics_.emplace(*request_.prometheusPath, MetricDevices(platforms, devices));
    for (const DeviceChoice& choice : devices) {
      Child& child = children_.emplace_back();
      child.name = DeviceChoiceText(choice);
      child.tally.device = child.name;
      child.tally.pciBusId = DeviceOf(platforms, choice).identity.pciBusId;
      child.progress.device = child.name;
      child.progress.state.passesPerLoop = PlanPasses(PlanOf(request_.plan.value_or(PlanChoice::Standard)));
    }
    const ChildErrors errors = oneDevice_ ? ChildErrors::Apart : ChildErrors::IntoLog;
    auto launch = [&](std::size_t index) {
      children_[index].started = Clock::now();
      return std::make_unique<ChildProcess>("/proc/self/exe", ChildArguments(request_, devices[index]), errors);
    };
    const SupervisionLimits limits{SilenceLimit(request_, platforms, devices), kStopGrace + kChildEndGrace,
                                   oneDevice_ ? StopForwarding::AsReceived : StopForwarding::OnceAsSigterm};
    ChildSupervisor(launch, limits, *this).Run(children_.size());
    if (output_.terminal != nullptr) output_.terminal->Finish();
    std::vector<int> statuses;
    std::vector<DeviceTally> tallies;
    for (const Child& child : children_) {
      const auto exitStatus = child.tally.summary.exitStatus;
      statuses.push_back(exitStatus ? static_cast<int>(*exitStatus) : kRunIncomplete);
      tallies.push_back(child.tally);
    }
    // After the log's last line and one empty line, where a program that
    // reads the log may stop.
    if (oneDevice_) {
      output_.Log("\n" + EndSummaryText(tallies.front().summary, tallies.front().device));
    } else {
      output_.Log(SummaryTable(tallies) + VerdictLine(tallies));
    }
    bool metricsLost = false;
    if (metrics_) {
      for (const DeviceTally& tally : tallies) metrics_->Ended(tally.device, tally.summary.outcome.value_or("incomplete"));
      metricsLost = ReportMetricsError(*request_.prometheusPath, metrics_->Finish());
    }
    // One device's status is the run's, as it would be without the child.
    const int status = oneDevice_ ? statuses.front() : MostSeriousExit(statuses);
    return {RowOfExit(status).outcome, status, {}, false, metricsLost};
  }

  void LogLine(std::size_t index, const std::string& line) override {
    output_.Log(oneDevice_ ? line + "\n" : "[" + children_[index].name + "] " + line + "\n");
  }

  void ErrorLine(std::size_t, const std::string& line) override {
    if (output_.terminal != nullptr) output_.terminal->Finish();
    (void)WriteWhole(stderr, line + "\n");
  }

  bool JsonLine(std::size_t index, const std::string& line) override {
    Child& child = children_[index];
    std::optional<nlohmann::ordered_json> event = oneDevice_ ? ParsedEvent(line) : TaggedEvent(line, child.name);
    if (!event) {
      // Not an event: something else wrote there; it still reaches the log.
      LogLine(index, line);
      return false;
    }
    Tally(child.tally, *event);
    if (metrics_) metrics_->Event(child.name, *event);
    FollowProgress(child.progress, *event);
    const bool end = event->value("event", "") == "end";
    child.progress.ended = child.progress.ended || end;
    if (output_.json != nullptr) output_.json->WriteEvent(*event);
    return end;
  }

  void EndedUntold(std::size_t index, const ChildVerdict& verdict) override {
    Child& child = children_[index];
    LogLine(index, verdict.message);
    if (oneDevice_) output_.Log(ClosingText(verdict.outcome));
    child.progress.ended = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.started);
    const nlohmann::ordered_json end = UntoldEnd(child.tally, elapsed, verdict, oneDevice_ ? "" : child.name);
    // The end the parent tells is folded as the child's own line would be:
    // read back, its counts are unsigned, as the summary takes them.
    Tally(child.tally, nlohmann::ordered_json::parse(end.dump()));
    if (output_.json != nullptr) output_.json->WriteEvent(end);
  }

  void Looked() override {
    if (output_.terminal == nullptr) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began_);
    if (oneDevice_) {
      ProgressState state = children_.front().progress.state;
      state.elapsed = elapsed;
      output_.terminal->Show(ProgressLine(state, output_.terminal->Width()));
      return;
    }
    std::vector<DeviceProgress> devices;
    for (const Child& child : children_) devices.push_back(child.progress);
    output_.terminal->Show(ManyDevicesProgressLine(devices, elapsed, output_.terminal->Width()));
  }

 private:
  const CliRequest& request_;
  const RunOutput& output_;
  const bool oneDevice_;
  std::vector<Child> children_;
  std::optional<PrometheusTextfile> metrics_;
  const Clock::time_point began_ = Clock::now();
};

}  // namespace

ChosenDevices ChooseDevices(const CliRequest& request) {
  Discovery found = DiscoverDevices(request.allDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly);
  ReclaimStopSignals();
  ChosenDevices chosen = ChooseAmong(request, found);
  chosen.discovery = std::move(found);
  return chosen;
}

RunResult RunSupervised(const CliRequest& request, const RunOutput& output, const ChosenDevices& chosen) {
  return SupervisedRun(request, output, !request.ManyDevices()).Run(chosen.discovery.suitable, chosen.devices);
}

}  // namespace quillotron
