#include "events/device_summary.h"

#include <gtest/gtest.h>

#include "events/summary_line.h"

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

// What every reader takes from the summary, for one sequence of events
// each: the figures the --devices table, the Prometheus file, the report
// and its --json lines all show.
TEST(DeviceSummary, FoldsEachSequenceOfEventsIntoTheFiguresEveryReaderShows) {
  const char* start = R"({"event":"start","time":"2026-12-16T02:30:36Z",)"
                      R"("device":{"pciBusId":"0000:65:00.0","globalMemory":4096},"chunks":[1024,2048],)"
                      R"("testedBytes":3072})";
  const struct {
    const char* name;
    std::vector<std::string> events;
    const char* outcome;        // EndOutcome
    const char* verdict;        // OutcomeOf
    std::uint64_t faults, badWords, passBytes, passMilliseconds;
    std::optional<std::uint64_t> testedBytes;
    std::optional<double> share, gigabytesPerSecond;
    std::optional<std::uint64_t> exitStatus, milliseconds;
  } cases[] = {
      {"a clean run",
       {start, R"({"event":"pass","bytes":6000000,"milliseconds":2})", R"({"event":"pass","bytes":0,"milliseconds":0})",
        R"({"event":"end","outcome":"ok","exitStatus":0,"milliseconds":150})"},
       "ok", "ok", 0, 0, 6000000, 2, 3072, 0.75, 3.0, 0, 150},
      {"a fault outranks the end's outcome, and bad words add up",
       {start, R"({"event":"fault","badWords":3})", R"({"event":"fault","badWords":5000000000})",
        R"({"event":"end","outcome":"ok","exitStatus":0})"},
       "ok", "failed", 2, 5000000003, 0, 0, 3072, 0.75, std::nullopt, 0, std::nullopt},
      {"the driver took a chunk back: the last list counts",
       {start, R"({"event":"chunks","chunks":[1024]})"}, "unfinished", "unfinished", 0, 0, 0, 0, 1024, 0.25,
       std::nullopt, std::nullopt, std::nullopt},
      {"a list that is no list of counts tells no tested bytes",
       {start, R"({"event":"chunks","chunks":[1024,"all"]})"}, "unfinished", "unfinished", 0, 0, 0, 0, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"an older start without testedBytes sums its chunks; more than the device stops at the whole",
       {R"({"event":"start","device":{"globalMemory":2048},"chunks":[2048,2048]})"}, "unfinished", "unfinished", 0, 0,
       0, 0, 4096, 1.0, std::nullopt, std::nullopt, std::nullopt},
      {"a start without the device's memory tells no share",
       {R"({"event":"start","testedBytes":1024})"}, "unfinished", "unfinished", 0, 0, 0, 0, 1024, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"an end whose outcome is no text",
       {R"({"event":"end","outcome":7,"exitStatus":2})"}, "unknown", "unknown", 0, 0, 0, 0, std::nullopt,
       std::nullopt, std::nullopt, 2, std::nullopt},
      {"events the summary turns down change nothing",
       {start, R"({"event":"pass","bytes":1,"milliseconds":4294967297})", R"({"event":"end","exitStatus":256})",
        R"({"event":"chunks","chunks":[8192]})"},
       "unfinished", "unfinished", 0, 0, 0, 0, 3072, 0.75, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    DeviceSummary summary;
    Absorb(summary, c.events);
    EXPECT_EQ(EndOutcome(summary), c.outcome) << c.name;
    EXPECT_EQ(OutcomeOf(summary), c.verdict) << c.name;
    EXPECT_EQ(summary.faults, c.faults) << c.name;
    EXPECT_EQ(summary.badWords, c.badWords) << c.name;
    EXPECT_EQ(summary.passBytes, c.passBytes) << c.name;
    EXPECT_EQ(summary.passMilliseconds, c.passMilliseconds) << c.name;
    EXPECT_EQ(summary.testedBytes, c.testedBytes) << c.name;
    EXPECT_EQ(TestedShareOf(summary), c.share) << c.name;
    EXPECT_EQ(GigabytesPerSecond(summary), c.gigabytesPerSecond) << c.name;
    EXPECT_EQ(summary.exitStatus, c.exitStatus) << c.name;
    EXPECT_EQ(summary.milliseconds, c.milliseconds) << c.name;
    // The JSON line says the same, null where the events told nothing.
    const nlohmann::ordered_json line = SummaryLine(summary);
    EXPECT_EQ(line["outcome"], c.outcome) << c.name;
    EXPECT_EQ(line["failingPasses"], c.faults) << c.name;
    EXPECT_EQ(line["testedBytes"], c.testedBytes ? nlohmann::ordered_json(*c.testedBytes) : nullptr) << c.name;
    EXPECT_EQ(line["testedShare"], c.share ? nlohmann::ordered_json(*c.share) : nullptr) << c.name;
  }
}

TEST(SummaryLine, GivesTheSchemaTheIdentityAndTheFirstFault) {
  DeviceSummary summary;
  summary.node = "gpu01";
  summary.device = "1:2";
  Absorb(summary, {R"({"event":"start","device":{"name":"GPU","pciBusId":"0000:65:00.0","globalMemory":4096},)"
                   R"("chunks":[4096],"seed":5})",
                   R"({"event":"fault","loop":1,"test":2,"pass":3,"chunk":0,"chunkOffset":64,"testedOffset":64,)"
                   R"("expected":1,"found":3,"badWords":1,"bitCounts":[0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,)"
                   R"(0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
                   R"({"event":"pass","loop":1,"test":2,"pass":3,"name":"Walking 1","bytes":8192,"milliseconds":1})",
                   R"({"event":"error","code":5,"message":"build failed"})"});
  const nlohmann::ordered_json line = SummaryLine(summary);
  EXPECT_EQ(line.begin().key(), "schema");
  EXPECT_EQ(line["schema"], kSummarySchema);
  EXPECT_EQ(line["node"], "gpu01");
  EXPECT_EQ(line["device"], "1:2");
  EXPECT_EQ(line["pciBusId"], "0000:65:00.0");
  EXPECT_EQ(line["uuid"], nullptr);
  EXPECT_EQ(line["seed"], 5);
  EXPECT_EQ(line["bitCounts"][1], 1);
  EXPECT_EQ(line["firstFault"]["name"], "Walking 1");
  EXPECT_EQ(line["firstFault"]["testedOffset"], 64);
  EXPECT_EQ(line["badSpans"], nlohmann::ordered_json::parse("[[64,64,1]]"));
  EXPECT_EQ(line["error"], nlohmann::ordered_json::parse(R"({"code":5,"message":"build failed"})"));
  EXPECT_EQ(line["gigabytesPerSecond"], 8192 / 1e6);

  DeviceSummary missing;
  missing.node = "gpu02";
  missing.presence = DeviceSummary::Presence::Missing;
  const nlohmann::ordered_json node = SummaryLine(missing);
  EXPECT_EQ(node["device"], nullptr);
  EXPECT_EQ(node["outcome"], "missing");
  EXPECT_EQ(node["exitStatus"], nullptr);
  EXPECT_EQ(node["firstFault"], nullptr);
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
