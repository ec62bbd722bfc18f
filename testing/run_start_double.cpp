#include "testing/run_start_double.h"

#include <memory>

#include "run/run_status.h"
#include "runner/run_start.h"

namespace quillotron {

void StartTestRun(ProgressReceiver* view) {
  stopRequested.store(false);
  runDone.store(false);
  ++run_double::startedRuns().count;
  run_double::startedRuns().receiver = view;
}

namespace run_double {

StartedRuns& startedRuns() {
  static StartedRuns runs;
  return runs;
}

void Reset() {
  startedRuns() = StartedRuns{};
  stopRequested.store(false);
  runDone.store(true);
  selectedDevice = nullptr;
}

void FinishRun(RunOutcome outcome, bool toScreen, const char* text) {
  runDone.store(true);
  startedRuns().receiver->PostProgress(
      std::make_unique<ProgressMessage>(ProgressMessage{toScreen, toScreen, 1, outcome, text}));
}

}  // namespace run_double
}  // namespace quillotron
