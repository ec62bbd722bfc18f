// The reach probe on this machine's OpenCL device, with the real kernels:
// PoCL's kernels reach the end of a buffer of any size.

#include "device/kernel_reach.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/opencl_device_harness.h"

namespace quillotron {
namespace {

std::string KernelSource() {
  std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
  std::stringstream source;
  source << file.rdbuf();
  return source.str();
}

TEST(KernelReachOnThisDevice, ReachesTheLastWordOfBuffersOfEverySize) {
  device_harness::OpenClDeviceHarness harness(KernelSource());
  ASSERT_EQ(harness.status(), CL_SUCCESS) << harness.buildLog();
  // A single group of 32, as the tests launch on a device whose kernels allow
  // no more, walks the longest.
  ReachProbe probe(harness.Kernel("RandomFill"), harness.queue(), 32);
  ASSERT_TRUE(probe.Ready());
  // Sizes around the point where llvmpipe cuts a walk of 32 work-items short
  // (32 MiB - 512 bytes), and lengths that end inside an element.
  const std::uint32_t sizes[] = {4096, 32u << 20, (32u << 20) + 4, (96u << 20) + 12};
  for (std::uint32_t size : sizes) {
    SCOPED_TRACE(size);
    cl_int status = CL_SUCCESS;
    device_harness::BufferOwner chunk = harness.CreateBuffer(size, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(probe.ReachesEndOf(chunk.Get(), size), Reach::Reached);
    // The last word holds the kernel's marker, not the value the host wrote.
    cl_uint last = 0;
    ASSERT_EQ(harness.Read(chunk.Get(), size - 4, &last, sizeof last), CL_SUCCESS);
    EXPECT_EQ(last, 0x5EAC4ED1u);
  }
}

}  // namespace
}  // namespace quillotron
