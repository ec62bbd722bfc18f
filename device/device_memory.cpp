#include "device/device_memory.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/chunk_size.h"
#include "common/mismatch_record.h"
#include "common/number_format.h"
#include "common/opencl_owner.h"
#include "common/opencl_status_name.h"
#include "device/claim_target.h"
#include "device/device_facts.h"
#include "device/discovery.h"
#include "device/host_memory.h"
#include "device/kernel_reach.h"
#include "device/launch_warmup.h"
#include "device/memory_kind.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_ledger.h"
#include "procedures/launch_shape.h"
#include "procedures/random_access.h"
#include "run/bounded_wait.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

namespace quillotron {

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kMaxBaseChunk = 1024 * kMiB;
constexpr std::uint64_t kBaseChunkGranularity = 2 * kMiB;
constexpr int kFirstChunkAttempts = 32;
constexpr int kFillingAttempts = 64;
constexpr int kLastChunkAttempts = 64;
constexpr std::int64_t kFillingFloor = 8 * kMiB;
constexpr std::int64_t kLastChunkFloor = 4 * kMiB;
// Chunks sized to what the kernels reach: whole pages, at least 1 MiB.
constexpr std::uint32_t kReachGranularity = 4096;
constexpr std::uint32_t kReachFloor = 1 * kMiB;
constexpr cl_uint kResultsMarker = 0x01753467;
constexpr cl_uint kChunkMarker = 0x87654321;

// Sets `status` to the query's result, which is CL_SUCCESS also when the
// value came back with the wrong size.
bool ReadDeviceBytes(cl_device_id device, cl_device_info param, std::uint64_t& value, cl_int& status) {
  cl_ulong result = 0;
  size_t written = 0;
  status = clGetDeviceInfo(device, param, sizeof result, &result, &written);
  if (status != CL_SUCCESS || written != sizeof result) return false;
  value = result;
  return true;
}

// The word is written from a local: the wait behind it is over before the
// local goes out of scope, unless the device hung, and then the run never
// returns from the wait.
cl_int WriteWord(RunContext& run, cl_command_queue queue, cl_mem buffer, cl_uint word) {
  cl_int status = clEnqueueWriteBuffer(queue, buffer, CL_FALSE, 0, sizeof word, &word, 0, nullptr, nullptr);
  if (status == CL_SUCCESS) status = AwaitWork(run, queue, "write", sizeof word);
  return status;
}

// The kernels only ever add to the tally and the finish counts; the host
// clears them as it reads them, and here before the first launch.
cl_int ClearResultCounts(RunContext& run, cl_command_queue queue, cl_mem results) {
  struct {
    FaultTally tally;
    FinishCounts finished;
  } const clear{};
  static_assert(sizeof clear == kResultsBufferBytes - kFaultTallyOffset);
  cl_int status =
      clEnqueueWriteBuffer(queue, results, CL_FALSE, kFaultTallyOffset, sizeof clear, &clear, 0, nullptr, nullptr);
  if (status == CL_SUCCESS) status = AwaitWork(run, queue, "write", sizeof clear);
  return status;
}

// Fills the whole chunk with the marker and writes it once more into the
// first word, in one wait. Most GPU drivers give a buffer its memory only
// when a command first works on it, and a driver that has no more to give
// refuses the fill here, at the claim, where the next smaller size is tried,
// instead of at the first kernel of a test.
cl_int CommitChunk(RunContext& run, cl_command_queue queue, cl_mem chunk, std::uint32_t size) {
  const cl_uint marker = kChunkMarker;
  cl_int status = clEnqueueFillBuffer(queue, chunk, &marker, sizeof marker, 0, size, 0, nullptr, nullptr);
  if (status == CL_SUCCESS)
    status = clEnqueueWriteBuffer(queue, chunk, CL_FALSE, 0, sizeof marker, &marker, 0, nullptr, nullptr);
  if (status == CL_SUCCESS) status = AwaitWork(run, queue, "fill", size);
  return status;
}

// The largest chunk to ask for: the device's largest allocation, at most
// 1 GiB, below half the global memory, in whole 2 MiB.
std::uint32_t BaseChunkSize(std::uint64_t maxAlloc, std::uint64_t globalMem) {
  std::uint64_t size = maxAlloc;
  while (size > kMaxBaseChunk) size >>= 1;
  if (size >= globalMem / 2) size >>= 1;
  return static_cast<std::uint32_t>(size & ~(kBaseChunkGranularity - 1));
}

// Fills slots 0, 1, 2, ... in the fixed order of attempts. With `fit`, the
// claim aims at less than the device has (a reserve is left) and the chunk
// that reaches `globalMem` is cut to fit, so that the reserve costs no more
// than itself.
void ClaimChunks(RunContext& run, ChunkList& chunks, std::uint32_t base, std::uint64_t globalMem, bool fit,
                 cl_context context, cl_command_queue queue) {
  auto claim = [&](std::int64_t size) {
    return CreateChunk(run, chunks, static_cast<std::uint32_t>(size), context, queue);
  };

  std::int64_t firstStep = base >> 8;
  std::int64_t first = 0;
  for (int k = 0; k < kFirstChunkAttempts && chunks.Count() == 0; ++k) {
    if (claim(base - k * firstStep)) first = base - k * firstStep;
  }
  if (chunks.Count() == 1 && 2 * std::uint64_t{base} < 3 * (globalMem / 4)) claim(first);

  // Steps taken in 64 bits: on a device with more than 256 GiB, a step of
  // global memory / 64 no longer fits in 32 bits.
  auto fillingStep = static_cast<std::int64_t>(globalMem >> 6);
  std::int64_t size = 0;
  for (int j = 0; j < kFillingAttempts && chunks.Count() < kMaxChunks; ++j) {
    std::int64_t attempt = base - j * fillingStep;
    if (attempt < kFillingFloor) return;
    if (claim(attempt)) {
      size = attempt;
      break;
    }
  }
  if (size == 0) return;

  while (chunks.Count() < kMaxChunks) {
    std::int64_t want = size;
    if (fit) {
      const std::uint64_t rest = chunks.TotalSize() < globalMem ? globalMem - chunks.TotalSize() : 0;
      want = std::min<std::int64_t>(size, static_cast<std::int64_t>(rest & ~(kBaseChunkGranularity - 1)));
      if (want < kLastChunkFloor) return;
    }
    if (!claim(want)) {
      std::int64_t step = want >> 6;
      for (int j = 0; j < kLastChunkAttempts && chunks.Count() < kMaxChunks; ++j) {
        std::int64_t attempt = want - j * step;
        if (attempt < kLastChunkFloor || claim(attempt)) break;
      }
      return;
    }
    if (chunks.TotalSize() >= globalMem) return;
  }
}

void LogAllocation(RunContext& run, const ChunkList& chunks) {
  PostLogLine(run, "Memory chunks count:  " + FormatSigned(chunks.Count()));
  run.currentLevel = 2;
  for (int i = 0; i < chunks.Count(); ++i) {
    PostLogLine(run, "Chunk " + FormatSigned(i) + "  size: " + FormatUnsigned(chunks.Size(i)));
  }
  run.currentLevel = 1;
  PostStatusLine(run, "Allocated " + std::to_string(chunks.TotalSize() / kMiB) + " MiB total, in " +
                          FormatSigned(chunks.Count()) + " chunks");
}

// Some drivers give a fraction of what the device has (a card without
// resizable BAR may report 256 MiB of 16 GiB): the run then says so, where
// "All tests OK." alone would read as a verdict on the whole card.
void LogSmallCoverage(RunContext& run, std::uint64_t tested, std::uint64_t deviceMem) {
  if (tested * 2 >= deviceMem) return;
  PostLogLine(run, "Testing only " + std::to_string(tested / kMiB) + " MiB of the device's " +
                       std::to_string(deviceMem / kMiB) + " MiB (" + std::to_string(tested * 100 / deviceMem) + " %).");
}

// The fewest work-items a test launches with, the most loop iterations
// each: the launches whose size the plan fixes have at most
// kPlanLaunchLimit work-items and no more than any kernel's work-group size,
// cut to whole groups, and a GPU's fills and checks have at least as many as
// that wherever the chunk gives each of them a unit to do.
std::uint32_t NarrowestLaunch(const std::array<KernelEntry, kKernelCount>& kernels) {
  std::uint32_t narrowest = kPlanLaunchLimit;
  for (const KernelEntry& entry : kernels) narrowest = std::min(narrowest, entry.workGroupSize);
  return std::max<std::uint32_t>(WholeGroupWidth(narrowest), 1);
}

// What the reach probe must also walk for a chunk of `size` bytes when all
// chunks together hold `total`: the random access kernel's loops grow with
// the chunk's share of the accesses, not with its size, so that on a small
// claim they are the longest.
std::uint64_t AccessLoopStepsOf(std::uint32_t size, std::uint64_t total, std::uint32_t accessWorkItems) {
  return AccessLoopSteps(AccessCount(size / 4, total / 4), size / 4, accessWorkItems);
}

// The first chunk whose last word the probe's walk does not reach, or the
// probe's failure; Reached when it reaches every chunk's.
struct ReachSurvey {
  Reach reach = Reach::Reached;
  int slot = -1;
};

ReachSurvey SurveyReach(RunContext& run, const ChunkList& chunks, ReachProbe& probe, std::uint32_t accessWorkItems) {
  const std::vector<cl_mem> handles = chunks.Handles();
  for (int slot = 0; slot < chunks.Count(); ++slot) {
    const std::uint32_t size = chunks.Size(slot);
    Reach reach = probe.ReachesEndOf(run, handles[static_cast<size_t>(slot)], size,
                                     AccessLoopStepsOf(size, chunks.TotalSize(), accessWorkItems));
    if (reach != Reach::Reached) return {reach, slot};
  }
  return {};
}

// Sizes in whole MiB where they are, else in KiB: halving 30 MiB gives 7.5.
std::string SizeText(std::uint64_t bytes) {
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes / 1024) + " KiB";
}

