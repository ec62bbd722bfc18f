/*
 * Checks the scripted OpenCL driver's own bookkeeping by calling the ordinary cl functions and
 * then asking machine() what it recorded. Each test makes a context on the device the fixture sets
 * up, builds what it needs on it and releases it by hand. The machine is shared by all tests, so
 * occurrence counts, launches and releases start from none only because the fixture resets it
 * before each one. Faults and scripted records are added before the calls they aim at, since they
 * pick their target by counting occurrences.
 */
#include "testing/fake_opencl.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testing/fake_opencl_fixture.h"

namespace fakecl {
namespace {

class FakeOpenClAccounting : public FakeOpenClTest {
 protected:
  // The caller owns the context and must release it, or ExpectNothingAlive finds it. No error code
  // is asked for, so a refusal shows only as a null handle.
  cl_context NewContext() {
    cl_device_id device = DeviceHandle(0, 0);
    return clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
  }
};

TEST_F(FakeOpenClAccounting, TracksLiveObjectsAndReleaseOrder) {
  cl_context context = NewContext();
  cl_device_id device = DeviceHandle(0, 0);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
  cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 8192, nullptr, nullptr);
  ASSERT_TRUE(IsFakeHandle(context) && IsFakeHandle(queue) && IsFakeHandle(buffer));
  // Objects are listed in the order of creation as kind, space and detail. Only the buffer has a
  // detail here, its 8192 bytes, so the other two names end in the space.
  EXPECT_EQ(machine().LiveObjects(), (std::vector<std::string>{"context ", "queue ", "buffer 8192"}));

  EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
  EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
  EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
  // ASSERT rather than EXPECT, because the lines below index into the list: [0] is the buffer,
  // released first, and [2] the context, released last.
  ASSERT_EQ(machine().Releases().size(), 3u);
  EXPECT_EQ(machine().Releases()[0].kind, ObjectKind::Buffer);
  EXPECT_EQ(machine().Releases()[2].kind, ObjectKind::Context);
  ExpectNothingAlive();
}

TEST_F(FakeOpenClAccounting, CountsDoubleReleasesAndReleasesOfForeignHandles) {
  cl_context context = NewContext();
  EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
  EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
  // A handle of the wrong kind is refused with the code of the function called, not of the object
  // it once named. It counts as well: the repeated context release and this call make the 2 below.
  EXPECT_EQ(clReleaseMemObject(reinterpret_cast<cl_mem>(context)), CL_INVALID_MEM_OBJECT);
  EXPECT_EQ(machine().DoubleReleases(), 2);
}

TEST_F(FakeOpenClAccounting, FaultHitsOnlyTheChosenOccurrence) {
  // The 3 counts from 1, so the call with i == 2 fails. The one after it succeeds, which shows
  // that the fault strikes once and does not stay.
  machine().AddFault({{Api::CreateBuffer, std::nullopt, std::nullopt, Phase::Any, 3}, CL_MEM_OBJECT_ALLOCATION_FAILURE});
  cl_context context = NewContext();
  cl_mem buffers[4];
  cl_int codes[4];
  for (int i = 0; i < 4; ++i) buffers[i] = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &codes[i]);
  EXPECT_EQ(codes[2], CL_MEM_OBJECT_ALLOCATION_FAILURE);
  EXPECT_EQ(buffers[2], nullptr);
  // Index 2 has no buffer to release. That nothing is alive at the end also shows that the refused
  // call left no object behind.
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(codes[i], CL_SUCCESS);
    clReleaseMemObject(buffers[i]);
  }
  clReleaseContext(context);
  ExpectNothingAlive();
}

TEST_F(FakeOpenClAccounting, SmallBuffersKeepWhatIsWritten) {
  cl_context context = NewContext();
  cl_device_id device = DeviceHandle(0, 0);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
  cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 16, nullptr, nullptr);
  const cl_uint word = 0x87654321;
  // The 1s show that the read really stores the zeroes of the unwritten bytes: back[0] is 0
  // afterwards, while the four bytes written at offset 4 arrive in back[1].
  cl_uint back[4] = {1, 1, 1, 1};
  EXPECT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 4, sizeof word, &word, 0, nullptr, nullptr), CL_SUCCESS);
  EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof back, back, 0, nullptr, nullptr), CL_SUCCESS);
  EXPECT_EQ(back[1], word);
  EXPECT_EQ(back[0], 0u);
  // Bytes 8 to 24 run past the end of the 16-byte buffer, so the whole read is refused.
  EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 8, sizeof back, back, 0, nullptr, nullptr), CL_INVALID_VALUE);
  clReleaseMemObject(buffer);
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
}

