#include "testing/fake_opencl.h"

#include <gtest/gtest.h>

#include "testing/fake_opencl_fixture.h"

namespace fakecl {
namespace {

class FakeOpenClAccounting : public FakeOpenClTest {
 protected:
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
  EXPECT_EQ(machine().LiveObjects(), (std::vector<std::string>{"context ", "queue ", "buffer 8192"}));

  EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
  EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
  EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
  ASSERT_EQ(machine().Releases().size(), 3u);
  EXPECT_EQ(machine().Releases()[0].kind, ObjectKind::Buffer);
  EXPECT_EQ(machine().Releases()[2].kind, ObjectKind::Context);
  ExpectNothingAlive();
}

TEST_F(FakeOpenClAccounting, CountsDoubleReleasesAndReleasesOfForeignHandles) {
  cl_context context = NewContext();
  EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
  EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
  EXPECT_EQ(clReleaseMemObject(reinterpret_cast<cl_mem>(context)), CL_INVALID_MEM_OBJECT);
  EXPECT_EQ(machine().DoubleReleases(), 2);
}

TEST_F(FakeOpenClAccounting, FaultHitsOnlyTheChosenOccurrence) {
  machine().AddFault({{Api::CreateBuffer, std::nullopt, std::nullopt, Phase::Any, 3}, CL_MEM_OBJECT_ALLOCATION_FAILURE});
  cl_context context = NewContext();
  cl_mem buffers[4];
  cl_int codes[4];
  for (int i = 0; i < 4; ++i) buffers[i] = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &codes[i]);
  EXPECT_EQ(codes[2], CL_MEM_OBJECT_ALLOCATION_FAILURE);
  EXPECT_EQ(buffers[2], nullptr);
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
  cl_uint back[4] = {1, 1, 1, 1};
  EXPECT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 4, sizeof word, &word, 0, nullptr, nullptr), CL_SUCCESS);
  EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof back, back, 0, nullptr, nullptr), CL_SUCCESS);
  EXPECT_EQ(back[1], word);
  EXPECT_EQ(back[0], 0u);
  EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 8, sizeof back, back, 0, nullptr, nullptr), CL_INVALID_VALUE);
  clReleaseMemObject(buffer);
  clReleaseCommandQueue(queue);
  clReleaseContext(context);
}

}  // namespace
}  // namespace fakecl
