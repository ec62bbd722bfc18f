#include "runner/test_sequence.h"

#include <CL/cl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/chunk_size.h"
#include "common/mismatch_record.h"
#include "common/number_format.h"
#include "common/xorshift.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_ledger.h"
#include "procedures/mismatch_frame.h"
#include "run/bounded_wait.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "runner/card_health_steps.h"
#include "runner/pass_traffic.h"

namespace quillotron {

namespace {

std::string Header(int test, int tests, int pass, int passes) {
  return "[test " + FormatSigned(test) + "/" + FormatSigned(tests) + " pass " + FormatSigned(pass) + "/" +
         FormatUnsigned(static_cast<std::uint32_t>(passes)) + "]";
}

// The plan's names begin with a blank that separates them from the header in
// the log; programs get them without it.
std::string Trimmed(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(name.substr(first, name.find_last_not_of(' ') + 1 - first));
}

std::vector<std::uint64_t> ChunkBytes(const TestResources& resources) {
  std::vector<std::uint64_t> bytes;
  for (cl_mem chunk : resources.chunks) bytes.push_back(ChunkSize(chunk));
  return bytes;
}

// Calendar seconds plus process milliseconds, modulo 2^32: two runs in the
// same second still get different seeds.
std::uint32_t ClockSeed() {
  return static_cast<std::uint32_t>(std::time(nullptr)) + static_cast<std::uint32_t>(ProcessClockMs());
}

// A chosen seed's next loop: a step of its own, so that the next loop's
// seeds do not repeat a later pass's of this loop (which walk NextSeed).
std::uint32_t NextLoopSeed(std::uint32_t seed) { return NextSeed(seed + 0x9E3779B9u); }

std::string LoopLine(std::uint32_t loop, std::uint32_t loops) {
  std::string line = "Loop " + std::to_string(loop);
  if (loops != 0) line += " of " + std::to_string(loops);
  return line;
}

// What stays the same through every loop of a run, but for the chunks,
// which a driver that ends launches early may have made smaller.
struct PlanRun {
  RunContext& run;
  const TestPlan& plan;
  TestResources resources;
  ChunkResizer* resizer;
  HostResults& hostResults;
  std::vector<std::uint64_t> chunkBytes;
  std::uint32_t copyThreadLimit;
  bool keepGoing;
  int failingPasses = 0;
  bool timeUp = false;
};

// Runs the plan once from `seed`. Returns 0 when every pass ran (with
// keep-going, also when some failed: they are counted) or the time ran out,
// else the first non-zero result of a pass.
// After a pass in which the driver ended a launch early: smaller chunks, or
// the error of that launch.
int ClaimSmallerChunks(PlanRun& planRun) {
  if (planRun.resizer == nullptr) return ReportShortLaunch(planRun.run, planRun.run.shortLaunch);
  if (int code =
          planRun.resizer->ClaimSmallerChunks(kKernelNames[planRun.run.shortLaunch.kernel], planRun.resources.chunks);
      code != 0)
    return code;
  planRun.chunkBytes = ChunkBytes(planRun.resources);
  if (planRun.run.events != nullptr) planRun.run.events->ChunksClaimedAgain(planRun.chunkBytes);
  return 0;
}

// After a pass in which the driver refused a launch for want of memory:
// the chunks below the top one, or error 476.
int ReleaseTopChunk(PlanRun& planRun) {
  const char* kernel = kKernelNames[planRun.run.refusedChunk.kernel];
  if (planRun.resizer == nullptr) {
    return ReportError(planRun.run, 476,
                       "Error: The driver refused the memory of chunk " + FormatSigned(planRun.run.refusedChunk.slot) +
                           " at kernel " + kernel + "!",
                       OpenClResult(planRun.run.refusedChunk.status));
  }
  if (int code = planRun.resizer->ReleaseTopChunk(kernel, planRun.run.refusedChunk.slot,
                                                  planRun.run.refusedChunk.status, planRun.resources.chunks);
      code != 0)
    return code;
  planRun.chunkBytes = ChunkBytes(planRun.resources);
  if (planRun.run.events != nullptr) planRun.run.events->ChunksClaimedAgain(planRun.chunkBytes);
  return 0;
}

int RunPlan(PlanRun& planRun, std::uint32_t seed) {
  SeedCursors seeds{seed, seed};
  const int tests = static_cast<int>(planRun.plan.tests.size());
  for (int t = 0; t < tests; ++t) {
    const PlanTest& test = planRun.plan.tests[static_cast<std::size_t>(t)];
    const int passes = test.passes;
    for (int k = 0; k < passes; ++k) {
      if (planRun.run.deadline && std::chrono::steady_clock::now() >= *planRun.run.deadline) {
        planRun.timeUp = true;
        return 0;
      }
      // A failure reported under keep-going left its deeper level in force.
      planRun.run.currentLevel = 2;
      PostStatusLine(planRun.run, Header(t + 1, tests, k + 1, passes) + std::string(test.name));
      if (planRun.run.events != nullptr)
        planRun.run.events->PassStarted({t + 1, tests, k + 1, passes, Trimmed(test.name)});
      const std::int32_t passStart = ProcessClockMs();
      const SeedCursors seedsBefore = seeds;
      planRun.run.passBus.reset();
      int result = test.run(planRun.run, test, k, seeds, planRun.resources, planRun.hostResults);
      if (result == kShortLaunch || result == kChunkRefused) {
        // The pass runs again, with the seeds it had, on what is claimed now.
        result = result == kShortLaunch ? ClaimSmallerChunks(planRun) : ReleaseTopChunk(planRun);
        if (result == 0) {
          seeds = seedsBefore;
          --k;
          continue;
        }
      }
      // A pass that found a mismatch has ended too; one cut short by an error
      // or a stop request has not.
      if (planRun.run.events != nullptr && (result == 0 || result == kMismatchFound)) {
        planRun.run.events->PassEnded({static_cast<std::uint32_t>(ElapsedMs(passStart)),
                                       PassBytes(test, k + 1, planRun.chunkBytes, planRun.copyThreadLimit),
                                       planRun.run.passBus});
      }
      if (result == 0 || result == kMismatchFound) ReadCardHealthAfterPass(planRun.run);
      if (result == kMismatchFound) ++planRun.failingPasses;
      if (result != 0 && !(result == kMismatchFound && planRun.keepGoing)) return result;
    }
  }
  return 0;
}

}  // namespace

std::uint32_t NextSeed(std::uint32_t x) { return XorShift32(x); }

int RunTestSequence(RunContext& run, TestResources resources, ChunkResizer* resizer) {
  auto hostResults = std::make_unique<HostResults>();
  const std::int32_t start = ProcessClockMs();
  // The memory layer's initial write into the results buffer must be done
  // before the first check overwrites it.
  if (int code = FinishWork(
          run, resources.queue,
          {.what = "write", .bytes = 0, .code = 5020, .message = "Error waiting command queue to finish write!"});
      code != 0)
    return code;

  const RunOptions& options = run.options;
  PlanRun planRun{run,
                  PlanOf(options.plan),
                  resources,
                  resizer,
                  *hostResults,
                  ChunkBytes(resources),
                  ThreadLimit(resources.kernels[kCopyBlocks], resources.kernels[kCopyBlocksCheck]),
                  options.keepGoing};
  run.deadline = options.duration.count() > 0
                     ? std::optional(std::chrono::steady_clock::now() + options.duration)
                     : std::nullopt;

  int result = 0;
  std::uint32_t seed = options.seed.value_or(ClockSeed());
  for (std::uint32_t loop = 1; options.loops == 0 || loop <= options.loops; ++loop) {
    if (loop > 1) seed = options.seed ? NextLoopSeed(seed) : ClockSeed();
    // A single loop's log has no loop lines.
    if (options.loops != 1) {
      run.currentLevel = 1;
      PostLogLine(run, LoopLine(loop, options.loops));
      run.currentLevel = 2;
    }
    PostLogLine(run, "Seed: " + FormatUnsigned(seed));
    if (run.events != nullptr) {
      if (loop == 1) run.events->RunStarted(seed, planRun.chunkBytes);
      run.events->LoopStarted(loop, options.loops, seed);
    }
    result = RunPlan(planRun, seed);
    if (result != 0 || planRun.timeUp) break;
  }

  run.currentLevel = 1;
  if (planRun.timeUp) PostLogLine(run, "Time limit reached.");
  if (planRun.keepGoing && planRun.failingPasses > 0)
    PostLogLine(run, "Failing passes: " + std::to_string(planRun.failingPasses));
  PostLogLine(run, "End execution");
  PostLogLine(run, "Total time:  " + FormatUnsigned(static_cast<std::uint32_t>(ElapsedMs(start))) + " ms");
  return result == 0 && planRun.failingPasses > 0 ? kMismatchFound : result;
}

}  // namespace quillotron
