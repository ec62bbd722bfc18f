#pragma once

// The one way the run waits for the device. A faulty GPU or driver may never
// finish a kernel, and a plain clFinish would then wait forever; here every
// wait has a limit that the work it waits for explains, and a device that
// passes it ends the run with error 474 (the device hung) at once.

#include <CL/cl.h>

#include <chrono>
#include <cstdint>

#include "run/run_context.h"

namespace quillotron {

// The error of a device that did not finish the work waited for in time.
inline constexpr int kDeviceHung = 474;

// How long a wait for work that goes through `bytes` bytes may last:
// `floor` plus 10 s per GiB, rounded up to whole seconds. A zero floor
// means no limit (zero).
std::chrono::seconds HangLimit(std::chrono::seconds floor, std::uint64_t bytes);

struct QueueWait {
  // The result of the wait: the first failing call's status or the failed
  // commands' negative execution status; CL_SUCCESS when all completed.
  cl_int status;
  bool timedOut;
};

// Waits until every command enqueued on `queue` so far has completed, failed,
// or `limit` has passed (a zero limit waits without one). A marker behind
// those commands tells when they are done; clFinish then collects the queue's
// own status, at once, since nothing is left to wait for.
QueueWait AwaitQueue(cl_command_queue queue, std::chrono::milliseconds limit);

// Waits for `queue` within the limit of the run's hang timeout for work
// that goes through `bytes` bytes, and returns the wait's status. A device
// that does not finish in time ends the run, naming `what` (see EndHungRun):
// this function then never returns.
cl_int AwaitWork(RunContext& run, cl_command_queue queue, const char* what, std::uint64_t bytes);

// What one wait of a test waits for, and the error it reports when the
// device tells that the work failed.
struct DeviceWait {
  // What the messages name: "randomFillCheck kernel", "read".
  const char* what;
  // The bytes of memory the work waited for goes through, for its limit.
  std::uint64_t bytes;
  int code;
  const char* message;
};

// Waits for `queue` as AwaitWork does. Returns 0 when all is done, or
// reports the wait's error with the failing status and returns its code.
// On a device with error correction, the message adds where to look for an
// uncorrectable memory error, after which drivers typically stop the context.
int FinishWork(RunContext& run, cl_command_queue queue, const DeviceWait& wait);

// Reports error 474, naming `what` and how long it was waited for, and ends
// the run without returning. The worker must not unwind: releasing the
// queue, its buffers or kernels may wait on the hung device forever, so the
// driver keeps them; the final record is posted from here and the worker
// thread then sleeps for good. The run's `hung` tells the front end that the
// process must end without releasing anything of OpenCL either.
[[noreturn]] void EndHungRun(RunContext& run, const char* what, std::chrono::seconds waited);

}  // namespace quillotron