int ReportReachProbeFailure(RunContext& run, const ReachProbe& probe) {
  return ReportError(run, 468, "Error: Could not check that the kernels reach every memory chunk!",
                     OpenClResult(probe.Status()));
}

// "the 1 chunk", "the 3 chunks".
std::string TheChunks(int count) { return "the " + FormatSigned(count) + (count == 1 ? " chunk" : " chunks"); }

// The error of a refusal that leaves no chunk to test, at `where`.
int ReportFirstChunkRefused(RunContext& run, const std::string& where, cl_int status) {
  return ReportError(run, 476, "Error: The driver refused the memory of the first chunk at " + where + "!",
                     OpenClResult(status));
}

// Gives back the chunk in `slot` and every chunk above it, after the driver
// refused to give that chunk its memory at the reach check, the first kernel
// on it: a driver that gives memory lazily may refuse it there even after
// the fill of the claim, and the chunks claimed after it with it. Logs it in
// one line and returns 0, or error 476 when no chunk is left.
int ReleaseChunksFrom(RunContext& run, ChunkList& chunks, int slot) {
  const int count = chunks.Count();
  while (chunks.Count() > slot) chunks.ReleaseLast();
  if (chunks.Count() == 0) return ReportFirstChunkRefused(run, "the reach check", CL_MEM_OBJECT_ALLOCATION_FAILURE);
  PostLogLine(run, "The driver refused the memory of chunk " + FormatSigned(slot) + " of " + FormatSigned(count) +
                       " at the reach check: testing the " + std::to_string(chunks.TotalSize() / kMiB) + " MiB of " +
                       TheChunks(chunks.Count()) + " below it.");
  return 0;
}

