#include "runner/run_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "common/opencl_owner.h"
#include "common/test_resources.h"
#include "device/device_memory.h"
#include "procedures/iteration_pause.h"
#include "run/run_context.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/recorded_run_context.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::kGiB;
using fakecl::kMiB;
using fakecl::ObjectKind;

// Claims memory on a scripted device and stops the tests at their first pass,
// so each test sees the claim, the log lines and the releases.
class DeviceMemoryTest : public fakecl::FakeOpenClTest {
 protected:
  void SetUp() override {
    FakeOpenClTest::SetUp();
    stopRequested = true;
    // A host that does not tell what it has available: the claim is not
    // capped by the memory of the host the tests run on.
    fakecl::machine().meminfo = "MemTotal:       1024 kB\n";
  }
  void TearDown() override { fakecl::machine().meminfo.clear(); }

  int Claim(cl_ulong globalMem, cl_ulong maxAlloc) {
    fakecl::machine().platforms[0].devices[0].globalMemSize = globalMem;
    fakecl::machine().platforms[0].devices[0].maxAllocSize = maxAlloc;
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    int result = RunOnKernels(scope_, device, context, Kernels(context));
    ReleaseKernels();
    clReleaseContext(context);
    return result;
  }

  // The run's kernels come from a program, which the reach probe takes its
  // own kernel from; only a GPU's launches before the claim launch them here.
  std::array<KernelEntry, kKernelCount> Kernels(cl_context context) {
    const char* source = "kernels";
    program_.Reset(clCreateProgramWithSource(context, 1, &source, nullptr, nullptr));
    std::array<KernelEntry, kKernelCount> kernels{};
    for (int k = 0; k < kKernelCount; ++k) {
      kernels_[k].Reset(clCreateKernel(program_.Get(), kKernelNames[k], nullptr));
      kernels[k] = {kernels_[k].Get(), groupSize_};
    }
    kernels[kCopyBlocksCheck].workGroupSize = 32;
    return kernels;
  }

  void ReleaseKernels() {
    for (int k = kKernelCount - 1; k >= 0; --k) kernels_[k].Reset();
    program_.Reset();
  }

  // The chunk sizes the run was given, in MiB, from its log.
  std::vector<std::uint64_t> ChunkMiB() const {
    std::vector<std::uint64_t> sizes;
    for (const std::string& text : scope_.receiver.Texts()) {
      if (text.starts_with("Chunk ")) sizes.push_back(std::stoull(text.substr(text.find("size: ") + 6)) / kMiB);
    }
    return sizes;
  }

  // The allocation lines but those of the first claim's spill trim, if any.
  std::vector<std::string> LinesAfterSpillTrim() const {
    std::vector<std::string> lines;
    for (const ProgressMessage& line : AllocationLines()) {
      if (!line.text.starts_with("Spilling") && !line.text.starts_with("Releasing")) lines.push_back(line.text);
    }
    return lines;
  }

  // The work-group size of the kernels but the block copy check's, 32.
  std::uint32_t groupSize_ = 256;

  // The lines up to the test sequence's first.
  std::vector<ProgressMessage> AllocationLines() const {
    std::vector<ProgressMessage> lines;
    for (const ProgressMessage& record : scope_.receiver.Records()) {
      if (record.text.starts_with("Seed: ")) break;
      lines.push_back(record);
    }
    return lines;
  }

  testkit::RecordedRunContext scope_;
  ProgramOwner program_;
  std::array<KernelOwner, kKernelCount> kernels_;
};

// Chunks of one size, as many as given.
std::vector<std::uint64_t> Repeat(size_t count, std::uint64_t mib) { return std::vector<std::uint64_t>(count, mib); }

std::vector<std::uint64_t> Then(std::vector<std::uint64_t> chunks, std::uint64_t mib) {
  chunks.push_back(mib);
  return chunks;
}

fakecl::Fault RefuseAbove(size_t bytes, int occurrence = 0) {
  return {{.api = Api::CreateBuffer, .occurrence = occurrence, .bufferSizeAbove = bytes},
          CL_MEM_OBJECT_ALLOCATION_FAILURE};
}

// The driver grants the first `granted` requests for buffers larger than
// `above` bytes and refuses every later one.
std::vector<fakecl::Fault> RefuseAfter(int granted, size_t above) {
  // More requests than a claim ever makes: first chunk, second, filling,
  // repeating and last chunk.
  constexpr int kMostRequests = 32 + 1 + 64 + kMaxChunks + 64;
  std::vector<fakecl::Fault> faults;
  for (int occurrence = granted + 1; occurrence <= kMostRequests; ++occurrence)
    faults.push_back(RefuseAbove(above, occurrence));
  return faults;
}

struct ClaimCase {
  std::string name;
  cl_ulong globalMem;
  cl_ulong maxAlloc;
  std::vector<fakecl::Fault> faults;
  // What the run is given, slot 0 first.
  std::vector<std::uint64_t> chunkMiB;
  // Chunk buffers asked for, granted or not (the results buffer aside).
  int requests;
  std::vector<std::string> spillLines;
  std::string summary;
  // The line after the summary of a claim of less than half the device.
  std::string coverage = {};
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

// A processor device: its claim has no reserve and no launches before it.
class ClaimTest : public DeviceMemoryTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimTest, ClaimsUntilTheGlobalMemoryAndReleasesFromTheHighestSlot) {
  const ClaimCase& c = GetParam();
  fakecl::machine().platforms[0].devices[0].type = CL_DEVICE_TYPE_CPU;
  for (const fakecl::Fault& fault : c.faults) fakecl::machine().AddFault(fault);
  EXPECT_EQ(Claim(c.globalMem, c.maxAlloc), 5001);

