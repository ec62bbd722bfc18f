#include "runner/test_plans.h"

#include <algorithm>

#include "procedures/block_copy.h"
#include "procedures/host_transfer.h"
#include "procedures/idle_gaps.h"
#include "procedures/modulo_twenty.h"
#include "procedures/moving_inversions.h"
#include "procedures/own_address.h"
#include "procedures/random_access.h"
#include "procedures/sequential_random_data.h"
#include "procedures/stress_blocks.h"
#include "procedures/walking_inversions.h"
#include "runner/test_sequence.h"

namespace quillotron {

namespace {

int RandomData(RunContext& run, const PlanTest&, int, SeedCursors& seeds, const TestResources& resources,
               HostResults& hostResults) {
  const int result = RunRandomFillTest(run, seeds.data, resources, hostResults);
  if (result == 0) seeds.data = NextSeed(seeds.data);
  return result;
}

// A burst of random data after each spell, drawing its seeds as the random
// data test does.
int IdleGaps(RunContext& run, const PlanTest&, int, SeedCursors& seeds, const TestResources& resources,
             HostResults& hostResults) {
  const int result = RunIdleGapTest(run, seeds.data, resources, hostResults);
  if (result == 0) seeds.data = NextSeed(seeds.data);
  return result;
}

int BlockCopy(RunContext& run, const PlanTest& test, int k, SeedCursors& seeds, const TestResources& resources,
              HostResults& hostResults) {
  const CopyPassArguments& p = test.copyPasses[static_cast<std::size_t>(k)];
  seeds.copy = NextSeed(seeds.copy);
  return RunCopyBlocksTest(run, p.blockSize, p.groupSize, p.groupCount, p.minDistance, p.maxDistance, p.patternMode,
                           seeds.copy, resources, hostResults);
}

template <std::int32_t stride, bool backwards>
int WalkingInversions(RunContext& run, const PlanTest&, int k, SeedCursors&, const TestResources& resources,
                      HostResults& hostResults) {
  // The backwards series walks its offset down while the pass count goes up.
  const std::int32_t offset = backwards ? stride - k : k;
  return RunStridingBitsTest(run, stride, offset, backwards ? 1 : 0, resources, hostResults);
}

int RandomAccess(RunContext& run, const PlanTest&, int, SeedCursors& seeds, const TestResources& resources,
                 HostResults& hostResults) {
  seeds.data = NextSeed(seeds.data);
  return RunRandomAccessTest(run, seeds.data + 99, resources, hostResults);
}

int SolidInversions(RunContext& run, const PlanTest&, int k, SeedCursors&, const TestResources& resources,
                    HostResults& hostResults) {
  return RunMovingInversionsTest(run, SolidPattern(kSolidInversionPatterns[static_cast<std::size_t>(k)]), resources,
                                 hostResults);
}

int WalkingOneInversions(RunContext& run, const PlanTest&, int k, SeedCursors&, const TestResources& resources,
                         HostResults& hostResults) {
  return RunMovingInversionsTest(run, WalkingOnePattern(k), resources, hostResults);
}

int ModuloTwenty(RunContext& run, const PlanTest&, int k, SeedCursors& seeds, const TestResources& resources,
                 HostResults& hostResults) {
  seeds.data = NextSeed(seeds.data);
  return RunModuloTwentyTest(run, k, seeds.data, resources, hostResults);
}

int OwnAddress(RunContext& run, const PlanTest&, int, SeedCursors&, const TestResources& resources,
               HostResults& hostResults) {
  return RunOwnAddressTest(run, resources, hostResults);
}

int StressBlocks(RunContext& run, const PlanTest&, int, SeedCursors& seeds, const TestResources& resources,
                 HostResults& hostResults) {
  seeds.data = NextSeed(seeds.data);
  return RunStressBlocksTest(run, seeds.data, kStressRounds, resources, hostResults);
}

int Transfer(RunContext& run, const PlanTest&, int, SeedCursors& seeds, const TestResources& resources,
             HostResults& hostResults) {
  seeds.data = NextSeed(seeds.data);
  return RunTransferTest(run, seeds.data, resources, hostResults);
}

constexpr std::span<const CopyPassArguments> CopyPasses(std::size_t first, std::size_t count) {
  return std::span<const CopyPassArguments>(kPlanCopyPasses).subspan(first, count);
}

// Both the quick and the extended plan run it.
constexpr PlanTest kOwnAddressRow = {" Own address, all tested memory", 1, &kOwnAddressTest, OwnAddress};

// Both the transfer and the extended plan run it.
constexpr PlanTest kTransferRow = {" Transfer, host to device and back", 1, &kTransferTest, Transfer};

// One pass of random data writes every claimed byte with a pattern, then
// with its complement, and checks both; one pass of own address gives every
// 64-bit word of all the tested memory a value of its own, so that two
// places that are in truth one show, within a chunk or across chunks.
constexpr std::array<PlanTest, 2> kQuickTests = {{
    {" Random data, sequential", 1, &kRandomDataTest, RandomData},
    kOwnAddressRow,
}};

constexpr std::array<PlanTest, 8> kStandardTests = {{
    {" Random data, sequential", 4, &kRandomDataTest, RandomData},
    {" Block copy", 2, &kBlockCopyTest, BlockCopy, CopyPasses(0, 2)},
    {" Walking inversions, stride 5 bits", 6, &kWalkingInversionsTest, WalkingInversions<5, false>},
    {" Random access, random data - write, read/write, read ", 5, &kRandomAccessTest, RandomAccess},
    {" Block copy, sparse inversions, overlapping", 4, &kBlockCopyTest, BlockCopy, CopyPasses(2, 4)},
    {" Block copy, random data, overlapping", 4, &kBlockCopyTest, BlockCopy, CopyPasses(6, 4)},
    {" Walking inversions, stride 11 bits, backwards", 12, &kWalkingInversionsTest, WalkingInversions<11, true>},
    {" Walking inversions, stride 13 bits", 14, &kWalkingInversionsTest, WalkingInversions<13, false>},
}};

// The tests that the extended plan runs after the standard plan's: the
// patterns of the classic memory testers (solid ones and zeros, a walking
// one and zero, Modulo-20), own address across all the tested memory, a
// stress of repeated reads, compares and complement-writes, data sent across
// the bus both ways, and four idle spells, each followed by a burst over all
// the memory as the memory clock comes back.
constexpr std::array<PlanTest, 7> kExtendedOnlyTests = {{
    {" Moving inversions, solid patterns", static_cast<int>(kSolidInversionPatterns.size()), &kMovingInversionsTest,
     SolidInversions},
    {" Moving inversions, 32-bit walking one and zero", kWalkingOnePasses, &kMovingInversionsTest,
     WalkingOneInversions},
    {" Modulo 20, random patterns", kModuloTwentyPasses, &kModuloTwentyTest, ModuloTwenty},
    kOwnAddressRow,
    {" Block stress, read, compare, complement-write", 4, &kStressBlocksTest, StressBlocks},
    kTransferRow,
    {" Idle gaps, fill and check after each spell", kIdleGapSpells, &kRandomDataTest, IdleGaps},
}};

// Only what crosses the bus between the host and the card: for a card on a
// riser, in an enclosure or on a marginal link, whose memory may be sound.
constexpr std::array<PlanTest, 1> kTransferTests = {{kTransferRow}};

template <std::size_t A, std::size_t B>
constexpr std::array<PlanTest, A + B> Concatenated(const std::array<PlanTest, A>& first,
                                                   const std::array<PlanTest, B>& second) {
  std::array<PlanTest, A + B> all{};
  std::copy(first.begin(), first.end(), all.begin());
  std::copy(second.begin(), second.end(), all.begin() + A);
  return all;
}

constexpr auto kExtendedTests = Concatenated(kStandardTests, kExtendedOnlyTests);

// A block copy test has the arguments of each of its passes. Known by its
// runner, defined here: the definitions are defined elsewhere, and GCC does
// not compare the addresses of two such objects at compile time when the
// sanitizers may place them.
template <std::size_t N>
constexpr bool CopyPassesFit(const std::array<PlanTest, N>& tests) {
  return std::all_of(tests.begin(), tests.end(), [](const PlanTest& test) {
    return test.run != BlockCopy || test.copyPasses.size() == static_cast<std::size_t>(test.passes);
  });
}

static_assert(CopyPassesFit(kQuickTests) && CopyPassesFit(kStandardTests) && CopyPassesFit(kExtendedTests));

constexpr std::array<TestPlan, 4> kPlans = {{
    {PlanChoice::Quick, "quick", kQuickTests},
    {PlanChoice::Standard, "standard", kStandardTests},
    {PlanChoice::Extended, "extended", kExtendedTests},
    {PlanChoice::Transfer, "transfer", kTransferTests},
}};

}  // namespace

std::span<const TestPlan> AllPlans() { return kPlans; }

const TestPlan& PlanOf(PlanChoice choice) {
  return *std::find_if(kPlans.begin(), kPlans.end(), [=](const TestPlan& plan) { return plan.choice == choice; });
}

std::optional<PlanChoice> PlanNamed(std::string_view name) {
  for (const TestPlan& plan : kPlans) {
    if (plan.name == name) return plan.choice;
  }
  return std::nullopt;
}

int PlanIdleSpells(const TestPlan& plan) {
  int spells = 0;
  for (const PlanTest& test : plan.tests) {
    if (test.run == IdleGaps) spells += test.passes;
  }
  return spells;
}

int PlanPasses(const TestPlan& plan) {
  int passes = 0;
  for (const PlanTest& test : plan.tests) passes += test.passes;
  return passes;
}

}  // namespace quillotron