int ReportUnreachable(RunContext& run, std::uint64_t unreached) {
  return ReportError(
      run, 466, "Error: Kernels on this device do not reach the end of a memory chunk of " + SizeText(unreached) + "!");
}

// Claims `target` bytes again in chunks of `size`, the last one smaller, for
// as long as the driver grants them.
void ClaimChunksOf(RunContext& run, ChunkList& chunks, std::uint32_t size, std::uint64_t target, cl_context context,
                   cl_command_queue queue) {
  while (chunks.TotalSize() < target) {
    const std::uint64_t rest = target - chunks.TotalSize();
    if (!CreateChunk(run, chunks, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, rest)), context, queue))
      return;
  }
}

// Where the kernels do not reach the end of every chunk, claims the same
// memory again in chunks no larger than what they reach, found by halving
// the chunk they missed, so that all of it is still tested. The random
// access launch has `accessWorkItems` work-items. Returns 0 or the error.
int ClaimReachableChunks(RunContext& run, ChunkList& chunks, ReachProbe& probe, std::uint32_t accessWorkItems,
                         cl_context context, cl_command_queue queue) {
  ReachSurvey survey = SurveyReach(run, chunks, probe, accessWorkItems);
  while (survey.reach == Reach::Failed && probe.Status() == CL_MEM_OBJECT_ALLOCATION_FAILURE) {
    if (int code = ReleaseChunksFrom(run, chunks, survey.slot); code != 0) return code;
    survey = SurveyReach(run, chunks, probe, accessWorkItems);
  }
  if (survey.reach == Reach::Failed) return ReportReachProbeFailure(run, probe);
  if (survey.reach == Reach::Reached) return 0;

  const std::uint64_t target = chunks.TotalSize();
  const cl_mem chunk = chunks.Handles()[static_cast<size_t>(survey.slot)];
  std::uint32_t unreached = chunks.Size(survey.slot);
  std::uint32_t size = unreached;
  Reach reach = Reach::NotReached;
  while (reach == Reach::NotReached) {
    unreached = size;
    size = (size / 2) & ~(kReachGranularity - 1);
    if (size < kReachFloor) return ReportUnreachable(run, unreached);
    reach = probe.ReachesEndOf(run, chunk, size, AccessLoopStepsOf(size, target, accessWorkItems));
  }
  if (reach == Reach::Failed) return ReportReachProbeFailure(run, probe);
  if (std::uint64_t{size} * kMaxChunks < target) {
    return ReportError(run, 466,
                       "Error: Kernels on this device reach only chunks of " + SizeText(size) +
                           ", too small to hold the memory in " + FormatSigned(kMaxChunks) + " chunks!");
  }

  PostLogLine(run, "Kernels on this device do not reach the end of a memory chunk of " + SizeText(unreached) +
                       ": claiming chunks of at most " + SizeText(size) + ".");
  while (chunks.Count() > 0) chunks.ReleaseLast();
  ClaimChunksOf(run, chunks, size, target, context, queue);
  if (chunks.Count() == 0) return ReportError(run, 464, "Error: Could not allocate memory buffers!");
  survey = SurveyReach(run, chunks, probe, accessWorkItems);
  if (survey.reach == Reach::Failed) return ReportReachProbeFailure(run, probe);
  if (survey.reach == Reach::NotReached) return ReportUnreachable(run, chunks.Size(survey.slot));
  return 0;
}

