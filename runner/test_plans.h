#pragma once

// The plans a run can follow, as data: each an ordered list of memory tests,
// every test with the name the log gives it, its number of passes, its
// definition (procedures/test_definition.h) and what runs one pass. A new
// test joins a plan as one more row of its table in test_plans.cpp.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/block_copy.h"
#include "procedures/test_definition.h"
#include "run/plan_choice.h"
#include "run/run_context.h"

namespace quillotron {

// Every block copy pass of the standard plan, in its order: the whole-block
// copies, then the overlapping copies of sparse inversions and of random
// data, whose distances run from a sixteenth of the block to the block or
// twice the block.
inline constexpr std::array<CopyPassArguments, 10> kPlanCopyPasses = {{
    {0x40000, 32, 32, 0x40000, 0x40000, 0},
    {0xA00000, 31, 27, 0xF00000, 0xF00000, 0},
    {0x40000, 32, 32, 0x40000 / 16, 0x40000, 17},
    {0x200000, 32, 32, 0x200000 / 16, 0x200000, 21},
    {0x3905, 32, 32, 0x3905 / 16, 0x3905, 15},
    {0xbd81f, 32, 32, 0xbd81f / 16, 0xbd81f, 23},
    {0x80000, 30, 29, 0x80000 / 16, 2 * 0x80000, 0},
    {0x400000, 30, 29, 0x400000 / 16, 2 * 0x400000, 0},
    {0xf8d, 30, 29, 0xf8d / 16, 2 * 0xf8d, 0},
    {0xf0dc8, 30, 29, 0xf0dc8 / 16, 2 * 0xf0dc8, 0},
}};

// The idle spells of the extended plan's idle-gap test: enough for a clock
// that drops slowly to be met more than once, few enough that the plan
// idles for a minute at the default gap of 15 s.
inline constexpr int kIdleGapSpells = 4;

// The random data tests and the block copy tests draw their seeds from two
// cursors of their own, both starting at the loop's seed.
struct SeedCursors {
  std::uint32_t data;
  std::uint32_t copy;
};

struct PlanTest;

// Runs pass `k` (counted from 0) of `test`; returns 0 or the pass's first
// non-zero result, as the procedures return them.
using PassRunner = int (*)(RunContext& run, const PlanTest& test, int k, SeedCursors& seeds,
                           const TestResources& resources, HostResults& hostResults);

struct PlanTest {
  // As the log gives it after the pass's header, with the blank that
  // separates the two.
  std::string_view name;
  int passes;
  const TestDefinition* definition;
  PassRunner run;
  // A block copy test's arguments, one for each pass; its runner and its
  // traffic both read them.
  std::span<const CopyPassArguments> copyPasses = {};
};

struct TestPlan {
  PlanChoice choice;
  std::string_view name;  // as the user chooses it: "quick", "standard", "extended", "transfer"
  std::span<const PlanTest> tests;
};

// Every plan: the three of the device's memory, quickest first, then the
// transfer plan.
std::span<const TestPlan> AllPlans();
const TestPlan& PlanOf(PlanChoice choice);
std::optional<PlanChoice> PlanNamed(std::string_view name);

// The plan's passes over all its tests: one loop.
int PlanPasses(const TestPlan& plan);

// The idle spells of one loop of the plan, each of the run's idleGap.
int PlanIdleSpells(const TestPlan& plan);

}  // namespace quillotron
