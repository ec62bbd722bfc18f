#pragma once

// Stands in for the run's worker in tests of the front ends: starting a run
// only marks it as going on and keeps it. The test then plays the worker's
// part by posting records to the run's receiver.

#include <memory>

#include "run/progress_message.h"
#include "runner/test_run.h"

namespace quillotron::run_double {

struct StartedRuns {
  int count = 0;
  std::shared_ptr<TestRun> last;
};

StartedRuns& startedRuns();

// The state of the last run started.
RunContext& LastRun();

// Forgets earlier runs.
void Reset();

// What the worker does last: marks the run done and posts its final record.
void FinishRun(RunOutcome outcome, bool toScreen, const char* text);

}  // namespace quillotron::run_double