// Claims the run's memory again in smaller chunks when the driver ended a
// test's launch early on the chunks it had.
class ChunksOnDevice : public ChunkResizer {
 public:
  ChunksOnDevice(RunContext& run, ChunkList& chunks, ReachProbe& probe, std::uint32_t accessWorkItems,
                 cl_context context, cl_command_queue queue, cl_mem results)
      : run_(run),
        chunks_(chunks),
        probe_(probe),
        accessWorkItems_(accessWorkItems),
        context_(context),
        queue_(queue),
        results_(results),
        handles_(chunks.Handles()) {}

  std::span<const cl_mem> Handles() const { return handles_; }

  // Whichever chunk the launch was on, and whether the driver lacked memory
  // for that chunk's store or for the launch's own scratch, what it lacks
  // is free memory: the top chunk's gives it that and keeps the rest tested,
  // and a launch refused again gives back the next one.
  int ReleaseTopChunk(const char* kernelName, int slot, cl_int refusal, std::span<const cl_mem>& chunks) override {
    chunks = {};
    handles_.clear();
    // The launches queued before the refusal still count their finished
    // work-items: they end, and their counts go, before the pass runs again.
    cl_int status = AwaitWork(run_, queue_, "kernel", chunks_.TotalSize());
    if (status == CL_SUCCESS) status = ClearResultCounts(run_, queue_, results_);
    if (status != CL_SUCCESS) {
      return ReportError(run_, 476,
                         "Error: The device could not finish the work queued before the driver refused memory!",
                         OpenClResult(status));
    }
    const int count = chunks_.Count();
    if (count <= 1) return ReportFirstChunkRefused(run_, std::string("kernel ") + kernelName, refusal);
    chunks_.ReleaseLast();
    PostLogLine(run_, "The driver refused memory at kernel " + std::string(kernelName) + " on chunk " +
                          FormatSigned(slot) + " of " + FormatSigned(count) + " (" + OpenClStatusName(refusal) +
                          "): giving back chunk " + FormatSigned(count - 1) + " and running the pass again on the " +
                          std::to_string(chunks_.TotalSize() / kMiB) + " MiB of " + TheChunks(chunks_.Count()) +
                          " below it.");
    return TestTheClaimAgain(chunks);
  }

