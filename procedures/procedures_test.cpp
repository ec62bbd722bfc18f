// What the memory tests have in common: every failing OpenCL step with
// its code and message, the stop at entry, and the launch shapes for small,
// exact and large work-group limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "procedures/block_copy.h"
#include "procedures/kernel_launch.h"
#include "procedures/modulo_twenty.h"
#include "procedures/moving_inversions.h"
#include "procedures/own_address.h"
#include "procedures/random_access.h"
#include "procedures/sequential_random_data.h"
#include "procedures/stress_blocks.h"
#include "procedures/walking_inversions.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"
#include "testing/memory_test_fixture.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::CallMatch;
using fakecl::machine;
using fakecl::Phase;

enum class Procedure {
  RandomFill,
  StridingBits,
  CopyBlocks,
  RandomAccess,
  OwnAddress,
  StressBlocks,
  MovingInversions,
  ModuloTwenty
};

int RunProcedure(RunContext& run, Procedure procedure, const TestResources& resources, HostResults& hostResults) {
  switch (procedure) {
    case Procedure::RandomFill: return RunRandomFillTest(run, 7, resources, hostResults);
    case Procedure::StridingBits: return RunStridingBitsTest(run, 5, 2, 0, resources, hostResults);
    case Procedure::CopyBlocks:
      return RunCopyBlocksTest(run, 262144, 32, 32, 262144, 262144, 0, 7, resources, hostResults);
    case Procedure::RandomAccess: return RunRandomAccessTest(run, 7, resources, hostResults);
    case Procedure::OwnAddress: return RunOwnAddressTest(run, resources, hostResults);
    case Procedure::StressBlocks: return RunStressBlocksTest(run, 7, 3, resources, hostResults);
    case Procedure::MovingInversions: return RunMovingInversionsTest(run, SolidPattern(0), resources, hostResults);
    case Procedure::ModuloTwenty: return RunModuloTwentyTest(run, 3, 7, resources, hostResults);
  }
  return 0;
}

CallMatch SetArgs(const char* kernel) { return {Api::SetKernelArg, std::nullopt, std::nullopt, Phase::Any, 1, kernel}; }
CallMatch Start(const char* kernel) {
  return {Api::EnqueueNDRangeKernel, std::nullopt, std::nullopt, Phase::Any, 1, kernel};
}
CallMatch Wait(int occurrence) { return {Api::Finish, std::nullopt, std::nullopt, Phase::Any, occurrence}; }
CallMatch Read(int occurrence) { return {Api::EnqueueReadBuffer, std::nullopt, std::nullopt, Phase::Any, occurrence}; }

struct FailureRow {
  Procedure procedure;
  CallMatch fault;
  int code;
  const char* message;

  friend void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.code << " " << row.message; }
};

class ProcedureFailure : public fakecl::MemoryTestFixture, public ::testing::WithParamInterface<FailureRow> {};

// Two chunks, so that a step that failed on the first has a later chunk it
// must not reach. The failure is one that no chunk given back would help.
TEST_P(ProcedureFailure, ReportsItsCodeOnceAndStopsAtTheFailingStep) {
  const FailureRow& row = GetParam();
  fakecl::FakeTestResources fake({4096, 4096});
  testkit::RecordingRunEvents events{run};
  machine().AddFault({row.fault, CL_OUT_OF_HOST_MEMORY});
  EXPECT_EQ(RunProcedure(run, row.procedure, fake.resources, hostResults), row.code);
  // The event carries the failing call's result; the log line does not.
  ASSERT_EQ(events.errorDetails.size(), 1u);
  EXPECT_EQ(events.errorDetails[0].openclStatus, CL_OUT_OF_HOST_MEMORY);
  EXPECT_FALSE(events.errorDetails[0].buildLog);
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{{true, true, 3, OutcomeNone,
                                                                   "Error " + std::to_string(row.code) + ": " +
                                                                       row.message}}));
  EXPECT_EQ(machine().Calls().back().api, row.fault.api);
  EXPECT_EQ(run.Finish(), (ProgressMessage{false, false, 1, OutcomeError, "All tests OK."}));
}

