#pragma once

#include <QString>

#include <cstdint>

#include "runner/test_plans.h"

namespace quillotron {

// The rate the expected time assumes: a graphics card's memory moves several
// hundred GB/s, a processor's a few tens; the estimate says which it took.
inline constexpr double kAssumedGigabytesPerSecond = 100;

// "8 tests in 51 passes: the default check of a card".
QString PlanDescription(const TestPlan& plan);

// What a run claims of a device: its global memory, or the limit where that
// is less (0 for no limit).
std::uint64_t ClaimedBytes(std::uint64_t globalMemSize, std::uint64_t memoryLimit);

// The kernels' traffic over the claimed memory, in chunks of at most
// `maxAllocSize` as a run claims them, at kAssumedGigabytesPerSecond, and
// the plan's idle spells: "about 2 min 08 s for 4 GiB at 100 GB/s".
QString ExpectedTimeText(const TestPlan& plan, std::uint64_t claimedBytes, std::uint64_t maxAllocSize);

}  // namespace quillotron
