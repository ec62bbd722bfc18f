#include "device/device_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/mismatch_record.h"
#include "run/run_status.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/run_status_scope.h"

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
  }
  void TearDown() override { SetDeviceMemoryLimit(0); }

  int Claim(cl_ulong globalMem, cl_ulong maxAlloc) {
    fakecl::machine().platforms[0].devices[0].globalMemSize = globalMem;
    fakecl::machine().platforms[0].devices[0].maxAllocSize = maxAlloc;
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    int result = AllocateChunksAndRun(device, context, {});
    clReleaseContext(context);
    return result;
  }

  // The chunk sizes the run was given, in MiB, from its log.
  std::vector<std::uint64_t> ChunkMiB() const {
    std::vector<std::uint64_t> sizes;
    for (const std::string& text : scope_.receiver.Texts()) {
      if (text.starts_with("Chunk ")) sizes.push_back(std::stoull(text.substr(text.find("size: ") + 6)) / kMiB);
    }
    return sizes;
  }

  // The lines up to the test sequence's first.
  std::vector<ProgressMessage> AllocationLines() const {
    std::vector<ProgressMessage> lines;
    for (const ProgressMessage& record : scope_.receiver.Records()) {
      if (record.text.starts_with("Seed: ")) break;
      lines.push_back(record);
    }
    return lines;
  }

  testkit::RunStatusScope scope_;
};

TEST_F(DeviceMemoryTest, EightGiBWithTwoGiBAllocationsGivesEightChunks) {
  EXPECT_EQ(Claim(8 * kGiB, 2 * kGiB), 5001);
  std::vector<ProgressMessage> lines = AllocationLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], (ProgressMessage{true, false, 1, OutcomeNone, "Memory chunks count:  8"}));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[1 + i],
              (ProgressMessage{true, false, 2, OutcomeNone, "Chunk " + std::to_string(i) + "  size: 1073741824"}));
  }
  EXPECT_EQ(lines[9], (ProgressMessage{true, true, 1, OutcomeNone, "Allocated 8192 MiB total, in 8 chunks"}));
  // The test sequence starts at level 2.
  EXPECT_EQ(scope_.receiver.Records().at(10).level, 2);
  ExpectNothingAlive();
}

TEST_F(DeviceMemoryTest, SpillIsTrimmedDownToTheGlobalMemory) {
  EXPECT_EQ(Claim(1 * kGiB, 1 * kGiB), 5001);
  std::vector<std::string> texts = scope_.receiver.Texts();
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[0], "Spilling out of device memory detected: 1536 MiB in 3 chunks.");
  EXPECT_EQ(texts[1], "Releasing extra memory.");
  EXPECT_EQ(texts[2], "Memory chunks count:  2");
  EXPECT_EQ(ChunkMiB(), (std::vector<std::uint64_t>{512, 512}));
  EXPECT_EQ(texts[5], "Allocated 1024 MiB total, in 2 chunks");
  ExpectNothingAlive();
}

TEST_F(DeviceMemoryTest, RefusedSizesShrinkInFixedSteps) {
  fakecl::machine().AddFault({{.api = Api::CreateBuffer, .bufferSizeAbove = 600 * kMiB},
                              CL_MEM_OBJECT_ALLOCATION_FAILURE});
  EXPECT_EQ(Claim(8 * kGiB, 2 * kGiB), 5001);
  EXPECT_EQ(ChunkMiB(), std::vector<std::uint64_t>(16, 512));
  // 32 first-chunk sizes, filling from 1024 MiB down to 512 MiB in steps of
  // 128 MiB, then 15 repeats; plus the results buffer.
  EXPECT_EQ(fakecl::machine().CallCount(Api::CreateBuffer), 1 + 32 + 5 + 15);
  ExpectNothingAlive();
}

TEST_F(DeviceMemoryTest, NoMoreThanSixteenChunks) {
  EXPECT_EQ(Claim(64 * kGiB, 1 * kGiB), 5001);
  EXPECT_EQ(ChunkMiB(), std::vector<std::uint64_t>(16, 1024));
  EXPECT_EQ(fakecl::machine().CallCount(Api::CreateBuffer), 1 + 16);
  ExpectNothingAlive();
}