// With two chunks, clFinish counts: 1 the fill wait, then per checked chunk
// the check wait and the read wait. The random access test waits for its
// writes (1), its two random access chunks (2 to 5), then its checks (6, 7);
// so does the stress test, with one stress launch of its three rounds per
// chunk on a processor. Moving inversions wait for the fill (1), then per
// swept chunk as a check.
std::vector<FailureRow> FailureRows() {
  return {
        FailureRow{Procedure::RandomFill, SetArgs("RandomFill"), 5030, "Error: Cannot set randomFill kernel arguments!"},
        FailureRow{Procedure::RandomFill, Start("RandomFill"), 5040, "Error starting randomFill kernel!"},
        FailureRow{Procedure::RandomFill, Wait(1), 5050, "Error waiting command queue to complete randomFill kernel!"},
        FailureRow{Procedure::RandomFill, SetArgs("RandomFillCheck"), 5040,
                   "Error: Cannot set randomFillCheck kernel arguments!"},
        FailureRow{Procedure::RandomFill, Start("RandomFillCheck"), 5040, "Error starting randomFillCheck kernel!"},
        FailureRow{Procedure::RandomFill, Wait(2), 5050,
                   "Error waiting command queue to finish randomFillCheck kernel!"},
        FailureRow{Procedure::RandomFill, Read(1), 5060, "Error: Could not enque read command!"},
        FailureRow{Procedure::RandomFill, Wait(3), 5070, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::StridingBits, SetArgs("StridingBits"), 5130,
                   "Error: Cannot set stridingBits kernel arguments!"},
        FailureRow{Procedure::StridingBits, Start("StridingBits"), 5140, "Error starting stridingBits kernel!"},
        FailureRow{Procedure::StridingBits, Wait(1), 5150,
                   "Error waiting command queue to finish stridingBits kernel!"},
        FailureRow{Procedure::StridingBits, SetArgs("StridingBitsCheck"), 5140,
                   "Error: Cannot set stridingBitsCheck kernel arguments!"},
        FailureRow{Procedure::StridingBits, Start("StridingBitsCheck"), 5140,
                   "Error starting stridingBitsCheck kernel!"},
        FailureRow{Procedure::StridingBits, Wait(2), 5150,
                   "Error waiting command queue to finish stridingBitsCheck kernel!"},
        FailureRow{Procedure::StridingBits, Read(1), 5160, "Error: Could not enque read command!"},
        // The read of the finish counts that goes with the records.
        FailureRow{Procedure::StridingBits, Read(2), 5160, "Error: Could not enque read command!"},
        FailureRow{Procedure::StridingBits, Wait(3), 5170, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::CopyBlocks, SetArgs("CopyBlocks"), 5230, "Error: Cannot set copyBlocks kernel arguments!"},
        FailureRow{Procedure::CopyBlocks, Start("CopyBlocks"), 5240, "Error starting copyBlocks kernel!"},
        FailureRow{Procedure::CopyBlocks, Wait(1), 5250, "Error waiting command queue to finish copyBlocks kernel!"},
        FailureRow{Procedure::CopyBlocks, SetArgs("CopyBlocksCheck"), 5260,
                   "Error: Cannot set copyBlocksCheck kernel arguments!"},
        FailureRow{Procedure::CopyBlocks, Start("CopyBlocksCheck"), 5270, "Error starting copyBlocksCheck kernel!"},
        FailureRow{Procedure::CopyBlocks, Wait(2), 5280,
                   "Error waiting command queue to finish copyBlocksCheck kernel!"},
        FailureRow{Procedure::CopyBlocks, Read(1), 5290, "Error: Could not enque read command!"},
        FailureRow{Procedure::CopyBlocks, Wait(3), 5295, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::RandomAccess, SetArgs("RandomFill"), 5410,
                   "Error: Cannot set randomFill-AC kernel arguments!"},
        FailureRow{Procedure::RandomAccess, Start("RandomFill"), 5420, "Error starting randomFill-AC kernel!"},
        FailureRow{Procedure::RandomAccess, Wait(1), 5430,
                   "Error waiting command queue to finish randomFill-AC kernel!"},
        FailureRow{Procedure::RandomAccess, SetArgs("RandomAccessAndCheck"), 5440,
                   "Error: Cannot set randomAccessAndCheck kernel arguments!"},
        FailureRow{Procedure::RandomAccess, Start("RandomAccessAndCheck"), 5450,
                   "Error starting randomAccessAndCheck kernel!"},
        FailureRow{Procedure::RandomAccess, Wait(2), 5460,
                   "Error waiting command queue to finish randomAccessAndCheck kernel!"},
        FailureRow{Procedure::RandomAccess, Read(1), 5470, "Error: Could not enque read command!"},
        FailureRow{Procedure::RandomAccess, Wait(3), 5480, "Error waiting command queue to finish read!"},
        FailureRow{Procedure::RandomAccess, SetArgs("RandomFillCheck"), 5485,
                   "Error: Cannot set randomFillCheck kernel arguments!"},
        FailureRow{Procedure::RandomAccess, Start("RandomFillCheck"), 5487, "Error starting randomFillCheck kernel!"},
        FailureRow{Procedure::RandomAccess, Wait(6), 5489,
                   "Error waiting command queue to finish randomFillCheck kernel!"},
        FailureRow{Procedure::RandomAccess, Read(5), 5491, "Error: Could not enque read command!"},
        FailureRow{Procedure::RandomAccess, Wait(7), 5493, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::OwnAddress, SetArgs("OwnAddressFill"), 5630,
                   "Error: Cannot set ownAddressFill kernel arguments!"},
        FailureRow{Procedure::OwnAddress, Start("OwnAddressFill"), 5640, "Error starting ownAddressFill kernel!"},
        FailureRow{Procedure::OwnAddress, Wait(1), 5650,
                   "Error waiting command queue to finish ownAddressFill kernel!"},
        FailureRow{Procedure::OwnAddress, SetArgs("OwnAddressCheck"), 5635,
                   "Error: Cannot set ownAddressCheck kernel arguments!"},
        FailureRow{Procedure::OwnAddress, Start("OwnAddressCheck"), 5645, "Error starting ownAddressCheck kernel!"},
        FailureRow{Procedure::OwnAddress, Wait(2), 5655,
                   "Error waiting command queue to finish ownAddressCheck kernel!"},
        FailureRow{Procedure::OwnAddress, Read(1), 5660, "Error: Could not enque read command!"},
        FailureRow{Procedure::OwnAddress, Wait(3), 5670, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::StressBlocks, SetArgs("RandomFill"), 5910,
                   "Error: Cannot set randomFill-SB kernel arguments!"},
        FailureRow{Procedure::StressBlocks, Start("RandomFill"), 5920, "Error starting randomFill-SB kernel!"},
        FailureRow{Procedure::StressBlocks, Wait(1), 5930,
                   "Error waiting command queue to finish randomFill-SB kernel!"},
        FailureRow{Procedure::StressBlocks, SetArgs("StressBlocksAndCheck"), 5940,
                   "Error: Cannot set stressBlocksAndCheck kernel arguments!"},
        FailureRow{Procedure::StressBlocks, Start("StressBlocksAndCheck"), 5950,
                   "Error starting stressBlocksAndCheck kernel!"},
        FailureRow{Procedure::StressBlocks, Wait(2), 5960,
                   "Error waiting command queue to finish stressBlocksAndCheck kernel!"},
        FailureRow{Procedure::StressBlocks, Read(1), 5970, "Error: Could not enque read command!"},
        FailureRow{Procedure::StressBlocks, Wait(3), 5975, "Error waiting command queue to finish read!"},
        FailureRow{Procedure::StressBlocks, SetArgs("RandomFillCheck"), 5980,
                   "Error: Cannot set randomFillCheck-SB kernel arguments!"},
        FailureRow{Procedure::StressBlocks, Start("RandomFillCheck"), 5985,
                   "Error starting randomFillCheck-SB kernel!"},
        FailureRow{Procedure::StressBlocks, Wait(6), 5990,
                   "Error waiting command queue to finish randomFillCheck-SB kernel!"},
        FailureRow{Procedure::StressBlocks, Read(5), 5993, "Error: Could not enque read command!"},
        FailureRow{Procedure::StressBlocks, Wait(7), 5995, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::MovingInversions, SetArgs("MovingInversionsFill"), 5710,
                   "Error: Cannot set movingInversionsFill kernel arguments!"},
        FailureRow{Procedure::MovingInversions, Start("MovingInversionsFill"), 5720,
                   "Error starting movingInversionsFill kernel!"},
        FailureRow{Procedure::MovingInversions, Wait(1), 5730,
                   "Error waiting command queue to finish movingInversionsFill kernel!"},
        FailureRow{Procedure::MovingInversions, SetArgs("MovingInversionsCheck"), 5740,
                   "Error: Cannot set movingInversionsCheck kernel arguments!"},
        FailureRow{Procedure::MovingInversions, Start("MovingInversionsCheck"), 5750,
                   "Error starting movingInversionsCheck kernel!"},
        FailureRow{Procedure::MovingInversions, Wait(2), 5760,
                   "Error waiting command queue to finish movingInversionsCheck kernel!"},
        FailureRow{Procedure::MovingInversions, Read(1), 5770, "Error: Could not enque read command!"},
        FailureRow{Procedure::MovingInversions, Wait(3), 5780, "Error waiting command queue to finish read!"},

        FailureRow{Procedure::ModuloTwenty, SetArgs("ModuloTwentyFill"), 5810,
                   "Error: Cannot set moduloTwentyFill kernel arguments!"},
        FailureRow{Procedure::ModuloTwenty, Start("ModuloTwentyFill"), 5820, "Error starting moduloTwentyFill kernel!"},
        FailureRow{Procedure::ModuloTwenty, Wait(1), 5830,
                   "Error waiting command queue to finish moduloTwentyFill kernel!"},
        FailureRow{Procedure::ModuloTwenty, SetArgs("ModuloTwentyCheck"), 5840,
                   "Error: Cannot set moduloTwentyCheck kernel arguments!"},
        FailureRow{Procedure::ModuloTwenty, Start("ModuloTwentyCheck"), 5850,
                   "Error starting moduloTwentyCheck kernel!"},
        FailureRow{Procedure::ModuloTwenty, Wait(2), 5860,
                   "Error waiting command queue to finish moduloTwentyCheck kernel!"},
        FailureRow{Procedure::ModuloTwenty, Read(1), 5870, "Error: Could not enque read command!"},
        FailureRow{Procedure::ModuloTwenty, Wait(3), 5880, "Error waiting command queue to finish read!"}};
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcedureFailure, ::testing::ValuesIn(FailureRows()));

