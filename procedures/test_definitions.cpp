#include "procedures/test_definitions.h"

#include <array>

#include "procedures/block_copy.h"
#include "procedures/host_transfer.h"
#include "procedures/modulo_twenty.h"
#include "procedures/moving_inversions.h"
#include "procedures/own_address.h"
#include "procedures/random_access.h"
#include "procedures/sequential_random_data.h"
#include "procedures/stress_blocks.h"
#include "procedures/walking_inversions.h"

namespace quillotron {

namespace {

constexpr std::array<const TestDefinition*, 9> kDefinitions = {
    &kRandomDataTest,  &kWalkingInversionsTest, &kBlockCopyTest,        &kRandomAccessTest, &kOwnAddressTest,
    &kStressBlocksTest, &kMovingInversionsTest,  &kModuloTwentyTest,     &kTransferTest,
};

}  // namespace

std::span<const TestDefinition* const> AllTestDefinitions() { return kDefinitions; }

const TestKernel& KernelDefinition(KernelIndex kernel) {
  for (const TestDefinition* definition : kDefinitions) {
    for (const TestKernel& row : definition->kernels) {
      if (row.kernel == kernel) return row;
    }
  }
  // The test of every kernel's definition (test_definitions_test.cpp) keeps
  // this from being reached.
  return kDefinitions[0]->kernels[0];
}

std::uint64_t FillAndCheckBytes(const PassTraffic& pass) { return kPassIterations * 2 * pass.totalBytes; }

}  // namespace quillotron
