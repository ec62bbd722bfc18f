#pragma once

// Stands in for the run's worker in tests of the front ends: starting a run
// only marks it as going on and notes who will receive its progress. The
// test then plays the worker's part by posting records to that receiver.

#include "run/progress_message.h"

namespace quillotron::run_double {

struct StartedRuns {
  int count = 0;
  ProgressReceiver* receiver = nullptr;
};

StartedRuns& startedRuns();

// Forgets earlier runs and leaves the run status idle.
void Reset();

// What the worker does last: marks the run done and posts its final record.
void FinishRun(RunOutcome outcome, bool toScreen, const char* text);

}  // namespace quillotron::run_double
