// The reach probe on this machine's OpenCL device, with the real kernels:
// PoCL's kernels reach the end of a buffer of any size.

#include "device/kernel_reach.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/opencl_device_harness.h"
#include "testing/recorded_run_context.h"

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
  testkit::RecordedRunContext run;
  // Sizes around the point where llvmpipe cuts a walk of 32 work-items short
  // (32 MiB - 512 bytes), and lengths that end inside an element; with the
  // walk of the chunk's elements alone, and with many more loop steps per
  // work-item than that, as a small chunk's share of random accesses asks.
  const struct {
    std::uint32_t size;
    std::uint64_t loopSteps;
  } cases[] = {{4096, 0},     {32u << 20, 0},          {(32u << 20) + 4, 0}, {(96u << 20) + 12, 0},
               {4096, 70000}, {(32u << 20) + 4, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.loopSteps << " loop steps");
    cl_int status = CL_SUCCESS;
    device_harness::BufferOwner chunk = harness.CreateBuffer(c.size, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(probe.ReachesEndOf(run, chunk.Get(), c.size, c.loopSteps), Reach::Reached);
    // The last word holds the kernel's marker, not the value the host wrote.
    cl_uint last = 0;
    ASSERT_EQ(harness.Read(chunk.Get(), c.size - 4, &last, sizeof last), CL_SUCCESS);
    EXPECT_EQ(last, 0x5EAC4ED1u);
  }
}

}  // namespace
}  // namespace quillotron
