#include "common/chunk_size.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/fake_opencl_fixture.h"

namespace quillotron {
namespace {

using fakecl::Api;

class ChunkSizeTest : public fakecl::FakeOpenClTest {};

TEST_F(ChunkSizeTest, ReadsTheBufferSizeAndZeroWhenTheDriverCannotTellIt) {
  struct Case {
    const char* name;
    size_t size;
    std::optional<fakecl::Fault> fault;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"small buffer", 8192, std::nullopt, 8192},
      {"1 GiB", 1u << 30, std::nullopt, 1u << 30},
      {"over 4 GiB saturates", (size_t{1} << 32) + 8, std::nullopt, 0xFFFFFFFFu},
      {"query fails", 8192, fakecl::Fault{{Api::GetMemObjectInfo}, CL_INVALID_VALUE}, 0},
      {"wrong size written", 8192, fakecl::Fault{{Api::GetMemObjectInfo}, CL_SUCCESS, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.fault) fakecl::machine().AddFault(*c.fault);
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, c.size, nullptr, nullptr);
    EXPECT_EQ(ChunkSize(buffer), c.expected);
    clReleaseMemObject(buffer);
    clReleaseContext(context);
    ExpectNothingAlive();
  }
}

TEST_F(ChunkSizeTest, NullSlotCountsAsZero) { EXPECT_EQ(ChunkSize(nullptr), 0u); }

}  // namespace
}  // namespace quillotron
