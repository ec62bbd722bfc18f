/*
 * Feeds literal clpeak text to the parser, without running the program, to pin down where the
 * block starts and ends and when no result comes back.
 */
#include "bench/clpeak_figures.h"

#include <gtest/gtest.h>

namespace quillotron::bench {
namespace {

TEST(ClpeakFigures, TakesFloat4AndTheBestWidthFromTheBandwidthBlockOnly) {
  const std::string output =
      "Platform: Portable Computing Language\n"
      "  Device: pthread\n"
      "    Global memory bandwidth (GBPS)\n"
      "      float   : 5.19\n"
      "      float2  : 7.46\n"
      "      float4  : 8.35\n"
      "      float8  : 7.74\n"
      "      float16 : 8.18\n"
      "\n"
      "    Single-precision compute (GFLOPS)\n"
      "      float   : 99.5\n";
  auto figures = ParseClpeak(output);
  ASSERT_TRUE(figures);
  EXPECT_DOUBLE_EQ(figures->float4, 8.35);
  // The blank line ended the block, so the 99.5 below it is not the best.
  EXPECT_DOUBLE_EQ(figures->best, 8.35);
  EXPECT_EQ(figures->bestWidth, "float4");
}

TEST(ClpeakFigures, NothingWithoutAFloat4Figure) {
  EXPECT_FALSE(ParseClpeak(""));
  EXPECT_FALSE(ParseClpeak("    Global memory bandwidth (GBPS)\n      float   : 5.19\n"));
  // A valid float4 line is ignored here because no bandwidth heading came before it.
  EXPECT_FALSE(ParseClpeak("clpeak: no platforms\n      float4  : 8.35\n"));
}

}  // namespace
}  // namespace quillotron::bench
