#include "common/opencl_status_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillotron {
namespace {

TEST(OpenClStatusNameTest, NamesResultsAsCLHeaderDoes) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "CL_SUCCESS"},
      {-1, "CL_DEVICE_NOT_FOUND"},
      {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE"},
      {-5, "CL_OUT_OF_RESOURCES"},
      {-11, "CL_BUILD_PROGRAM_FAILURE"},
      {-19, "CL_KERNEL_ARG_INFO_NOT_AVAILABLE"},
      {-30, "CL_INVALID_VALUE"},
      {-36, "CL_INVALID_COMMAND_QUEUE"},
      {-54, "CL_INVALID_WORK_GROUP_SIZE"},
      {-68, "CL_INVALID_DEVICE_PARTITION_COUNT"},
      // Between the two ranges, past the last, an extension's, and no result at all.
      {-20, "CL error -20"},
      {-29, "CL error -29"},
      {-69, "CL error -69"},
      {-1001, "CL error -1001"},
      {1, "CL error 1"},
      {INT32_MIN, "CL error -2147483648"},
  };
  for (const auto& [status, name] : cases) EXPECT_EQ(OpenClStatusName(status), name) << status;
}

// Every error OpenCL 1.2 defines has a name of its own, so that no two
// results read alike.
TEST(OpenClStatusNameTest, EveryOpenCl12ErrorIsNamedDistinctly) {
  std::set<std::string> names;
  for (std::int32_t status = -1; status >= -68; --status) {
    if (status <= -20 && status >= -29) continue;
    const std::string name = OpenClStatusName(status);
    EXPECT_TRUE(name.starts_with("CL_")) << status << " " << name;
    EXPECT_TRUE(names.insert(name).second) << status << " " << name;
  }
}

}  // namespace
}  // namespace quillotron
