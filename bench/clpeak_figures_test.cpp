/*
 * Checks both parsers on fixed clpeak output, without running the program. The global bandwidth
 * tests use short hand-built texts. The transfer test is a table of cases, most of them made by
 * changing one piece of a full sample, so that each shows the effect of a single defect.
 */
#include "bench/clpeak_figures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillotron::bench {
namespace {

// The best figure goes 5.19, 7.46, 8.35 and then stays, as 7.74 and 8.18 are lower. The 99.5 lies
// past the blank line that ends the block; were it read, it would become the best.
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
  EXPECT_DOUBLE_EQ(figures->best, 8.35);
  EXPECT_EQ(figures->bestWidth, "float4");
}

TEST(ClpeakFigures, NothingWithoutAFloat4Figure) {
  EXPECT_FALSE(ParseClpeak(""));
  // The float line does set a best figure, but without float4 the whole result is dropped.
  EXPECT_FALSE(ParseClpeak("    Global memory bandwidth (GBPS)\n      float   : 5.19\n"));
  // A well-formed float4 line counts for nothing when no title line comes before it.
  EXPECT_FALSE(ParseClpeak("clpeak: no platforms\n      float4  : 8.35\n"));
  EXPECT_FALSE(ParseClpeak("    Global memory bandwidth (GBPS)\n      float4  : nan\n"));
}

// clpeak 1.1.2 --transfer-bandwidth -p 0 -d 0 on PoCL 3.1, as printed.
const std::string kPoclTransfer =
    "\n"
    "Platform: Portable Computing Language\n"
    "  Device: pthread-haswell-AMD EPYC\n"
    "    Driver version  : 3.1+debian (Linux x64)\n"
    "    Compute units   : 15\n"
    "    Clock frequency : 2445 MHz\n"
    "\n"
    "    Transfer bandwidth (GBPS)\n"
    "      enqueueWriteBuffer              : 4.11\n"
    "      enqueueReadBuffer               : 15.89\n"
    "      enqueueWriteBuffer non-blocking : 3.95\n"
    "      enqueueReadBuffer non-blocking  : 15.33\n"
    "      enqueueMapBuffer(for read)      : 12370.30\n"
    "        memcpy from mapped ptr        : 15.41\n"
    "      enqueueUnmap(after write)       : 9868.95\n"
    "        memcpy to mapped ptr          : 3.96\n"
    "\n";

// The sample with the first `line` replaced by `by`.
std::string Edited(const std::string& line, const std::string& by) {
  std::string text = kPoclTransfer;
  // `line` must occur in the sample: otherwise find gives npos and replace throws
  // std::out_of_range.
  return text.replace(text.find(line), line.size(), by);
}

TEST(ClpeakTransfer, TakesTheFourEnqueueFiguresOrNothing) {
  // The sample ends with a blank line, so text appended to it falls outside the block. The map
  // line set to "inf" still parses, because its label is none of the four wanted.
  const struct {
    const char* name;
    std::string output;
    std::optional<ClpeakTransfer> expected;
  } cases[] = {
      {"the real sample", kPoclTransfer, ClpeakTransfer{4.11, 15.89, 3.95, 15.33}},
      {"nothing", "", std::nullopt},
      {"no transfer block",
       "    Global memory bandwidth (GBPS)\n      float4  : 8.35\n\n      enqueueWriteBuffer : 4.11\n",
       std::nullopt},
      {"a figure after the block's end",
       Edited("      enqueueReadBuffer non-blocking  : 15.33\n", "") +
           "      enqueueReadBuffer non-blocking  : 15.33\n",
       std::nullopt},
      {"no non-blocking read", Edited("      enqueueReadBuffer non-blocking  : 15.33\n", ""), std::nullopt},
      {"labels not padded to one column",
       "Transfer bandwidth (GBPS)\nenqueueWriteBuffer : 3.26\nenqueueReadBuffer : 11.51\n"
       "enqueueWriteBuffer non-blocking : 3.2\nenqueueReadBuffer non-blocking : 11\n",
       ClpeakTransfer{3.26, 11.51, 3.2, 11}},
      {"no number", Edited(": 4.11", ": "), std::nullopt},
      {"not a number", Edited(": 4.11", ": nan"), std::nullopt},
      {"infinite", Edited(": 15.89", ": inf"), std::nullopt},
      {"zero", Edited(": 3.95", ": 0.00"), std::nullopt},
      {"negative", Edited(": 15.33", ": -15.33"), std::nullopt},
      {"text after the number", Edited(": 4.11", ": 4.11 GBPS"), std::nullopt},
      {"a malformed map line only", Edited(": 12370.30", ": inf"), ClpeakTransfer{4.11, 15.89, 3.95, 15.33}},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message below, as all cases share the same checks.
    SCOPED_TRACE(c.name);
    const auto transfer = ParseClpeakTransfer(c.output);
    // A mismatch here ends the whole test, so later cases do not run. Past it both sides are set
    // or both are empty, which makes the dereferences below valid once the empty case is skipped.
    ASSERT_EQ(transfer.has_value(), c.expected.has_value());
    if (!transfer) continue;
    EXPECT_DOUBLE_EQ(transfer->write, c.expected->write);
    EXPECT_DOUBLE_EQ(transfer->read, c.expected->read);
    EXPECT_DOUBLE_EQ(transfer->writeNonBlocking, c.expected->writeNonBlocking);
    EXPECT_DOUBLE_EQ(transfer->readNonBlocking, c.expected->readNonBlocking);
  }
}

}  // namespace
}  // namespace quillotron::bench
