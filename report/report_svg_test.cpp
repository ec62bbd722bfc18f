#include "report/report_svg.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ReportSvg, ShadesStepByPowersOfTen) {
  const std::pair<std::uint64_t, int> cases[] = {{0, 0},    {1, 1},      {9, 1},       {10, 2},        {999, 3},
                                                 {1000, 4}, {999999, 6}, {1000000, 7}, {UINT64_MAX, 7}};
  for (const auto& [badWords, shade] : cases) EXPECT_EQ(ShadeOf(badWords), shade) << badWords;
}

TEST(ReportSvg, AFaultInChunk20Of32LightsOneRegionAtItsPlace) {
  DeviceSummary report;
  report.chunks.assign(32, 1 << 20);
  // Region 18 of chunk 20.
  report.badSpans[{20ull * (1 << 20) + 18 * 16384, 16384}] = 42;
  const std::string svg = MemoryMapSvg(report);
  EXPECT_EQ(Occurrences(svg, "class=\"chunk\""), 32u);
  EXPECT_EQ(Occurrences(svg, "region lit"), 1u);
  // 640 pixels for 64 regions after 56 for the labels; rows of 14 pixels (480 / 32 = 15, at most 14).
  EXPECT_NE(svg.find(R"(<rect class="region lit shade2" data-chunk="20" data-region="18" data-bad-words="42" )"
                     R"(x="236.0" y="280.0" width="10.0" height="12.0")"),
            std::string::npos)
      << svg;
}

TEST(ReportSvg, ADeadChunkLightsAllItsRegionsAndNothingElse) {
  DeviceSummary report;
  report.chunks = {4 << 20, 4 << 20, 1 << 20};  // the last chunk smaller
  report.badSpans[{4 << 20, 4 << 20}] = 64 * 5000;
  const std::string svg = MemoryMapSvg(report);
  EXPECT_EQ(Occurrences(svg, "region lit shade4\" data-chunk=\"1\""), 64u);
  EXPECT_EQ(Occurrences(svg, "region lit"), 64u);
  EXPECT_EQ(MemoryMapSvg(DeviceSummary()), "");
}

TEST(ReportSvg, ThirtyTwoBarsOneForEachBit) {
  std::array<std::uint64_t, 32> bits{};
  bits[0] = 1;
  bits[17] = 1000000;
  const std::string svg = BitBarsSvg(bits);
  EXPECT_EQ(Occurrences(svg, "<rect class=\"bit"), 32u);
  EXPECT_EQ(Occurrences(svg, "<rect class=\"bit wrong\""), 2u);
  for (int bit = 0; bit < 32; ++bit) EXPECT_NE(svg.find("data-bit=\"" + std::to_string(bit) + "\""), std::string::npos);
  // The bar of the most words is the full height, that of one word lower but visible.
  EXPECT_NE(svg.find("data-bit=\"17\" data-words=\"1000000\" x=\"310.0\" y=\"4.0\" width=\"14.0\" height=\"100.0\""),
            std::string::npos);
  EXPECT_NE(svg.find("data-bit=\"0\" data-words=\"1\" x=\"616.0\""), std::string::npos);
  // No fault: 32 plain bars, and no division by zero.
  EXPECT_EQ(Occurrences(BitBarsSvg({}), "height=\"1.0\""), 32u);
}

TEST(ReportSvg, BandwidthDrawsEveryPointOrNothing) {
  EXPECT_EQ(BandwidthSvg(BandwidthSeries()), "");
  BandwidthSeries series;
  for (int pass = 0; pass < 3; ++pass) series.Add(1000, 2e9 * (pass + 1), 1);
  series.Add(1000, 1e9, 2);
  const std::string svg = BandwidthSvg(series);
  // 6 GB/s is the top of the plot at y 8, 0 its bottom at 158.
  EXPECT_NE(svg.find(R"(<polyline class="rate" points="136.0,108.0 296.0,58.0 456.0,8.0 616.0,133.0 ")"),
            std::string::npos)
      << svg;
  EXPECT_EQ(Occurrences(svg, "class=\"loop-start\""), 1u);
}

// On the bandwidth chart's time axis: 0 to 4 s over the 640 pixels from x 56;
// 40 to 70 °C rounded out to 40 and 70 from y 8 (top) to 108.
TEST(ReportSvg, TemperaturesLineUpWithTheBandwidthChart) {
  EXPECT_EQ(TemperatureSvg(TemperatureSeries(), 4000), "");
  TemperatureSeries series;
  series.Add(0, 40.0, std::nullopt);
  series.Add(2000, 70.0, 55.0);
  series.Add(4000, 55.0, std::nullopt);
  const std::string svg = TemperatureSvg(series, 4000);
  EXPECT_NE(svg.find(R"(<polyline class="temperature-gpu" points="56.0,108.0 376.0,8.0 696.0,58.0 ")"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"(<polyline class="temperature-memory" points="376.0,58.0 ")"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">70 °C<"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">40 °C<"), std::string::npos) << svg;
  // A card that holds one temperature still has a scale of ten degrees.
  TemperatureSeries steady;
  steady.Add(0, std::nullopt, 50.0);
  const std::string flat = TemperatureSvg(steady, 0);
  EXPECT_NE(flat.find(R"(<polyline class="temperature-memory" points="56.0,108.0 ")"), std::string::npos) << flat;
  EXPECT_EQ(flat.find("temperature-gpu"), std::string::npos);
}

}  // namespace
}  // namespace quillotron