  int ClaimSmallerChunks(const char* kernelName, std::span<const cl_mem>& chunks) override {
    const std::uint64_t target = chunks_.TotalSize();
    std::uint32_t largest = 0;
    for (int slot = 0; slot < chunks_.Count(); ++slot) largest = std::max(largest, chunks_.Size(slot));
    const std::uint32_t size = (largest / 2) & ~(kReachGranularity - 1);
    if (size < kReachFloor || std::uint64_t{size} * kMaxChunks < target)
      return ReportShortLaunch(run_, run_.shortLaunch);

    PostLogLine(run_, "The driver ended kernel " + std::string(kernelName) + " early on memory chunks of " +
                          SizeText(largest) + ": claiming chunks of at most " + SizeText(size) +
                          " and running the pass again.");
    chunks = {};
    handles_.clear();
    while (chunks_.Count() > 0) chunks_.ReleaseLast();
    ClaimChunksOf(run_, chunks_, size, target, context_, queue_);
    if (chunks_.Count() == 0) return ReportError(run_, 464, "Error: Could not allocate memory buffers!");
    return TestTheClaimAgain(chunks);
  }

 private:
  // After chunks went back or were claimed anew: the kernels must reach
  // every chunk that is left, and the log tells the new list.
  int TestTheClaimAgain(std::span<const cl_mem>& chunks) {
    if (int code = ClaimReachableChunks(run_, chunks_, probe_, accessWorkItems_, context_, queue_); code != 0)
      return code;
    LogAllocation(run_, chunks_);
    run_.currentLevel = 2;
    handles_ = chunks_.Handles();
    chunks = handles_;
    return 0;
  }

  RunContext& run_;
  ChunkList& chunks_;
  ReachProbe& probe_;
  std::uint32_t accessWorkItems_;
  cl_context context_;
  cl_command_queue queue_;
  cl_mem results_;
  std::vector<cl_mem> handles_;
};