// The rows above that start a kernel: every launch of every test.
std::vector<FailureRow> LaunchRows() {
  std::vector<FailureRow> rows;
  for (const FailureRow& row : FailureRows()) {
    if (row.fault.api == Api::EnqueueNDRangeKernel) rows.push_back(row);
  }
  return rows;
}

class LaunchRefusal : public fakecl::MemoryTestFixture, public ::testing::WithParamInterface<FailureRow> {};

// A launch that the driver refuses for want of memory is the run's to
// answer, by giving back a chunk, wherever it comes: the test reports
// nothing and tells which kernel and why. With one chunk nothing can go
// back, and CL_OUT_OF_RESOURCES is then the launch's own error; a refused
// store is still the run's (its error 476 names the first chunk).
TEST_P(LaunchRefusal, IsLeftToTheRunWhileAChunkCanGoBack) {
  const FailureRow& row = GetParam();
  struct Case {
    std::vector<size_t> chunks;
    cl_int status;
    int code;
  };
  const Case cases[] = {
      {{4096, 4096}, CL_OUT_OF_RESOURCES, kChunkRefused},
      {{4096, 4096}, CL_MEM_OBJECT_ALLOCATION_FAILURE, kChunkRefused},
      {{4096}, CL_MEM_OBJECT_ALLOCATION_FAILURE, kChunkRefused},
      {{4096}, CL_OUT_OF_RESOURCES, row.code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chunks.size()) + " chunks, status " + std::to_string(c.status));
    SetUp();
    testkit::RecordedRunContext scope(run.options);
    testkit::RecordingRunEvents events(scope);
    fakecl::FakeTestResources fake(c.chunks);
    machine().AddFault({row.fault, c.status});
    EXPECT_EQ(RunProcedure(scope, row.procedure, fake.resources, hostResults), c.code);
    if (c.code == kChunkRefused) {
      EXPECT_EQ(scope.receiver.Count(), 0u);
      EXPECT_EQ(kKernelNames[scope.refusedChunk.kernel], *row.fault.kernel);
      EXPECT_EQ(scope.refusedChunk.status, c.status);
    } else {
      EXPECT_EQ(scope.receiver.Texts(),
                std::vector<std::string>{"Error " + std::to_string(row.code) + ": " + row.message});
      ASSERT_EQ(events.errorDetails.size(), 1u);
      EXPECT_EQ(events.errorDetails[0].openclStatus, c.status);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Launches, LaunchRefusal, ::testing::ValuesIn(LaunchRows()));

class ArgumentFailure : public fakecl::MemoryTestFixture {};

// Every argument is still set after one failed; the step reports the first
// failing result, not a mix of all of them (these two OR to
// CL_INVALID_ARG_INDEX).
TEST_F(ArgumentFailure, ReportsTheFirstFailingResult) {
  fakecl::FakeTestResources fake({4096});
  testkit::RecordingRunEvents events{run};
  machine().AddFault({{Api::SetKernelArg, 1, std::nullopt, Phase::Any, 1, "RandomFill"}, CL_INVALID_ARG_SIZE});
  machine().AddFault({{Api::SetKernelArg, 2, std::nullopt, Phase::Any, 1, "RandomFill"}, CL_INVALID_ARG_VALUE});
  EXPECT_EQ(RunProcedure(run, Procedure::RandomFill, fake.resources, hostResults), 5030);
  ASSERT_EQ(events.errorDetails.size(), 1u);
  EXPECT_EQ(events.errorDetails[0].openclStatus, CL_INVALID_ARG_SIZE);
}

struct StopRow {
  Procedure procedure;
  int code;

  friend void PrintTo(const StopRow& row, std::ostream* out) { *out << row.code; }
};

class ProcedureStop : public fakecl::MemoryTestFixture, public ::testing::WithParamInterface<StopRow> {};

TEST_P(ProcedureStop, ReportsTheStopWithoutAnyOpenClCall) {
  fakecl::FakeTestResources fake({4096});
  const size_t callsBefore = machine().Calls().size();
  stopRequested = true;
  EXPECT_EQ(RunProcedure(run, GetParam().procedure, fake.resources, hostResults), GetParam().code);
  EXPECT_EQ(machine().Calls().size(), callsBefore);
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{{true, true, 3, OutcomeNone, "Stopped by user."}}));
  EXPECT_EQ(run.Finish(), (ProgressMessage{false, false, 1, OutcomeStopped, "All tests OK."}));
}

