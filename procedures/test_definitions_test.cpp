#include "procedures/test_definitions.h"

#include <gtest/gtest.h>

#include <array>

namespace quillotron {
namespace {

// The device layer creates and warms up each kernel from the row of its test:
// a kernel without one, or with two, would take another kernel's codes and
// arguments.
TEST(TestDefinitions, EveryKernelOfTheProgramBelongsToExactlyOneTest) {
  std::array<int, kKernelCount> rows{};
  for (const TestDefinition* definition : AllTestDefinitions()) {
    for (const TestKernel& row : definition->kernels) ++rows[static_cast<std::size_t>(row.kernel)];
  }
  for (int kernel = 0; kernel < kKernelCount; ++kernel) {
    EXPECT_EQ(rows[static_cast<std::size_t>(kernel)], 1) << kKernelNames[kernel];
    EXPECT_EQ(KernelDefinition(static_cast<KernelIndex>(kernel)).kernel, kernel) << kKernelNames[kernel];
  }
}

}  // namespace
}  // namespace quillotron
