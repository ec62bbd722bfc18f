#pragma once

// The steps every memory test takes on a chunk: a launch of a kernel over it
// (its arguments, the launch, a refusal for want of memory, the ledger's
// note), the wait for a batch of launches, and a check: a launch, its wait
// and the taking of its findings.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_ledger.h"
#include "procedures/launch_shape.h"
#include "procedures/mismatch_frame.h"
#include "run/run_context.h"

namespace quillotron {

struct StepError {
  int code;
  const char* message;
};

// A wait's error, and what the wait waits for as error 474 names it.
struct WaitError {
  int code;
  const char* message;
  const char* what;
};

// The errors of a launch's two calls.
struct LaunchErrors {
  StepError setArguments;
  StepError start;
};

// The errors of a check: its launch, the wait for it, and the read of its
// findings (`read` when it cannot be queued, `waitRead` when its wait fails).
struct CheckErrors {
  LaunchErrors launch;
  WaitError wait;
  int read;
  int waitRead;
};

// One launch of `kernel` over the chunk in `slot`, in `shape`. The arguments
// are the kernel's own: the results buffer, which every kernel takes last,
// is added here.
struct ChunkLaunch {
  KernelIndex kernel;
  std::size_t slot;
  LaunchShape shape;
  std::vector<KernelArgument> arguments;
};

// The steps of one test call over the chunks of `resources`; it keeps the
// ledger of the launches since their finish counts were last read. A step
// returns 0, kChunkRefused when the driver refused the launch for want of
// memory (the run's refusedChunk says where, nothing is reported),
// kShortLaunch when a launch did not finish (the run's shortLaunch says
// which, nothing is reported), or the code of the error it reported.
class ChunkSteps {
 public:
  ChunkSteps(RunContext& run, const TestResources& resources, HostResults& hostResults, MismatchSummary& summary);

  // Sets the arguments and queues the launch, without waiting for it.
  int Launch(ChunkLaunch launch, const LaunchErrors& errors);

  // Waits for the queued work, which goes through `bytes` bytes of memory.
  int Finish(const WaitError& error, std::uint64_t bytes);

  // Launches a check kernel, waits for it (its work going through `bytes`
  // bytes) and takes its findings into the summary (see TakeFindings).
  int Check(ChunkLaunch launch, std::uint64_t bytes, const CheckErrors& errors);

 private:
  RunContext& run_;
  const TestResources& resources_;
  HostResults& hostResults_;
  MismatchSummary& summary_;
  LaunchLedger ledger_;
};

}  // namespace quillotron
