#include "cli/many_devices_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/child_arguments.h"
#include "cli/child_process.h"
#include "cli/child_supervisor.h"
#include "cli/device_selection.h"
#include "cli/device_tally.h"
#include "cli/json_lines_writer.h"
#include "cli/outcomes.h"
#include "cli/progress_line.h"
#include "cli/prometheus_textfile.h"
#include "cli/stop_signals.h"
#include "cli/terminal_progress.h"
#include "device/discovery.h"
#include "run/bounded_wait.h"
#include "run/progress_message.h"
#include "run/run_options.h"
#include "run/test_plans.h"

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
  if (!selection.leftOut.empty()) output.Log(selection.leftOut + "\n");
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

// The longest a child may write nothing: the hang limit of a wait that goes
// through all the memory it may claim, plus a grace for it to end itself.
std::chrono::milliseconds SilenceLimit(const CliRequest& request, const std::vector<DeviceChoice>& devices) {
  const std::chrono::seconds floor = request.hangTimeout.value_or(RunOptions{}.hangTimeout);
  if (floor.count() == 0) return {};
  std::uint64_t bytes = 0;
  for (const DeviceChoice& choice : devices) {
    const DeviceInfo& device =
        suitablePlatforms[static_cast<size_t>(choice.platform - 1)].devices[static_cast<size_t>(choice.device - 1)];
    bytes = std::max(bytes, device.globalMemSize);
  }
  if (request.memoryLimitMiB && *request.memoryLimitMiB > 0) bytes = std::min(bytes, *request.memoryLimitMiB << 20);
  return HangLimit(floor, bytes) + kSilenceGrace;
}

class ManyDevicesRun : public ChildEvents {
 public:
  ManyDevicesRun(const CliRequest& request, const RunOutput& output) : request_(request), output_(output) {}

  RunResult Run(const std::vector<DeviceChoice>& devices) {
    if (request_.prometheusPath) metrics_.emplace(*request_.prometheusPath, MetricDevices(devices));
    for (const DeviceChoice& choice : devices) {
      Child& child = children_.emplace_back();
      child.name = DeviceChoiceText(choice);
      child.tally.device = child.name;
      child.tally.pciBusId = DeviceOf(suitablePlatforms, choice).identity.pciBusId;
      child.progress.device = child.name;
      child.progress.state.passesPerLoop = PlanPasses(PlanOf(request_.plan.value_or(PlanChoice::Standard)));
    }
    auto launch = [&](std::size_t index) {
      children_[index].started = Clock::now();
      return std::make_unique<ChildProcess>("/proc/self/exe", ChildArguments(request_, devices[index]));
    };
    const SupervisionLimits limits{SilenceLimit(request_, devices), kStopGrace + kChildEndGrace};
    ChildSupervisor(launch, limits, *this).Run(children_.size());
    if (output_.terminal != nullptr) output_.terminal->Finish();
    std::vector<int> statuses;
    std::vector<DeviceTally> tallies;
    for (const Child& child : children_) {
      statuses.push_back(child.tally.exitStatus.value_or(kRunIncomplete));
      tallies.push_back(child.tally);
    }
    output_.Log(SummaryTable(tallies));
    bool metricsLost = false;
    if (metrics_) {
      for (const DeviceTally& tally : tallies) metrics_->Ended(tally.device, tally.outcome.value_or("incomplete"));
      metricsLost = ReportMetricsError(*request_.prometheusPath, metrics_->Finish());
    }
    const int status = MostSeriousExit(statuses);
    return {RowOfExit(status).outcome, status, {}, false, metricsLost};
  }

  void LogLine(std::size_t index, const std::string& line) override {
    output_.Log("[" + children_[index].name + "] " + line + "\n");
  }

  bool JsonLine(std::size_t index, const std::string& line) override {
    Child& child = children_[index];
    std::optional<nlohmann::ordered_json> event = TaggedEvent(line, child.name);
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
    const OutcomeRow& row = RowOfOutcome(verdict.outcome);
    child.tally.outcome = row.name;
    child.tally.exitStatus = row.exitStatus;
    child.progress.ended = true;
    if (output_.json == nullptr) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.started);
    nlohmann::ordered_json end{{"event", "end"},
                               {"device", child.name},
                               {"outcome", row.name},
                               {"exitStatus", row.exitStatus},
                               {"failingPasses", child.tally.failingPasses},
                               {"milliseconds", elapsed.count()},
                               {"message", verdict.message}};
    if (verdict.hung) end["hung"] = true;
    output_.json->WriteEvent(end);
  }

  void Looked() override {
    if (output_.terminal == nullptr) return;
    std::vector<DeviceProgress> devices;
    for (const Child& child : children_) devices.push_back(child.progress);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began_);
    output_.terminal->Show(ManyDevicesProgressLine(devices, elapsed, output_.terminal->Width()));
  }

 private:
  const CliRequest& request_;
  const RunOutput& output_;
  std::vector<Child> children_;
  std::optional<PrometheusTextfile> metrics_;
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