// What the claim aims at: the device's `reported` global memory less what
// it must leave, or `limited`, what --memory-limit leaves of it, where that
// is less. Told in one log line where the reserve or the host's share is what
// limits it, or a GPU's memory is the host's (a processor's always is: only
// a share that limits it is told).
ClaimTarget ClaimTargetOf(RunContext& run, cl_device_id device, const DeviceFacts& facts, const MemoryKind& kind,
                          std::uint64_t reported, std::uint64_t limited) {
  const bool shared = kind.hostUnified && !facts.cpu;
  const std::optional<std::uint64_t> hostAvailable =
      shared || facts.cpu ? HostAvailableMemory() : std::nullopt;
  ClaimTarget target =
      ChooseClaimTarget({facts.cpu, kind.hostUnified, reported, hostAvailable, ReadDriverFreeMemory(device)});
  if (target.bytes >= limited) target = {limited, ClaimLimit::Whole};
  if (target.limit == ClaimLimit::HostShare) {
    PostLogLine(run, "This device's memory is the host's: claiming at most " + std::to_string(target.bytes / kMiB) +
                         " MiB, three quarters of the " + std::to_string(*hostAvailable / kMiB) +
                         " MiB the host has available.");
  } else if (shared) {
    PostLogLine(run, "This device's memory is the host's.");
  } else if (target.limit == ClaimLimit::GpuReserve) {
    PostLogLine(run, "Leaving " + std::to_string((reported - target.bytes) / kMiB) +
                         " MiB of the device's memory unclaimed for what the driver needs beyond the buffers.");
  }
  return target;
}

}  // namespace

ChunkList::~ChunkList() {
  while (!slots_.empty()) slots_.pop_back();
}

std::vector<cl_mem> ChunkList::Handles() const {
  std::vector<cl_mem> handles;
  handles.reserve(slots_.size());
  for (const Slot& slot : slots_) handles.push_back(slot.buffer.Get());
  return handles;
}

void ChunkList::Add(BufferOwner chunk) {
  std::uint32_t size = ChunkSize(chunk.Get());
  slots_.push_back({std::move(chunk), size});
  totalSize_ += size;
}

void ChunkList::ReleaseLast() {
  totalSize_ -= slots_.back().size;
  slots_.pop_back();
}

bool CreateChunk(RunContext& run, ChunkList& chunks, std::uint32_t size, cl_context context, cl_command_queue queue) {
  if (chunks.Count() >= kMaxChunks) return false;
  BufferOwner chunk(clCreateBuffer(context, CL_MEM_READ_WRITE, size, nullptr, nullptr));
  if (!chunk || CommitChunk(run, queue, chunk.Get(), size) != CL_SUCCESS) return false;
  chunks.Add(std::move(chunk));
  return true;
}

void TrimSpill(RunContext& run, ChunkList& chunks, std::uint64_t limit) {
  if (chunks.TotalSize() <= limit) return;
  PostLogLine(run, "Spilling out of device memory detected: " + std::to_string(chunks.TotalSize() / kMiB) + " MiB in " +
                       FormatSigned(chunks.Count()) + " chunks.");
  PostLogLine(run, "Releasing extra memory.");
  while (chunks.Count() > 1 && chunks.TotalSize() > limit) chunks.ReleaseLast();
}

ClaimedMemory::~ClaimedMemory() = default;

