#include "testing/run_start_double.h"

#include <memory>
#include <utility>

#include "process/stop_request.h"
#include "runner/run_start.h"

namespace quillotron {

void StartTestRun(std::shared_ptr<TestRun> run) {
  stopRequested.store(false);
  ++run_double::startedRuns().count;
  run_double::startedRuns().last = std::move(run);
}

namespace run_double {

StartedRuns& startedRuns() {
  static StartedRuns runs;
  return runs;
}

RunContext& LastRun() { return startedRuns().last->Context(); }

void Reset() {
  startedRuns() = StartedRuns{};
  stopRequested.store(false);
}

void FinishRun(RunOutcome outcome, bool toScreen, const char* text) {
  RunContext& run = LastRun();
  run.done.store(true);
  run.receiver->PostProgress(std::make_unique<ProgressMessage>(ProgressMessage{toScreen, toScreen, 1, outcome, text}));
}

}  // namespace run_double
}  // namespace quillotron
