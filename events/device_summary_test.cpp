#include "events/device_summary.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using Json = nlohmann::json;
constexpr std::uint64_t kMiB = 1 << 20;

void Absorb(DeviceSummary& report, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AbsorbEvent(report, Json::parse(line));
}

std::string Start(int chunks, std::uint64_t chunkBytes) {
  Json start = {{"event", "start"}, {"device", {{"name", "GPU"}, {"globalMemory", chunks * chunkBytes}}}};
  start["chunks"] = std::vector<std::uint64_t>(chunks, chunkBytes);
  return start.dump();
}

// The regions with bad words, as {chunk, region, bad words}.
std::vector<std::array<std::uint64_t, 3>> LitRegions(const DeviceSummary& report) {
  std::vector<std::array<std::uint64_t, 3>> lit;
  const auto regions = RegionBadWords(report);
  for (std::uint64_t c = 0; c < regions.size(); ++c) {
    for (std::uint64_t r = 0; r < kRegionsPerChunk; ++r) {
      if (regions[c][r] > 0) lit.push_back({c, r, regions[c][r]});
    }
  }
  return lit;
}

TEST(ReportDevice, AFaultWithoutMapLightsTheRegionOfItsLowestByte) {
  DeviceSummary report;
  // Chunk 20 of 32 chunks of 1 MiB, regions of 16 KiB: offset 0x48010 is in region 18.
  Absorb(
      report,
      {Start(32, kMiB),
       R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":20,"chunkOffset":294928,"testedOffset":21266448,"expected":242,"found":250,"badWords":3,"bitCounts":[0,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"});
  EXPECT_EQ(LitRegions(report), (std::vector<std::array<std::uint64_t, 3>>{{20, 18, 3}}));
  EXPECT_EQ(report.bitCounts[3], 3u);
  EXPECT_EQ(OutcomeOf(report), "failed");  // without an end: the fault decides
}

TEST(ReportDevice, AMapLightsEveryRegionWithBadWords) {
  DeviceSummary report;
  Json fault = {{"event", "fault"}, {"chunk", 5}, {"chunkOffset", 0}, {"badWords", 64 * 1000 + 7}};
  // A dead chunk 5: every region bad; and one bad word in the last region of chunk 7.
  std::vector<std::uint64_t> dead(64, 1000), single(64, 0);
  single[63] = 7;
  fault["map"] = {{{"chunk", 5}, {"regionBytes", 16384}, {"badWords", dead}},
                  {{"chunk", 7}, {"regionBytes", 16384}, {"badWords", single}}};
  Absorb(report, {Start(8, kMiB), fault.dump()});
  const auto lit = LitRegions(report);
  ASSERT_EQ(lit.size(), 65u);
  for (std::uint64_t r = 0; r < 64; ++r) EXPECT_EQ(lit[r], (std::array<std::uint64_t, 3>{5, r, 1000}));
  EXPECT_EQ(lit[64], (std::array<std::uint64_t, 3>{7, 63, 7}));
}

TEST(ReportDevice, BadWordsFoundBeforeTheDriverHalvedTheChunksStayAtTheirAddress) {
  DeviceSummary report;
  // Region 0 of chunk 1 of 4 MiB chunks is bytes 4 MiB to 4 MiB + 64 KiB: in
  // chunks of 2 MiB, regions 0 and 1 of chunk 2.
  Absorb(report, {Start(2, 4 * kMiB), R"({"event":"fault","chunk":1,"chunkOffset":100,"badWords":10})",
                  R"({"event":"chunks","chunks":[2097152,2097152,2097152,2097152]})"});
  EXPECT_EQ(LitRegions(report), (std::vector<std::array<std::uint64_t, 3>>{{2, 0, 5}, {2, 1, 5}}));
  // Chunks given back: what lay above the memory left is not drawn.
  Absorb(report, {R"({"event":"chunks","chunks":[2097152]})"});
  EXPECT_TRUE(LitRegions(report).empty());
}

TEST(ReportDevice, OutcomeAndFailingPasses) {
  DeviceSummary report;
  EXPECT_EQ(OutcomeOf(report), "unfinished");
  Absorb(
      report,
      {Start(4, kMiB), R"({"event":"loop","loop":1})",
       R"({"event":"fault","loop":1,"test":3,"pass":2,"chunk":1,"chunkOffset":8,"badWords":1,"highestChunk":2,"highestOffset":64})",
       R"({"event":"pass","loop":1,"test":3,"pass":2,"name":"Walking inversions","milliseconds":100,"bytes":200000000})",
       R"({"event":"end","outcome":"stopped","exitStatus":3,"message":"why"})"});
  EXPECT_EQ(OutcomeOf(report), "failed");  // a fault outranks the end's outcome
  ASSERT_EQ(report.failingPasses.size(), 1u);
  EXPECT_EQ(report.failingPasses[0].name, "Walking inversions");
  EXPECT_EQ(report.failingPasses[0].highestOffset, 64u);
  EXPECT_EQ(report.exitStatus, 3u);

  DeviceSummary clean;
  Absorb(clean, {R"({"event":"end","outcome":"ok","exitStatus":"0"})"});
  EXPECT_EQ(OutcomeOf(clean), "ok");
  EXPECT_EQ(clean.exitStatus, std::nullopt);  // not a count
}

TEST(ReportBandwidth, AnyNumberOfPassesStaysAFewHundredPointsAndKeepsTheTotals) {
  BandwidthSeries series;
  const std::uint64_t passes = 51 * 480;  // 480 loops
  for (std::uint64_t i = 0; i < passes; ++i) series.Add(i % 51 == 0 ? 0 : 100, 1e9, i / 51 + 1);
  EXPECT_LE(series.Points().size(), BandwidthSeries::kMostPoints);
  EXPECT_GE(series.Points().size(), BandwidthSeries::kMostPoints / 2);
  double bytes = 0;
  std::uint64_t milliseconds = 0;
  for (const BandwidthPoint& point : series.Points()) {
    EXPECT_EQ(point.startMilliseconds, milliseconds);
    bytes += point.bytes;
    milliseconds += point.milliseconds;
    EXPECT_LE(point.lowest, point.GigabytesPerSecond());
    EXPECT_GE(point.highest, point.GigabytesPerSecond());
  }
  EXPECT_EQ(bytes, 1e9 * passes);
  EXPECT_EQ(milliseconds, series.Milliseconds());
  ASSERT_EQ(series.LoopStarts().size(), 479u);
  EXPECT_EQ(series.Points().front().highest, 1000);  // a pass of 0 ms counts as 1 ms
}

}  // namespace
}  // namespace quillotron
