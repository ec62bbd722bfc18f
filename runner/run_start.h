#pragma once

#include <memory>

#include "runner/test_run.h"

namespace quillotron {

// Starts `run` on a worker thread of its own, which nobody waits for: the
// thread holds the run for as long as it lives, so a front end may let its
// own hold go at any time, also while a hung device keeps the worker for
// good. Clears a stop asked before, as every start of a run does.
void StartTestRun(std::shared_ptr<TestRun> run);

}  // namespace quillotron