TEST_F(DeviceMemoryTest, ReleasesChunksFromTheHighestSlotThenQueueThenResults) {
  EXPECT_EQ(Claim(4 * kGiB, 1 * kGiB), 5001);
  EXPECT_EQ(ChunkMiB(), std::vector<std::uint64_t>(4, 1024));
  const auto& releases = fakecl::machine().Releases();
  ASSERT_EQ(releases.size(), 7u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(releases[i].kind, ObjectKind::Buffer);
  // Handles grow with creation, so the highest slot has the highest one.
  EXPECT_GT(releases[0].handle, releases[1].handle);
  EXPECT_GT(releases[1].handle, releases[2].handle);
  EXPECT_GT(releases[2].handle, releases[3].handle);
  EXPECT_EQ(releases[4].kind, ObjectKind::Queue);
  EXPECT_EQ(releases[5].kind, ObjectKind::Buffer);
  EXPECT_EQ(releases[5].label, std::to_string(kResultsBufferBytes));
  EXPECT_EQ(releases[6].kind, ObjectKind::Context);
}

TEST_F(DeviceMemoryTest, FailuresBeforeTheTests) {
  struct Case {
    const char* name;
    std::optional<fakecl::Fault> fault;
    cl_ulong maxAlloc;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"max allocation unreadable", fakecl::Fault{{Api::GetDeviceInfo, CL_DEVICE_MAX_MEM_ALLOC_SIZE}}, 1 * kGiB, 406,
       "Error 406: Could not get device maxAllocSize. "},
      {"max allocation of the wrong size", fakecl::Fault{{Api::GetDeviceInfo, CL_DEVICE_MAX_MEM_ALLOC_SIZE}, CL_SUCCESS, 4},
       1 * kGiB, 406, "Error 406: Could not get device maxAllocSize. "},
      {"global memory unreadable", fakecl::Fault{{Api::GetDeviceInfo, CL_DEVICE_GLOBAL_MEM_SIZE}}, 1 * kGiB, 407,
       "Error 407: Could not get device global memory size. "},
      {"allocations below 32 MiB", std::nullopt, 32 * kMiB - 1, 410, "Error 410: Max allocation size too small!"},
      {"no command queue", fakecl::Fault{{Api::CreateCommandQueue}}, 1 * kGiB, 470, "Error 470: Cannot create OpenCL command buffer."},
      {"no results buffer", fakecl::Fault{{Api::CreateBuffer, std::nullopt, std::nullopt, fakecl::Phase::Any, 1}}, 1 * kGiB, 460,
       "Error 460: Error: Could not allocate memory for results on device!"},
      {"results buffer cannot be written", fakecl::Fault{{Api::EnqueueWriteBuffer, std::nullopt, std::nullopt, fakecl::Phase::Any, 1}},
       1 * kGiB, 460, "Error 460: Error: Could not allocate memory for results on device!"},
      {"no chunk at all", fakecl::Fault{{.api = Api::CreateBuffer, .bufferSizeAbove = kResultsBufferBytes}}, 1 * kGiB, 464,
       "Error 464: Error: Could not allocate memory buffers!"},
      {"every probe write fails", fakecl::Fault{{.api = Api::EnqueueWriteBuffer, .bufferSizeAbove = kResultsBufferBytes}}, 1 * kGiB,
       464, "Error 464: Error: Could not allocate memory buffers!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    testkit::RunStatusScope scope;
    stopRequested = true;
    if (c.fault) fakecl::machine().AddFault(*c.fault);
    fakecl::machine().platforms[0].devices[0].globalMemSize = 4 * kGiB;
    fakecl::machine().platforms[0].devices[0].maxAllocSize = c.maxAlloc;
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    EXPECT_EQ(AllocateChunksAndRun(device, context, {}), c.code);
    clReleaseContext(context);
    EXPECT_EQ(scope.receiver.Texts(), std::vector<std::string>{c.line});
    EXPECT_EQ(scope.receiver.Records().at(0).level, 2);
    ExpectNothingAlive();
    // The limits are read before anything is created.
    if (c.code <= 410) {
      EXPECT_EQ(fakecl::machine().CallCount(Api::CreateCommandQueue), 0);
    }
  }
}

TEST_F(DeviceMemoryTest, ThirtyTwoMiBAllocationsAreEnough) {
  EXPECT_EQ(Claim(256 * kMiB, 32 * kMiB), 5001);
  EXPECT_FALSE(ChunkMiB().empty());
}

TEST_F(DeviceMemoryTest, MemoryLimitClaimsAsIfTheDeviceWereSmaller) {
  SetDeviceMemoryLimit(256 * kMiB);
  EXPECT_EQ(Claim(24 * kGiB, 8 * kGiB), 5001);
  EXPECT_EQ(ChunkMiB(), (std::vector<std::uint64_t>{128, 128}));
}

}  // namespace
}  // namespace quillotron
