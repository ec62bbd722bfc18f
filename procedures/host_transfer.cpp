#include "procedures/host_transfer.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "common/number_format.h"
#include "common/random_data_words.h"
#include "procedures/check_step.h"
#include "procedures/host_check.h"
#include "procedures/iteration_pause.h"
#include "procedures/launch_shape.h"
#include "procedures/mismatch_frame.h"
#include "procedures/transfer_staging.h"
#include "run/bounded_wait.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

constexpr LaunchErrors kFillErrors{{6050, "Error: Cannot set randomFill kernel arguments!"},
                                   {6055, "Error starting randomFill kernel!"}};
constexpr WaitError kFillWait{6060, "Error waiting command queue to complete randomFill kernel!", "randomFill kernel"};
constexpr CheckErrors kCheckErrors{
    .launch = {{6070, "Error: Cannot set randomFillCheck kernel arguments!"},
               {6075, "Error starting randomFillCheck kernel!"}},
    .wait = {6080, "Error waiting command queue to finish randomFillCheck kernel!", "randomFillCheck kernel"},
    .read = 6085,
    .waitRead = 6090,
};

// RandomFillCheck's checkMode for data as written.
constexpr std::uint32_t kPlainCheck = 0;

// The steps of one chunk: its words, slot and the launches' shape.
struct ChunkTransfer {
  std::size_t slot;
  std::uint32_t words;
  LaunchShape shape;
};

std::uint32_t SliceWords(std::uint32_t chunkWords, std::uint32_t first) {
  return std::min<std::uint32_t>(kTransferSliceBytes / 4, chunkWords - first);
}

using Clock = std::chrono::steady_clock;

// "Bus:  3.9 GB/s host to device, 15.1 GB/s device to host".
std::string BusLine(const BusTime& bus) {
  return "Bus:  " + FormatFixed(bus.toDevice.GigabytesPerSecond(), 1) + " GB/s host to device, " +
         FormatFixed(bus.toHost.GigabytesPerSecond(), 1) + " GB/s device to host";
}