  std::vector<ProgressMessage> expected;
  for (const std::string& line : c.spillLines) expected.push_back({true, false, 1, OutcomeNone, line});
  expected.push_back({true, false, 1, OutcomeNone, "Memory chunks count:  " + std::to_string(c.chunkMiB.size())});
  for (size_t i = 0; i < c.chunkMiB.size(); ++i) {
    expected.push_back(
        {true, false, 2, OutcomeNone, "Chunk " + std::to_string(i) + "  size: " + std::to_string(c.chunkMiB[i] * kMiB)});
  }
  expected.push_back({true, true, 1, OutcomeNone, c.summary});
  if (!c.coverage.empty()) expected.push_back({true, false, 1, OutcomeNone, c.coverage});
  std::vector<ProgressMessage> lines = AllocationLines();
  EXPECT_EQ(lines, expected);
  // The test sequence starts at level 2.
  EXPECT_EQ(scope_.receiver.Records().at(lines.size()).level, 2);
  EXPECT_EQ(fakecl::machine().CallCount(Api::CreateBuffer), 1 + c.requests);

  // Every chunk goes back once, the highest slot first (given back by the
  // spill trim or at the end), then the reach probe's kernel, the queue and
  // the results buffer; then the test's own kernels and program.
  // The reach probe's waits release their markers as they go.
  std::vector<fakecl::ReleaseEvent> releases;
  std::ranges::copy_if(fakecl::machine().Releases(), std::back_inserter(releases),
                       [](const fakecl::ReleaseEvent& release) { return release.kind != ObjectKind::Event; });
  // After the chunks: the probe, the queue, the results, the kernels, the
  // program and the context.
  const size_t afterChunks = 3 + kKernelCount + 2;
  ASSERT_GE(releases.size(), afterChunks + c.chunkMiB.size());
  const size_t chunkReleases = releases.size() - afterChunks;
  for (size_t i = 0; i < chunkReleases; ++i) {
    EXPECT_EQ(releases[i].kind, ObjectKind::Buffer);
    // Handles grow with creation, so a higher slot has a higher one.
    if (i > 0) {
      EXPECT_LT(releases[i].handle, releases[i - 1].handle);
    }
  }
  for (size_t slot = 0; slot < c.chunkMiB.size(); ++slot)
    EXPECT_EQ(releases[chunkReleases - 1 - slot].label, std::to_string(c.chunkMiB[slot] * kMiB));
  EXPECT_EQ(releases[chunkReleases].label, "MarkReach");
  EXPECT_EQ(releases[chunkReleases + 1].kind, ObjectKind::Queue);
  EXPECT_EQ(releases[chunkReleases + 2].kind, ObjectKind::Buffer);
  EXPECT_EQ(releases[chunkReleases + 2].label, std::to_string(kResultsBufferBytes));
  EXPECT_EQ(releases[chunkReleases + 3 + kKernelCount + 1].kind, ObjectKind::Context);
  ExpectNothingAlive();
}