TEST_P(ProcedureStop, AfterTheRunFailedReturnsTheCodeSilently) {
  fakecl::FakeTestResources fake({4096});
  ReportError(run, 5050, "Error waiting command queue to complete randomFill kernel!");
  run.receiver.Clear();
  stopRequested = true;
  EXPECT_EQ(RunProcedure(run, GetParam().procedure, fake.resources, hostResults), GetParam().code);
  EXPECT_EQ(run.receiver.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcedureStop,
                         ::testing::Values(StopRow{Procedure::RandomFill, 5001}, StopRow{Procedure::StridingBits, 5101},
                                           StopRow{Procedure::CopyBlocks, 5201},
                                           StopRow{Procedure::RandomAccess, 5401},
                                           StopRow{Procedure::OwnAddress, 5601},
                                           StopRow{Procedure::StressBlocks, 5901},
                                           StopRow{Procedure::MovingInversions, 5701},
                                           StopRow{Procedure::ModuloTwenty, 5801}));

struct Shape {
  size_t global;
  size_t local;
};

struct ShapeRow {
  Procedure procedure;
  DeviceFacts device;
  std::uint32_t workGroupSize;
  size_t chunkBytes;
  std::vector<std::pair<std::string, Shape>> launches;  // per kernel
  std::vector<size_t> readRecords;                       // per read-back, one chunk

  friend void PrintTo(const ShapeRow& row, std::ostream* out) {
    *out << static_cast<int>(row.procedure) << (row.device.cpu ? " on a CPU" : " on a GPU") << " at "
         << row.workGroupSize << ", chunk of " << row.chunkBytes;
  }
};

class ProcedureShape : public fakecl::MemoryTestFixture, public ::testing::WithParamInterface<ShapeRow> {};

TEST_P(ProcedureShape, LaunchesAndReadsBackWithinTheKernelsLimits) {
  const ShapeRow& row = GetParam();
  fakecl::FakeTestResources fake({row.chunkBytes}, row.workGroupSize, row.device);
  EXPECT_EQ(RunProcedure(run, row.procedure, fake.resources, hostResults), 0);
  for (const auto& launch : machine().Launches()) {
    auto expected = std::find_if(row.launches.begin(), row.launches.end(),
                                 [&](const auto& entry) { return entry.first == launch.kernel; });
    ASSERT_NE(expected, row.launches.end()) << launch.kernel;
    EXPECT_EQ(launch.globalSize, expected->second.global) << launch.kernel;
    EXPECT_EQ(launch.localSize, expected->second.local) << launch.kernel;
  }
  std::vector<size_t> readRecords;
  for (const auto& read : machine().Reads()) {
    // Each read-back of records comes with one of the finish counts.
    if (read.offset != kFinishCountsOffset) readRecords.push_back(read.size / sizeof(MismatchRecord));
  }
  EXPECT_EQ(readRecords, row.readRecords);
}

std::vector<ShapeRow> ShapeRows() {
  std::vector<ShapeRow> rows;
  const DeviceFacts cpu{.cpu = true, .computeUnits = 2};
  const DeviceFacts gpu{.cpu = false, .computeUnits = 108};
  for (std::uint32_t limit : {256u, 1024u, 2048u}) {
    const size_t g = std::min<size_t>(limit, 1024);
    // One record per group.
    const std::vector<size_t> checks(2, g / 32);
    rows.push_back(
        {Procedure::RandomFill, cpu, limit, 4096, {{"RandomFill", {g, 32}}, {"RandomFillCheck", {g, 32}}}, checks});
    rows.push_back({Procedure::StridingBits,
                    cpu,
                    limit,
                    4096,
                    {{"StridingBits", {g, 32}}, {"StridingBitsCheck", {g, 32}}},
                    checks});
    rows.push_back(
        {Procedure::CopyBlocks, cpu, limit, 4096, {{"CopyBlocks", {g, 32}}, {"CopyBlocksCheck", {g, 32}}}, checks});
    rows.push_back({Procedure::RandomAccess,
                    cpu,
                    limit,
                    4096,
                    {{"RandomFill", {g, 32}}, {"RandomAccessAndCheck", {64, 2}}, {"RandomFillCheck", {g, 32}}},
                    {32, g / 32, 32, g / 32}});

    // A GPU's fills and checks take 4 groups of 256 per compute unit from a
    // chunk of 16 MiB (262144 units of 64 bytes), and the host reads back
    // one record per group; the block copies keep the plan's pattern.
    const Shape wide{108 * 1024, 256};
    const std::vector<size_t> wideChecks(2, 108 * 4);
    const size_t chunk = size_t{16} << 20;
    rows.push_back(
        {Procedure::RandomFill, gpu, limit, chunk, {{"RandomFill", wide}, {"RandomFillCheck", wide}}, wideChecks});
    rows.push_back({Procedure::StridingBits,
                    gpu,
                    limit,
                    chunk,
                    {{"StridingBits", wide}, {"StridingBitsCheck", wide}},
                    wideChecks});
    rows.push_back(
        {Procedure::CopyBlocks, gpu, limit, chunk, {{"CopyBlocks", {g, 32}}, {"CopyBlocksCheck", {g, 32}}}, checks});
    rows.push_back({Procedure::OwnAddress,
                    gpu,
                    limit,
                    chunk,
                    {{"OwnAddressFill", wide}, {"OwnAddressCheck", wide}},
                    wideChecks});
    // Interleaved, one round per stress launch: three launches, then the check.
    rows.push_back({Procedure::StressBlocks,
                    gpu,
                    limit,
                    chunk,
                    {{"RandomFill", wide}, {"StressBlocksAndCheck", wide}, {"RandomFillCheck", wide}},
                    std::vector<size_t>(4, 108 * 4)});
  }
  // Kernels that allow only 64 work-items per group, and a chunk of 32 KiB
  // (512 units) that has work for 8 such groups only.
  rows.push_back({Procedure::RandomFill,
                  gpu,
                  64,
                  size_t{16} << 20,
                  {{"RandomFill", {432 * 64, 64}}, {"RandomFillCheck", {432 * 64, 64}}},
                  {432, 432}});
  rows.push_back({Procedure::StridingBits,
                  gpu,
                  64,
                  size_t{32} << 10,
                  {{"StridingBits", {512, 64}}, {"StridingBitsCheck", {512, 64}}},
                  {8, 8}});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcedureShape, ::testing::ValuesIn(ShapeRows()));

// Chunks of different sizes on a GPU: each chunk's fills and checks take the
// shape of its own size, in both iterations.
TEST_F(ProcedureShape, ShapesEachChunkForItsOwnSize) {
  fakecl::FakeTestResources fake({size_t{16} << 20, size_t{32} << 10}, 1024, {.cpu = false, .computeUnits = 108});
  EXPECT_EQ(RunRandomFillTest(run, 7, fake.resources, hostResults), 0);
  const std::vector<Shape> expected = {{108 * 1024, 256}, {512, 256}};
  size_t launches = 0;
  for (const auto& launch : machine().Launches()) {
    const cl_mem chunk = std::get<cl_mem>(fakecl::ArgValues(launch).at(0));
    const Shape& shape = expected[chunk == fake.Chunk(0) ? 0 : 1];
    EXPECT_EQ(launch.globalSize, shape.global) << launch.kernel;
    EXPECT_EQ(launch.localSize, shape.local) << launch.kernel;
    ++launches;
  }
  EXPECT_EQ(launches, 8u);
}

}  // namespace
}  // namespace quillotron