// Fills the chunk on the device with the data of `iteration`, reads it back
// slice by slice and checks it on the host.
int DeviceToHost(RunContext& run, const TestResources& resources, ChunkSteps& steps, TransferStaging& staging,
                 const ChunkTransfer& chunk, std::uint32_t seed, std::uint32_t iteration, HostResults& hostResults,
                 MismatchSummary& summary, BusCrossing& bus) {
  cl_mem memory = resources.chunks[chunk.slot];
  const std::uint64_t bytes = std::uint64_t{chunk.words} * 4;
  if (int code = steps.Launch({kRandomFill, chunk.slot, chunk.shape, {memory, chunk.words, seed, iteration}},
                              kFillErrors);
      code != 0)
    return code;
  if (int code = steps.Finish(kFillWait, bytes); code != 0) return code;
  HostCheck check(hostResults, static_cast<std::int32_t>(chunk.slot), chunk.words, RandomDataKey(seed),
                  RandomDataFlip(iteration));
  for (std::uint32_t first = 0; first < chunk.words; first += SliceWords(chunk.words, first)) {
    const std::uint32_t words = SliceWords(chunk.words, first);
    const Clock::time_point sent = Clock::now();
    const cl_int status = clEnqueueReadBuffer(resources.queue, memory, CL_FALSE, std::size_t{first} * 4,
                                              std::size_t{words} * 4, staging.words(), 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
      return ReportError(run, 6030, "Error: Could not enque read command!", OpenClResult(status));
    if (int code = FinishWork(run, resources.queue,
                              {.what = "read", .bytes = std::uint64_t{words} * 4, .code = 6040,
                               .message = "Error waiting command queue to finish read!"});
        code != 0)
      return code;
    bus.Add(std::uint64_t{words} * 4, Clock::now() - sent);
    check.Compare(std::span<const std::uint32_t>(staging.words(), words), first, summary);
    if (summary.rereadDue) summary.direction = TransferDirection::ToHost;
    // Nothing writes the chunk before its next transfer: the device still
    // holds what it filled.
    RereadLowest(run, resources, summary);
  }
  check.Finish(summary);
  return 0;
}

// Writes the data of `iteration` into the chunk slice by slice from the host
// and checks it on the device.
int HostToDevice(RunContext& run, const TestResources& resources, ChunkSteps& steps, TransferStaging& staging,
                 const ChunkTransfer& chunk, std::uint32_t seed, std::uint32_t iteration, MismatchSummary& summary,
                 BusCrossing& bus) {
  cl_mem memory = resources.chunks[chunk.slot];
  const std::uint32_t key = RandomDataKey(seed);
  const std::uint32_t flip = RandomDataFlip(iteration);
  for (std::uint32_t first = 0; first < chunk.words; first += SliceWords(chunk.words, first)) {
    const std::uint32_t words = SliceWords(chunk.words, first);
    std::uint32_t* slice = staging.words();
    for (std::uint32_t i = 0; i < words; ++i) slice[i] = RandomDataWord(key, flip, first + i);
    const Clock::time_point sent = Clock::now();
    const cl_int status = clEnqueueWriteBuffer(resources.queue, memory, CL_FALSE, std::size_t{first} * 4,
                                               std::size_t{words} * 4, slice, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
      return ReportError(run, 6010, "Error: Could not enque write command!", OpenClResult(status));
    // The staging buffer takes the next slice only once this one has left.
    if (int code = FinishWork(run, resources.queue,
                              {.what = "write", .bytes = std::uint64_t{words} * 4, .code = 6020,
                               .message = "Error waiting command queue to finish write!"});
        code != 0)
      return code;
    bus.Add(std::uint64_t{words} * 4, Clock::now() - sent);
  }
  if (int code = steps.Check({kRandomFillCheck, chunk.slot, chunk.shape,
                              {memory, chunk.words, seed, iteration, kPlainCheck}},
                             std::uint64_t{chunk.words} * 4, kCheckErrors);
      code != 0)
    return code;
  if (summary.rereadDue) summary.direction = TransferDirection::ToDevice;
  RereadLowest(run, resources, summary);
  return 0;
}

}  // namespace

int RunTransferTest(RunContext& run, std::uint32_t seed, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 6001);
  const std::int32_t start = ProcessClockMs();
  const std::uint32_t limit = GroupLimit(resources.kernels[kRandomFill], resources.kernels[kRandomFillCheck]);
  const std::vector<std::uint32_t> words = WordCounts(resources);
  const std::uint32_t largest = words.empty() ? 1 : std::max(1u, *std::max_element(words.begin(), words.end()));
  TransferStaging staging(run, resources.queue, std::min<std::size_t>(kTransferSliceBytes, std::size_t{largest} * 4));
  MismatchSummary summary;
  ChunkSteps steps(run, resources, hostResults, summary);
  BusTime bus;

  for (std::uint32_t iteration = 0; iteration < kPassIterations; ++iteration) {
    PauseBeforeIteration(run);
    for (std::size_t slot = 0; slot < resources.chunks.size(); ++slot) {
      if (stopRequested) return ReportStopped(run, 6001);
      const ChunkTransfer chunk{slot, words[slot], FillCheckShape(resources.device, limit, words[slot])};
      // The device's fill is the data's complement of what the host then
      // writes: every bit crosses the bus as a 0 and as a 1. The check of
      // the written data settles the fill's finish count too, so a fill the
      // driver ended early is taken for a short launch before any report.
      if (int code = DeviceToHost(run, resources, steps, staging, chunk, seed, iteration + 1, hostResults, summary,
                                   bus.toHost);
          code != 0)
        return code;
      if (int code = HostToDevice(run, resources, steps, staging, chunk, seed, iteration, summary, bus.toDevice);
          code != 0)
        return code;
    }
  }

  run.passBus = bus;
  if (summary.anyMismatch) return ReportMismatch(run, summary, resources);
  PostTestTime(run, start);
  PostLogLine(run, BusLine(bus));
  return 0;
}

std::uint64_t TransferBytes(const PassTraffic& pass) { return kPassIterations * 4 * pass.totalBytes; }

// Its kernels are the sequential random data test's, which creates and
// warms them up.
constexpr TestDefinition kTransferTest{{}, TransferBytes, true};

}  // namespace quillotron