// A processor device's memory is the host's: its driver reports 24 GiB, the
// host has 8 GiB available, and the claim takes three quarters of them.
TEST_F(DeviceMemoryTest, ProcessorDeviceClaimsThreeQuartersOfTheHostsAvailableMemory) {
  fakecl::machine().platforms[0].devices[0].type = CL_DEVICE_TYPE_CPU;
  fakecl::machine().meminfo = "MemTotal:       33554432 kB\nMemAvailable:    8388608 kB\n";
  EXPECT_EQ(Claim(24 * kGiB, 6 * kGiB), 5001);
  const std::vector<ProgressMessage> lines = AllocationLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text,
            "This device's memory is the host's: claiming at most 6144 MiB, three quarters of the 8192 MiB the host "
            "has available.");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const ProgressMessage& line) { return line.text.find("the host's") != std::string::npos; }),
            1);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const ProgressMessage& line) { return line.text.starts_with("Allocated 6144 MiB total"); }),
            lines.end());
  ExpectNothingAlive();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ClaimTest,
    ::testing::Values(
        // The first chunk and a second of 1 GiB, filling gets the third, and
        // the eighth reaches the global memory.
        ClaimCase{"EightGiBWithTwoGiBAllocations", 8 * kGiB, 2 * kGiB, {}, Repeat(8, 1024), 8, {},
                  "Allocated 8192 MiB total, in 8 chunks"},
        // 1 GiB is at least half the global memory, so chunks of 512 MiB; the
        // third overshoots and goes back.
        ClaimCase{"SpillIsTrimmedDownToTheGlobalMemory", 1 * kGiB, 1 * kGiB, {}, Repeat(2, 512), 3,
                  {"Spilling out of device memory detected: 1536 MiB in 3 chunks.", "Releasing extra memory."},
                  "Allocated 1024 MiB total, in 2 chunks"},
        // 32 first-chunk sizes, filling from 1024 MiB down to 512 MiB in steps
        // of 128 MiB, then 15 repeats.
        ClaimCase{"RefusalsAbove600MiBShrinkTheSizesInFixedSteps", 8 * kGiB, 2 * kGiB, {RefuseAbove(600 * kMiB)},
                  Repeat(16, 512), 32 + 5 + 15, {}, "Allocated 8192 MiB total, in 16 chunks"},
        // Allocations of 20 GiB halve down to 640 MiB.
        ClaimCase{"EightyGiBWithTwentyGiBAllocations", 80 * kGiB, 20 * kGiB, {}, Repeat(128, 640), 128, {},
                  "Allocated 81920 MiB total, in 128 chunks"},
        ClaimCase{"TwentyFourGiBWithSixGiBAllocations", 24 * kGiB, 6 * kGiB, {}, Repeat(32, 768), 32, {},
                  "Allocated 24576 MiB total, in 32 chunks"},
        ClaimCase{"TwoGiBWithSixtyFourMiBAllocations", 2 * kGiB, 64 * kMiB, {}, Repeat(32, 64), 32, {},
                  "Allocated 2048 MiB total, in 32 chunks"},
        // Filling gets 384 MiB (768 MiB less a step of 24 GiB / 64), repeated
        // 63 times.
        ClaimCase{"RefusalsAbove600MiBOnTwentyFourGiB", 24 * kGiB, 6 * kGiB, {RefuseAbove(600 * kMiB)},
                  Repeat(64, 384), 32 + 2 + 63, {}, "Allocated 24576 MiB total, in 64 chunks"},
        // After 40 chunks the repeat is refused, and so are the 64 sizes of
        // the last chunk, 640 MiB down to 10 MiB.
        ClaimCase{"RefusalHalfWay", 80 * kGiB, 20 * kGiB, RefuseAfter(40, kResultsBufferBytes), Repeat(40, 640),
                  40 + 1 + 64, {}, "Allocated 25600 MiB total, in 40 chunks",
                  "Testing only 25600 MiB of the device's 81920 MiB (31 %)."},
        // The last chunk shrinks in steps of 10 MiB until 600 MiB is granted.
        ClaimCase{"RefusalHalfWayThenALastSmallerChunk", 80 * kGiB, 20 * kGiB, RefuseAfter(40, 600 * kMiB),
                  Then(Repeat(40, 640), 600), 40 + 1 + 5, {}, "Allocated 26200 MiB total, in 41 chunks",
                  "Testing only 26200 MiB of the device's 81920 MiB (31 %)."},
        ClaimCase{"SpillAfterMoreThanSixteenChunks", 2 * kGiB + 100 * kMiB, 64 * kMiB, {}, Repeat(33, 64), 34,
                  {"Spilling out of device memory detected: 2176 MiB in 34 chunks.", "Releasing extra memory."},
                  "Allocated 2112 MiB total, in 33 chunks"},
        // A device larger than the chunks can cover: no buffer is requested
        // once every slot is taken.
        ClaimCase{"NoMoreChunksThanTheBound", 2048 * kGiB, 1 * kGiB, {}, Repeat(kMaxChunks, 1024), kMaxChunks, {},
                  "Allocated 1048576 MiB total, in 1024 chunks"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

// A GPU's claim: the launches before it, the reserve that a card of 2 GiB or
// more leaves, and the refusals of a driver that gives memory late, at the
// fill of the claim or at the reach check's kernel.
struct GpuClaimCase {
  std::string name;
  cl_ulong globalMem;
  cl_ulong maxAlloc;
  std::vector<fakecl::Fault> faults;
  int code;
  // The lines before the chunk list, or the error.
  std::vector<std::string> lines;
  std::vector<std::uint64_t> chunkMiB;
  // --memory-limit in MiB; 0 for none.
  std::uint64_t limitMiB = 0;
};

void PrintTo(const GpuClaimCase& c, std::ostream* out) { *out << c.name; }

class GpuClaimTest : public DeviceMemoryTest, public ::testing::WithParamInterface<GpuClaimCase> {};

TEST_P(GpuClaimTest, LaunchesEveryKernelFirstAndTestsWhatTheDriverKeepsGiving) {
  const GpuClaimCase& c = GetParam();
  for (const fakecl::Fault& fault : c.faults) fakecl::machine().AddFault(fault);
  scope_.options.memoryLimit = c.limitMiB * kMiB;
  EXPECT_EQ(Claim(c.globalMem, c.maxAlloc), c.code);
  std::vector<std::string> lines;
  for (const std::string& text : scope_.receiver.Texts()) {
    if (text.starts_with("Memory chunks count:")) break;
    lines.push_back(text);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(ChunkMiB(), c.chunkMiB);
  ExpectNothingAlive();
  if (c.code == 478) return;
  // Every kernel of the plan was launched once before the first chunk was asked for.
  const auto& launches = fakecl::machine().Launches();
  ASSERT_GE(launches.size(), static_cast<size_t>(kKernelCount));
  for (int k = 0; k < kKernelCount; ++k) EXPECT_EQ(launches[static_cast<size_t>(k)].kernel, kKernelNames[k]);
}

// The fills of the chunks after the first `granted` are refused (the
// results buffer's is not counted).
std::vector<fakecl::Fault> RefuseFillsAfter(int granted) {
  std::vector<fakecl::Fault> faults;
  for (int occurrence = granted + 1; occurrence <= granted + 2 + 64; ++occurrence)
    faults.push_back({{.api = Api::EnqueueFillBuffer, .occurrence = occurrence, .bufferSizeAbove = kResultsBufferBytes},
                      CL_MEM_OBJECT_ALLOCATION_FAILURE});
  return faults;
}

fakecl::Fault RefuseProbe(int occurrence) {
  return {{.api = Api::EnqueueNDRangeKernel, .occurrence = occurrence, .kernel = "MarkReach"},
          CL_MEM_OBJECT_ALLOCATION_FAILURE};
}

const char* const kReserveLine =
    "Leaving 256 MiB of the device's memory unclaimed for what the driver needs beyond the buffers.";

INSTANTIATE_TEST_SUITE_P(
    Drivers, GpuClaimTest,
    ::testing::Values(
        // Below 2 GiB the whole card, as before.
        GpuClaimCase{"SmallCardClaimsAll", 1 * kGiB, 256 * kMiB, {}, 5001, {}, Repeat(4, 256)},
        // The chunk that reaches 7936 MiB is cut to 768 MiB.
        GpuClaimCase{"ReserveOfAnEightGiBCard", 8 * kGiB, 2 * kGiB, {}, 5001, {kReserveLine},
                     Then(Repeat(7, 1024), 768)},
        // The driver gives 6 GiB and refuses the fill of every later chunk,
        // also the 64 smaller sizes of the last.
        GpuClaimCase{"LazyRefusalAtTheFill", 8 * kGiB, 2 * kGiB, RefuseFillsAfter(6), 5001, {kReserveLine},
                     Repeat(6, 1024)},
        GpuClaimCase{"LazyRefusalAtTheReachCheck", 8 * kGiB, 2 * kGiB, {RefuseProbe(3)}, 5001,
                     {kReserveLine,
                      "The driver refused the memory of chunk 2 of 8 at the reach check: testing the 2048 MiB of the "
                      "2 chunks below it."},
                     Repeat(2, 1024)},
        GpuClaimCase{"LazyRefusalOfTheFirstChunk", 8 * kGiB, 2 * kGiB, {RefuseProbe(1)}, 476,
                     {kReserveLine, "Error 476: Error: The driver refused the memory of the first chunk at the reach "
                                    "check!"},
                     {}},
        // --memory-limit below what the reserve leaves: the limit alone.
        GpuClaimCase{"MemoryLimitBelowTheReserve", 8 * kGiB, 2 * kGiB, {}, 5001, {}, Repeat(4, 1024), 4096},
        // Above it: the reserve, taken from the card's own 8 GiB.
        GpuClaimCase{"MemoryLimitAboveTheReserve", 8 * kGiB, 2 * kGiB, {}, 5001, {kReserveLine},
                     Then(Repeat(7, 1024), 768), 8000},
        // A kernel that cannot be launched before the claim is told by name.
        GpuClaimCase{"LaunchBeforeTheClaimFails", 8 * kGiB, 2 * kGiB,
                     {{{.api = Api::EnqueueNDRangeKernel, .occurrence = 1, .kernel = "CopyBlocks"},
                       CL_OUT_OF_RESOURCES}},
                     478,
                     {"Error 478: Error: Could not launch kernel CopyBlocks before claiming the memory!"},
                     {}}),
    [](const ::testing::TestParamInfo<GpuClaimCase>& info) { return info.param.name; });

const char* const kProbeFailure = "Error 468: Error: Could not check that the kernels reach every memory chunk!";

TEST_F(DeviceMemoryTest, FailuresBeforeTheTests) {
  struct Case {
    const char* name;
    std::optional<fakecl::Fault> fault;
    cl_ulong maxAlloc;
    int code;
    std::string line;
    // What the error event carries: the failing call's result, none where
    // no call failed.
    std::optional<cl_int> status;
  };
  const Case cases[] = {
      {"max allocation unreadable", fakecl::Fault{{Api::GetDeviceInfo, CL_DEVICE_MAX_MEM_ALLOC_SIZE}}, 1 * kGiB, 406,
       "Error 406: Could not get device maxAllocSize. ", CL_INVALID_VALUE},
      {"max allocation of the wrong size", fakecl::Fault{{Api::GetDeviceInfo, CL_DEVICE_MAX_MEM_ALLOC_SIZE}, CL_SUCCESS, 4},
       1 * kGiB, 406, "Error 406: Could not get device maxAllocSize. ", std::nullopt},
      {"global memory unreadable", fakecl::Fault{{Api::GetDeviceInfo, CL_DEVICE_GLOBAL_MEM_SIZE}, CL_INVALID_DEVICE},
       1 * kGiB, 407, "Error 407: Could not get device global memory size. ", CL_INVALID_DEVICE},
      {"allocations below 32 MiB", std::nullopt, 32 * kMiB - 1, 410, "Error 410: Max allocation size too small!",
       std::nullopt},
      {"no command queue", fakecl::Fault{{Api::CreateCommandQueue}, CL_OUT_OF_HOST_MEMORY}, 1 * kGiB, 470,
       "Error 470: Cannot create OpenCL command buffer.", CL_OUT_OF_HOST_MEMORY},
      {"no results buffer",
       fakecl::Fault{{Api::CreateBuffer, std::nullopt, std::nullopt, fakecl::Phase::Any, 1},
                     CL_MEM_OBJECT_ALLOCATION_FAILURE},
       1 * kGiB, 460, "Error 460: Error: Could not allocate memory for results on device!",
       CL_MEM_OBJECT_ALLOCATION_FAILURE},
      {"results buffer cannot be written",
       fakecl::Fault{{Api::EnqueueWriteBuffer, std::nullopt, std::nullopt, fakecl::Phase::Any, 1}, CL_OUT_OF_RESOURCES},
       1 * kGiB, 460, "Error 460: Error: Could not allocate memory for results on device!", CL_OUT_OF_RESOURCES},
      {"results buffer's tally cannot be cleared",
       fakecl::Fault{{Api::EnqueueWriteBuffer, std::nullopt, std::nullopt, fakecl::Phase::Any, 2}, CL_OUT_OF_RESOURCES},
       1 * kGiB, 460, "Error 460: Error: Could not allocate memory for results on device!", CL_OUT_OF_RESOURCES},
      // Many refusals, none of them the one to tell.
      {"no chunk at all", fakecl::Fault{{.api = Api::CreateBuffer, .bufferSizeAbove = kResultsBufferBytes}}, 1 * kGiB, 464,
       "Error 464: Error: Could not allocate memory buffers!", std::nullopt},
      {"every probe write fails", fakecl::Fault{{.api = Api::EnqueueWriteBuffer, .bufferSizeAbove = kResultsBufferBytes}}, 1 * kGiB,
       464, "Error 464: Error: Could not allocate memory buffers!", std::nullopt},
      // The test's own kernels are made first, the reach probe's last.
      {"no program to take the reach probe from", fakecl::Fault{{Api::GetKernelInfo}, CL_INVALID_KERNEL}, 1 * kGiB,
       468, kProbeFailure, CL_INVALID_KERNEL},
      {"the program answered in the wrong size", fakecl::Fault{{Api::GetKernelInfo}, CL_SUCCESS, 4}, 1 * kGiB, 468,
       kProbeFailure, std::nullopt},
      {"no reach probe kernel",
       fakecl::Fault{{.api = Api::CreateKernel, .occurrence = kKernelCount + 1}, CL_INVALID_KERNEL_NAME},
       1 * kGiB, 468, kProbeFailure, CL_INVALID_KERNEL_NAME},
      {"the reach probe does not launch", fakecl::Fault{{Api::EnqueueNDRangeKernel}, CL_OUT_OF_RESOURCES}, 1 * kGiB,
       468, kProbeFailure, CL_OUT_OF_RESOURCES},
      {"the reach probe's word cannot be read", fakecl::Fault{{Api::EnqueueReadBuffer}, CL_OUT_OF_RESOURCES}, 1 * kGiB,
       468, kProbeFailure, CL_OUT_OF_RESOURCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    testkit::RecordedRunContext scope;
    testkit::RecordingRunEvents events{scope};
    stopRequested = true;
    if (c.fault) fakecl::machine().AddFault(*c.fault);
    // A processor device: a GPU's launches before the claim have a test of their own.
    fakecl::machine().platforms[0].devices[0].type = CL_DEVICE_TYPE_CPU;
    fakecl::machine().platforms[0].devices[0].globalMemSize = 4 * kGiB;
    fakecl::machine().platforms[0].devices[0].maxAllocSize = c.maxAlloc;
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    EXPECT_EQ(RunOnKernels(scope, device, context, Kernels(context)), c.code);
    ReleaseKernels();
    clReleaseContext(context);
    EXPECT_EQ(scope.receiver.Texts(), std::vector<std::string>{c.line});
    EXPECT_EQ(scope.receiver.Records().at(0).level, 2);
    ASSERT_EQ(events.errorDetails.size(), 1u);
    EXPECT_EQ(events.errorDetails[0].openclStatus, c.status);
    ExpectNothingAlive();
    // The limits are read before anything is created.
    if (c.code <= 410) {
      EXPECT_EQ(fakecl::machine().CallCount(Api::CreateCommandQueue), 0);
    }
  }
}

TEST_F(DeviceMemoryTest, CreateChunkRequestsNoBufferOnceEverySlotIsTaken) {
  cl_device_id device = fakecl::DeviceHandle(0, 0);
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
  {
    ChunkList chunks;
    for (int i = 0; i < kMaxChunks; ++i) ASSERT_TRUE(CreateChunk(scope_, chunks, 4 * kMiB, context, queue));
    EXPECT_EQ(chunks.TotalSize(), kMaxChunks * 4 * kMiB);
    EXPECT_FALSE(CreateChunk(scope_, chunks, 4 * kMiB, context, queue));
    EXPECT_EQ(chunks.Count(), kMaxChunks);
    EXPECT_EQ(fakecl::machine().CallCount(Api::CreateBuffer), kMaxChunks);
  }
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
  ExpectNothingAlive();
}

TEST_F(DeviceMemoryTest, ThirtyTwoMiBAllocationsAreEnough) {
  EXPECT_EQ(Claim(256 * kMiB, 32 * kMiB), 5001);
  EXPECT_FALSE(ChunkMiB().empty());
}

TEST_F(DeviceMemoryTest, MemoryLimitClaimsAsIfTheDeviceWereSmaller) {
  scope_.options.memoryLimit = 256 * kMiB;
  EXPECT_EQ(Claim(24 * kGiB, 8 * kGiB), 5001);
  EXPECT_EQ(ChunkMiB(), (std::vector<std::uint64_t>{128, 128}));
}

// Drivers whose kernels stop short of a chunk's end: the run claims the
// same memory again in chunks that they reach whole, or ends with an error.
struct ReachCase {
  std::string name;
  cl_ulong globalMem;
  cl_ulong maxAlloc;
  size_t reach;
  int code;
  // The reach line, or the error.
  std::string line;
  // What the run is given when it goes on, in KiB.
  std::vector<std::uint64_t> chunkKiB;
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

class ReachTest : public DeviceMemoryTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(ReachTest, ClaimsChunksTheKernelsReachWhole) {
  const ReachCase& c = GetParam();
  // llvmpipe is a processor device: no reserve, no launches before the claim.
  fakecl::machine().platforms[0].devices[0].type = CL_DEVICE_TYPE_CPU;
  fakecl::machine().kernelReach = c.reach;
  EXPECT_EQ(Claim(c.globalMem, c.maxAlloc), c.code);
  const std::vector<std::string> lines = LinesAfterSpillTrim();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), c.line);
  std::vector<std::uint64_t> givenKiB;
  for (const std::string& text : scope_.receiver.Texts()) {
    if (text.starts_with("Chunk ")) givenKiB.push_back(std::stoull(text.substr(text.find("size: ") + 6)) / 1024);
  }
  EXPECT_EQ(givenKiB, c.chunkKiB);
  // Every chunk the run was given was walked to its last word, by as few
  // work-items as the narrowest of the kernels allows.
  std::vector<std::uint64_t> probedKiB;
  for (const fakecl::Launch& launch : fakecl::machine().Launches()) {
    EXPECT_EQ(launch.globalSize, 32u);
    if (launch.kernel == "MarkReach") probedKiB.push_back(std::uint64_t{launch.args[0].Value()} * 4 / 1024);
  }
  ASSERT_GE(probedKiB.size(), c.chunkKiB.size());
  EXPECT_EQ(std::vector<std::uint64_t>(probedKiB.end() - static_cast<std::ptrdiff_t>(c.chunkKiB.size()), probedKiB.end()),
            c.chunkKiB);
  ExpectNothingAlive();
}

// llvmpipe under rusticl: a processor whose kernels allow groups of 32 and
// whose work-items stop after 65535 loop steps. Of 32 MiB in four chunks of
// 8 MiB, each gets a quarter of the random accesses: 16408 for each of the
// 32 random access work-items, about 66000 loop steps, while a fill's walk
// of 8 MiB takes 49152. The run claims chunks of 4 MiB, where they take half.
TEST_F(DeviceMemoryTest, ChunksHoldNoMoreRandomAccessesThanTheKernelGetsThrough) {
  fakecl::machine().platforms[0].devices[0].type = CL_DEVICE_TYPE_CPU;
  fakecl::machine().kernelLoopLimit = 65535;
  groupSize_ = 32;
  EXPECT_EQ(Claim(32 * kMiB, 32 * kMiB), 5001);
  const std::vector<std::string> lines = LinesAfterSpillTrim();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "Kernels on this device do not reach the end of a memory chunk of 8 MiB: claiming chunks of at most 4 MiB.");
  EXPECT_EQ(ChunkMiB(), std::vector<std::uint64_t>(8, 4));
  ExpectNothingAlive();
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ReachTest,
    ::testing::Values(
        // llvmpipe under rusticl, 32 work-items: chunks of 128 MiB become 16
        // of 16 MiB, the same 256 MiB in all.
        ReachCase{"WalksEndPast32MiB", 256 * kMiB, 256 * kMiB, 32 * kMiB - 512, 5001,
                  "Kernels on this device do not reach the end of a memory chunk of 32 MiB: claiming chunks of at most "
                  "16 MiB.",
                  Repeat(16, 16 * 1024)},
        ReachCase{"WalksEndInTheLastWordOfOneGiB", 8 * kGiB, 2 * kGiB, 1 * kGiB - 1, 5001,
                  "Kernels on this device do not reach the end of a memory chunk of 1024 MiB: claiming chunks of at "
                  "most 512 MiB.",
                  Repeat(16, 512 * 1024)},
        // Chunks of 30 MiB halve into 7.5 MiB, eight of them for 60 MiB.
        ReachCase{"HalvingBelowWholeMiB", 60 * kMiB, 60 * kMiB, 11 * kMiB, 5001,
                  "Kernels on this device do not reach the end of a memory chunk of 15 MiB: claiming chunks of at most "
                  "7680 KiB.",
                  Repeat(8, 7680)},
        // Reaching the last byte is enough; nothing changes in the log.
        ReachCase{"ReachEndsWithTheChunk", 256 * kMiB, 256 * kMiB, 128 * kMiB, 5001, "Memory chunks count:  2",
                  Repeat(2, 128 * 1024)},
        ReachCase{"NotEvenOneMiB", 256 * kMiB, 256 * kMiB, 600 * 1024, 466,
                  "Error 466: Error: Kernels on this device do not reach the end of a memory chunk of 1 MiB!", {}},
        // 1024 chunks of 20 MiB cannot hold 80 GiB.
        ReachCase{"TooManyChunksOfWhatTheKernelsReach", 80 * kGiB, 20 * kGiB, 24 * kMiB, 466,
                  "Error 466: Error: Kernels on this device reach only chunks of 20 MiB, too small to hold the memory in "
                  "1024 chunks!",
                  {}}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron

namespace quillotron {
namespace {

// Whole runs on the scripted driver, with every kernel of the plan, where the
// driver ends one kernel's work-items early on chunks of the first claim's
// size, as llvmpipe does past 65535 loop iterations, and the check of that
// pass then finds what looks like a fault.
class ShortLaunchTest : public fakecl::FakeOpenClTest, public ::testing::WithParamInterface<KernelIndex> {
 protected:
  // 64 MiB in chunks of 16 MiB on a GPU with 8 compute units, without
  // pauses between iterations.
  int Run(RunContext& run) {
    run.options.iterationPause = std::chrono::milliseconds{0};
    fakecl::machine().platforms[0].devices[0].globalMemSize = 64 * kMiB;
    fakecl::machine().platforms[0].devices[0].maxAllocSize = 32 * kMiB;
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    const char* source = "kernels";
    ProgramOwner program(clCreateProgramWithSource(context, 1, &source, nullptr, nullptr));
    std::array<KernelOwner, kKernelCount> owners;
    std::array<KernelEntry, kKernelCount> kernels{};
    for (int k = 0; k < kKernelCount; ++k) {
      owners[k].Reset(clCreateKernel(program.Get(), kKernelNames[k], nullptr));
      kernels[k] = {owners[k].Get(), 256};
    }
    const int result = RunOnKernels(run, device, context, kernels);
    for (int k = kKernelCount - 1; k >= 0; --k) owners[k].Reset();
    program.Reset();
    clReleaseContext(context);
    return result;
  }

  // The launches of the tests: those after the launches before the claim,
  // from the reach probe's first on.
  static std::vector<fakecl::Launch> TestLaunches() {
    const auto& launches = fakecl::machine().Launches();
    const auto probe = std::find_if(launches.begin(), launches.end(),
                                    [](const fakecl::Launch& launch) { return launch.kernel == "MarkReach"; });
    return {probe, launches.end()};
  }

  // The fewest and the most 16-byte elements a work-item of `kernel` had to
  // go through in one launch of a test.
  static std::pair<size_t, size_t> ElementsPerWorkItem(const std::string& kernel) {
    size_t fewest = SIZE_MAX;
    size_t most = 0;
    for (const fakecl::Launch& launch : TestLaunches()) {
      if (launch.kernel != kernel) continue;
      const size_t elements = launch.args[1].Value() / 4;
      const size_t each = (elements + launch.globalSize - 1) / launch.globalSize;
      fewest = std::min(fewest, each);
      most = std::max(most, each);
    }
    return {fewest, most};
  }

  // The check whose records follow the kernel's launches in its pass.
  static const char* CheckOf(KernelIndex kernel) {
    switch (kernel) {
      case kRandomFill: return "RandomFillCheck";
      case kStridingBits: return "StridingBitsCheck";
      case kCopyBlocks: return "CopyBlocksCheck";
      default: return kKernelNames[kernel];
    }
  }
};

TEST_P(ShortLaunchTest, ThePassRunsAgainOnSmallerChunksAndNoFaultIsReported) {
  const KernelIndex kernel = GetParam();
  const std::string name = kKernelNames[kernel];
  {
    testkit::RecordedRunContext clean;
    ASSERT_EQ(Run(clean), 0);
  }
  // Every launch of the kernel on the first claim's chunks falls short, and
  // none on chunks of half their size.
  const auto [fewest, most] = ElementsPerWorkItem(name);
  ASSERT_LE((most + 1) / 2, fewest - 1);
  const std::vector<fakecl::Launch> launches = TestLaunches();
  const auto firstCheck = std::find_if(launches.begin(), launches.end(),
                                       [&](const fakecl::Launch& launch) { return launch.kernel == CheckOf(kernel); });
  ASSERT_NE(firstCheck, launches.end());
  const cl_mem firstChunk = firstCheck->args[0].Buffer();
  SetUp();
  // The records of the first claim's first chunk say "fault".
  fakecl::machine().kernelLoopLimits = {{name, fewest - 1}};
  fakecl::machine().ScriptRecord(
      {.kernel = CheckOf(kernel), .chunk = firstChunk, .occurrence = 0, .record = 0, .address = 0x40, .expected = 1,
       .found = 3, .badWords = 1, .badBits = 2});
  testkit::RecordedRunContext scope;
  testkit::RecordingRunEvents events{scope};

  EXPECT_EQ(Run(scope), 0);
  const std::vector<std::string> texts = scope.receiver.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "The driver ended kernel " + name +
                          " early on memory chunks of 16 MiB: claiming chunks of at most 8 MiB and running the pass "
                          "again."),
            texts.end());
  EXPECT_EQ(texts.back().substr(0, 12), "Total time: ");
  EXPECT_TRUE(events.faults.empty());
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(std::count(events.sequence.begin(), events.sequence.end(), "chunks"), 1);
  EXPECT_EQ(events.chunks, std::vector<std::uint64_t>(8, 8 * kMiB));
  ExpectNothingAlive();
}

// Where even the smallest chunks do not get the launches through, the run
// ends with the launch's own error, which names the kernel.
TEST_P(ShortLaunchTest, WithoutChunksSmallEnoughTheRunEndsWithTheLaunchsError) {
  const KernelIndex kernel = GetParam();
  const std::string name = kKernelNames[kernel];
  fakecl::machine().kernelLoopLimits = {{name, 0}};
  testkit::RecordedRunContext scope;
  testkit::RecordingRunEvents events{scope};

  EXPECT_EQ(Run(scope), 472);
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_TRUE(events.errors[0].second.starts_with("Error: The driver ended kernel " + name + " early: 0 of "))
      << events.errors[0].second;
  EXPECT_EQ(events.errorDetails[0].kernel, name);
  EXPECT_TRUE(events.faults.empty());
  ExpectNothingAlive();
}

// A driver refuses a launch of a pass for want of memory, for a chunk's
// store or for the launch's scratch, on whichever chunk: the top chunk goes
// back and the pass runs again, once per refusal, or, where one chunk is
// left, the run ends with the numbered error it ended with before: the
// launch's own for CL_OUT_OF_RESOURCES, 476 for a refused store.
TEST_F(ShortLaunchTest, ARefusedLaunchGivesBackTheTopChunkUntilOneIsLeft) {
  struct Case {
    const char* name;
    // Of RandomAccessAndCheck: the one before the claim is the first, then
    // one per chunk, and the pass's launches again after each refusal.
    std::vector<int> refusedLaunches;
    cl_int status;
    int code;
    std::vector<std::string> lines;
    std::vector<std::uint64_t> chunks;
  };
  auto line = [](int slot, int count, const char* status) {
    return "The driver refused memory at kernel RandomAccessAndCheck on chunk " + std::to_string(slot) + " of " +
           std::to_string(count) + " (" + status + "): giving back chunk " + std::to_string(count - 1) +
           " and running the pass again on the " + std::to_string((count - 1) * 16) + " MiB of the " +
           std::to_string(count - 1) + (count == 2 ? " chunk" : " chunks") + " below it.";
  };
  const char* const scratch = "CL_OUT_OF_RESOURCES";
  const char* const store = "CL_MEM_OBJECT_ALLOCATION_FAILURE";
  const Case cases[] = {
      {"StoreOfTheThirdChunk", {4}, CL_MEM_OBJECT_ALLOCATION_FAILURE, 0, {line(2, 4, store)},
       {16 * kMiB, 16 * kMiB, 16 * kMiB}},
      {"ScratchAtTheFirstChunk", {2}, CL_OUT_OF_RESOURCES, 0, {line(0, 4, scratch)},
       {16 * kMiB, 16 * kMiB, 16 * kMiB}},
      // Refused again, on another chunk of those left: one chunk more goes.
      {"ScratchTwiceOnDifferentChunks", {2, 5}, CL_OUT_OF_RESOURCES, 0, {line(0, 4, scratch), line(2, 3, scratch)},
       {16 * kMiB, 16 * kMiB}},
      {"ScratchWithOneChunkLeft", {2, 3, 4, 5}, CL_OUT_OF_RESOURCES, 5450,
       {line(0, 4, scratch), line(0, 3, scratch), line(0, 2, scratch),
        "Error 5450: Error starting randomAccessAndCheck kernel!"},
       {16 * kMiB}},
      {"StoreWithOneChunkLeft", {2, 3, 4, 5}, CL_MEM_OBJECT_ALLOCATION_FAILURE, 476,
       {line(0, 4, store), line(0, 3, store), line(0, 2, store),
        "Error 476: Error: The driver refused the memory of the first chunk at kernel RandomAccessAndCheck!"},
       {16 * kMiB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int launch : c.refusedLaunches) {
      fakecl::machine().AddFault(
          {{.api = Api::EnqueueNDRangeKernel, .occurrence = launch, .kernel = "RandomAccessAndCheck"}, c.status});
    }
    testkit::RecordedRunContext scope;
    testkit::RecordingRunEvents events{scope};
    EXPECT_EQ(Run(scope), c.code);
    std::vector<std::string> told;
    for (const std::string& text : scope.receiver.Texts()) {
      if (text.starts_with("The driver refused") || text.starts_with("Error ")) told.push_back(text);
    }
    EXPECT_EQ(told, c.lines);
    // One chunk list per chunk given back, the last one what is left.
    EXPECT_EQ(std::count(events.sequence.begin(), events.sequence.end(), "chunks"),
              static_cast<std::ptrdiff_t>(4 - c.chunks.size()));
    EXPECT_EQ(events.chunks, c.chunks);
    if (c.code == 0) {
      EXPECT_TRUE(events.errors.empty());
      // Every pass ran to its end once, test 4's first among them.
      EXPECT_EQ(std::count(events.sequence.begin(), events.sequence.end(), "ended"), 51);
    } else {
      ASSERT_EQ(events.errors.size(), 1u);
      EXPECT_EQ(events.errorDetails[0].openclStatus, c.status);
    }
    ExpectNothingAlive();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelOfThePlan, ShortLaunchTest,
                         ::testing::Values(kRandomFill, kRandomFillCheck, kStridingBits, kStridingBitsCheck,
                                           kCopyBlocks, kCopyBlocksCheck, kRandomAccessAndCheck),
                         [](const ::testing::TestParamInfo<KernelIndex>& info) {
                           return std::string(kKernelNames[info.param]);
                         });

}  // namespace
}  // namespace quillotron
