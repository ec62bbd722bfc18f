#include "device/own_kernel_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/sha256.h"

namespace quillotron {
namespace {

// The file the build put beside the programs, which the package installs,
// is the one the programs trust.
TEST(OwnKernelProgram, IsTheDigestOfTheFileTheBuildPacked) {
  std::ifstream in(QUILLOTRON_KERNEL_FILE, std::ios::binary);
  ASSERT_TRUE(in) << QUILLOTRON_KERNEL_FILE;
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(OwnKernelProgramSha256(), Sha256Hex(file));
  EXPECT_EQ(OwnKernelProgramSha256().size(), 64u);
}

}  // namespace
}  // namespace quillotron
