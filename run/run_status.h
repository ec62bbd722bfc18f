#pragma once

// The state of the current run, shared by the worker's steps and, for the two
// atomic flags, by the user-interface thread.
//
// Every one of these globals is trivially destructible: the process may end
// while a worker still runs, and no static destructor may pull state from
// under it.

#include <CL/cl.h>

#include <atomic>
#include <cstdint>

#include "process/stop_request.h"
#include "run/progress_message.h"

namespace quillotron {

// Outline level of the next line a producer posts.
extern std::int32_t currentLevel;
// Set by the first report of a run; later reports post nothing, but for
// the faults and the error that the reporters' rule lets through.
extern bool runFailed;
// Set once the run's numbered error is posted: a run posts at most one.
extern bool runErrorReported;
// The level of the last report posted, 0 before the first: a report that
// comes while that level is still in force belongs to the same line.
extern std::int32_t lastReportLevel;
// Set by the worker before its final record when the device hung: nothing
// that may wait on the device may be called in this process again.
extern std::atomic<bool> deviceHung;
// False while a worker runs; true at process start and after a run's last post.
extern std::atomic<bool> runDone;
// The record that will be the run's last message; owned by the run until posted.
extern ProgressMessage* finalStatus;
extern ProgressReceiver* progressWindow;
extern cl_device_id selectedDevice;

// Prepares the globals for a new run, on the user-interface thread before the
// worker exists. `view` receives every record of the run.
void ResetRunStatus(ProgressReceiver* view);

// What ended the run's work, as seen by the worker's outermost guard.
enum class EscapedException { None, OutOfMemory, Other };

// The worker's last step: completes the final record, sets runDone and posts
// the record. Allocates nothing, so it cannot fail under memory pressure.
void PostFinalStatus(EscapedException escaped) noexcept;

}  // namespace quillotron