int ClaimDeviceMemory(RunContext& run, cl_device_id device, cl_context context,
                      const std::array<KernelEntry, kKernelCount>& kernels, ClaimedMemory& memory) {
  std::uint64_t maxAlloc = 0;
  std::uint64_t globalMem = 0;
  cl_int status = CL_SUCCESS;
  // The device's own figure, before --memory-limit: what a reserve is taken from.
  std::uint64_t reportedGlobalMem = 0;
  if (!ReadDeviceBytes(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, maxAlloc, status))
    return ReportError(run, 406, "Could not get device maxAllocSize. ", OpenClResult(status));
  if (!ReadDeviceBytes(device, CL_DEVICE_GLOBAL_MEM_SIZE, globalMem, status))
    return ReportError(run, 407, "Could not get device global memory size. ", OpenClResult(status));
  reportedGlobalMem = globalMem;
  if (run.options.memoryLimit != 0) {
    globalMem = std::min(globalMem, run.options.memoryLimit);
    maxAlloc = std::min(maxAlloc, globalMem);
  }
  if (maxAlloc < kMinAllocSize) return ReportError(run, 410, "Max allocation size too small!");

  BufferOwner& results = memory.results_;
  QueueOwner& queue = memory.queue_;
  queue.Reset(clCreateCommandQueue(context, device, 0, &status));
  if (!queue) return ReportError(run, 470, "Cannot create OpenCL command buffer.", OpenClResult(status));
  results.Reset(clCreateBuffer(context, CL_MEM_READ_WRITE, kResultsBufferBytes, nullptr, &status));
  // Filled whole, as each chunk is, so that a driver that gives memory late
  // gives the results buffer its memory before any chunk's; the word's wait
  // waits for the fill too.
  const cl_uint zero = 0;
  static_assert(kResultsBufferBytes % sizeof zero == 0);
  if (results)
    status = clEnqueueFillBuffer(queue.Get(), results.Get(), &zero, sizeof zero, 0, kResultsBufferBytes, 0, nullptr,
                                 nullptr);
  if (results && status == CL_SUCCESS) status = WriteWord(run, queue.Get(), results.Get(), kResultsMarker);
  if (results && status == CL_SUCCESS) status = ClearResultCounts(run, queue.Get(), results.Get());
  if (!results || status != CL_SUCCESS)
    return ReportError(run, 460, "Error: Could not allocate memory for results on device!", OpenClResult(status));

  const DeviceFacts facts = ReadDeviceFacts(device);
  const MemoryKind memoryKind = ReadMemoryKind(device);
  run.errorCorrection = memoryKind.errorCorrection;
  // A processor device's launches take nothing beyond their buffers.
  if (!facts.cpu) {
    if (int code = WarmUpKernels(run, context, queue.Get(), kernels); code != 0) return code;
  }
  // The memory the run sets out to test: the device's, or what --memory-limit leaves of it.
  const std::uint64_t deviceMem = globalMem;
  const ClaimTarget target = ClaimTargetOf(run, device, facts, memoryKind, reportedGlobalMem, globalMem);
  if (target.bytes < globalMem) {
    globalMem = target.bytes;
    maxAlloc = std::min(maxAlloc, globalMem);
  }
  const std::uint32_t base = BaseChunkSize(maxAlloc, globalMem);
  const AccessShape accessShape =
      RandomAccessShape(facts.cpu, facts.computeUnits, kernels[kRandomAccessAndCheck].workGroupSize);
  ReachProbe& probe = memory.probe_.emplace(kernels[kRandomFill].kernel, queue.Get(), NarrowestLaunch(kernels));
  if (!probe.Ready()) return ReportReachProbeFailure(run, probe);
  ChunkList& chunks = memory.chunks_;
  ClaimChunks(run, chunks, base, globalMem, target.limit != ClaimLimit::Whole, context, queue.Get());
  TrimSpill(run, chunks, globalMem);
  if (chunks.Count() == 0) return ReportError(run, 464, "Error: Could not allocate memory buffers!");
  if (int code = ClaimReachableChunks(run, chunks, probe, accessShape.globalSize, context, queue.Get()); code != 0)
    return code;

  LogAllocation(run, chunks);
  LogSmallCoverage(run, chunks.TotalSize(), deviceMem);
  run.currentLevel = 2;
  auto resizer =
      std::make_unique<ChunksOnDevice>(run, chunks, probe, accessShape.globalSize, context, queue.Get(), results.Get());
  TestResources& resources = memory.resources_;
  resources.queue = queue.Get();
  resources.device = facts;
  resources.kernels = kernels;
  resources.chunks = resizer->Handles();
  resources.resultsBuffer = results.Get();
  memory.resizer_ = std::move(resizer);
  return 0;
}

}  // namespace quillotron
