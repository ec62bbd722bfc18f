#pragma once

#include "run/progress_message.h"

namespace quillotron {

// Starts a test run on `selectedDevice`: resets the run status, with `view`
// as the receiver of every progress record, and starts the run's worker
// thread, which nobody waits for. The last record of the run carries a
// non-zero outcome; `runDone` turns true just before it is posted.
void StartTestRun(ProgressReceiver* view);

// The worker's whole run, on the calling thread; returns the run's result.
int RunWorker();

}  // namespace quillotron
