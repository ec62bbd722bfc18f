#include "run/process_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillotron {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct ElapsedCase {
  std::int32_t start;
  std::int32_t now;
  std::int64_t elapsed;
};

TEST(ProcessClock, ElapsedIsTheTickDifferenceAlsoAcrossTheWrap) {
  const ElapsedCase cases[] = {
      {0, 0, 0},
      {100, 1350, 1250},
      {kMax - 5, kMin + 4, 10},  // into the negative half
      {-3, 7, 10},               // back through zero after 49.7 days
      {0, -1, 4294967295},
  };
  for (const ElapsedCase& c : cases) EXPECT_EQ(ElapsedMs(c.start, c.now), c.elapsed) << c.start << " to " << c.now;
}

TEST(ProcessClock, NeverRunsBackwards) {
  std::int32_t first = ProcessClockMs();
  std::int32_t second = ProcessClockMs();
  EXPECT_LE(ElapsedMs(first, second), 1000);
  EXPECT_GE(first, 0);
}

}  // namespace
}  // namespace quillotron