// A clean check writes exactly its G records as zero; a scripted record lands
// at the chosen launch only; arguments tell buffers from 4-byte values.
TEST_F(FakeOpenClAccounting, CheckKernelsWriteCleanRecordsThenTheirScript) {
  cl_context context = NewContext();
  cl_device_id device = DeviceHandle(0, 0);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
  cl_mem results = clCreateBuffer(context, CL_MEM_READ_WRITE, 128, nullptr, nullptr);
  cl_program program = clCreateProgramWithSource(context, 1, std::array<const char*, 1>{"x"}.data(), nullptr, nullptr);
  cl_kernel check = clCreateKernel(program, "StridingBitsCheck", nullptr);
  // The 2 is the launch, counted from 1, and the 1 after it the record, counted from 0: the first
  // launch must still leave that record zero.
  machine().ScriptRecord({"StridingBitsCheck", nullptr, 2, 1, 0x1234, 0x55, 0x57, 1, 0, 0, 0x11223355, 0x11223357});
  // With 0xEE everywhere beforehand, a zero proves that the launch wrote the byte and an 0xEE that
  // it did not.
  const std::vector<unsigned char> dirty(128, 0xEE);
  clEnqueueWriteBuffer(queue, results, CL_TRUE, 0, 128, dirty.data(), 0, nullptr, nullptr);
  const cl_uint words = 7;
  clSetKernelArg(check, 0, sizeof words, &words);
  clSetKernelArg(check, 1, sizeof results, &results);
  // Four work-items give four records of 16 bytes, so byte 64 is the first one the launch must
  // leave alone.
  const size_t global = 4;
  std::vector<unsigned char> back(128);
  for (int launch = 1; launch <= 2; ++launch) {
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, check, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    clEnqueueReadBuffer(queue, results, CL_TRUE, 0, 128, back.data(), 0, nullptr, nullptr);
    const std::vector<unsigned char> record1(back.begin() + 16, back.begin() + 32);
    // The values lie in memory with the low byte first: 0x1234 gives 34 12 00 00 and 0x11223355
    // gives 55 33 22 11.
    const std::vector<unsigned char> scripted{0x34, 0x12, 0,    0,    0x55, 0x57, 0,    1,
                                              0x55, 0x33, 0x22, 0x11, 0x57, 0x33, 0x22, 0x11};
    EXPECT_EQ(record1, launch == 1 ? std::vector<unsigned char>(16, 0) : scripted);
    EXPECT_EQ(back[64], 0xEE);  // beyond the G records
  }
  // The second launch. The arguments were set once, before the loop, and a kernel keeps them from
  // launch to launch.
  const Launch& launch = machine().Launches().back();
  EXPECT_FALSE(launch.args[0].buffer);
  EXPECT_EQ(launch.args[0].Value(), 7u);
  EXPECT_TRUE(launch.args[1].buffer);
  EXPECT_EQ(launch.args[1].Buffer(), results);
  clReleaseKernel(check);
  clReleaseProgram(program);
  clReleaseMemObject(results);
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
  ExpectNothingAlive();
}

TEST_F(FakeOpenClAccounting, FaultsCanChooseAKernelByName) {
  // Only launches of this kernel count: its second one is the third launch overall.
  // CopyBlocksCheck begins with the same letters, so its success also shows that the whole name
  // must match.
  machine().AddFault({{Api::EnqueueNDRangeKernel, std::nullopt, std::nullopt, Phase::Any, 2, "CopyBlocks"}});
  cl_context context = NewContext();
  cl_device_id device = DeviceHandle(0, 0);
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
  cl_program program = clCreateProgramWithSource(context, 1, std::array<const char*, 1>{"x"}.data(), nullptr, nullptr);
  cl_kernel copy = clCreateKernel(program, "CopyBlocks", nullptr);
  cl_kernel other = clCreateKernel(program, "CopyBlocksCheck", nullptr);
  const size_t global = 32;
  auto launch = [&](cl_kernel kernel) {
    return clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
  };
  EXPECT_EQ(launch(copy), CL_SUCCESS);
  EXPECT_EQ(launch(other), CL_SUCCESS);
  EXPECT_EQ(launch(copy), CL_INVALID_VALUE);
  EXPECT_EQ(launch(copy), CL_SUCCESS);
  clReleaseKernel(other);
  clReleaseKernel(copy);
  clReleaseProgram(program);
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
}

}  // namespace
}  // namespace fakecl
