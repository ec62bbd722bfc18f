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

// The card's own word: the last reading's counters, the changes during the
// run (the end's, else worked out from the first reading and the last), the
// highest temperatures and the reason.
TEST(DeviceSummary, FoldsTheCardsHealthReadings) {
  const char* start = R"({"event":"health","when":"start","source":"nvml","temperatureC":40,)"
                      R"("correctedErrors":5,"uncorrectedErrors":0,)"
                      R"("remappedRows":{"corrected":0,"uncorrected":0,"pending":false,"failed":false}})";
  const char* pass = R"({"event":"pass","loop":1,"test":1,"pass":1,"bytes":1000,"milliseconds":250})";
  const char* hot = R"({"event":"health","when":"pass","source":"nvml","temperatureC":83.5,)"
                    R"("correctedErrors":9,"uncorrectedErrors":1,)"
                    R"("remappedRows":{"corrected":0,"uncorrected":1,"pending":true,"failed":false}})";
  const char* cooler = R"({"event":"health","when":"end","source":"nvml","temperatureC":70,)"
                       R"("correctedErrors":9,"uncorrectedErrors":1,)"
                       R"("remappedRows":{"corrected":0,"uncorrected":1,"pending":true,"failed":false}})";
  const struct {
    const char* name;
    std::vector<std::string> events;
    std::optional<std::uint64_t> corrected, uncorrected, correctedDuringRun, uncorrectedDuringRun;
    std::optional<double> temperature, highest, perHour;
    std::optional<bool> pending;
    const char* reason;
  } cases[] = {
      {"a run cut off: the changes from the first reading to the last",
       {start, pass, hot}, 9, 1, 4, 1, 83.5, 83.5, std::nullopt, true, ""},
      {"the end's changes stand above the fold's, and its highest counts too",
       {start, pass, hot, cooler,
        R"({"event":"end","outcome":"failed","exitStatus":1,)"
        R"("healthReason":"rows are waiting to be remapped: reset the GPU, then test again",)"
        R"("health":{"source":"nvml","correctedErrors":6,"uncorrectedErrors":1,"correctedPerHour":1.5,)"
        R"("highestTemperatureC":91}})"},
       9, 1, 6, 1, 70, 91, 1.5, true, "rows are waiting to be remapped: reset the GPU, then test again"},
      {"a count that went down tells no change: the driver began anew",
       {start, R"({"event":"health","when":"end","source":"nvml","correctedErrors":2,"uncorrectedErrors":0})"},
       2, 0, std::nullopt, 0, std::nullopt, 40, std::nullopt, std::nullopt, ""},
      {"fields of the wrong type, and negative counts, are unknown",
       {R"({"event":"health","when":"start","source":"amdgpu","temperatureC":"hot","correctedErrors":-3,)"
        R"("uncorrectedErrors":1.5,"remappedRows":[1],"retiredPagesPending":"no"})"},
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, ""},
      {"readings no sensor gives are turned down whole",
       {start, R"({"event":"health","when":"pass","source":"nvml","temperatureC":-300,"correctedErrors":99})",
        R"({"event":"health","when":"pass","source":"nvml","memoryTemperatureC":1e300,"correctedErrors":99})",
        R"({"event":"health","when":"pass","source":"nvml","memoryClockMHz":4294967296,"correctedErrors":99})",
        R"({"event":"end","outcome":"ok","exitStatus":0,"health":{"correctedPerHour":-1}})"},
       5, 0, 0, 0, 40, 40, std::nullopt, false, ""},
      {"the largest count is a count",
       {R"({"event":"health","when":"start","source":"nvml","correctedErrors":18446744073709551615})"},
       18446744073709551615ull, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    DeviceSummary summary;
    Absorb(summary, c.events);
    ASSERT_TRUE(summary.health) << c.name;
    const HealthSummary& health = *summary.health;
    EXPECT_EQ(health.correctedErrors, c.corrected) << c.name;
    EXPECT_EQ(health.uncorrectedErrors, c.uncorrected) << c.name;
    EXPECT_EQ(health.correctedDuringRun, c.correctedDuringRun) << c.name;
    EXPECT_EQ(health.uncorrectedDuringRun, c.uncorrectedDuringRun) << c.name;
    EXPECT_EQ(health.temperatureC, c.temperature) << c.name;
    EXPECT_EQ(health.highestTemperatureC, c.highest) << c.name;
    EXPECT_EQ(health.correctedPerHour, c.perHour) << c.name;
    EXPECT_EQ(health.remapPending, c.pending) << c.name;
    EXPECT_EQ(health.reason, c.reason) << c.name;
    // The --json line says the same, null where the readings told nothing.
    const nlohmann::ordered_json line = SummaryLine(summary);
    EXPECT_EQ(line["health"]["correctedErrors"], c.corrected ? nlohmann::ordered_json(*c.corrected) : nullptr)
        << c.name;
    EXPECT_EQ(line["health"]["remappedRows"]["pending"], c.pending ? nlohmann::ordered_json(*c.pending) : nullptr)
        << c.name;
    EXPECT_EQ(line["health"]["reason"], *c.reason ? nlohmann::ordered_json(c.reason) : nullptr) << c.name;
  }
}

// A run that no source knows keeps its --json line as it was: no "health".
TEST(SummaryLine, TellsNoHealthWithoutHealthEvents) {
  DeviceSummary summary;
  Absorb(summary, {R"({"event":"start","chunks":[4096]})", R"({"event":"end","outcome":"ok","exitStatus":0})"});
  EXPECT_FALSE(summary.health);
  EXPECT_FALSE(SummaryLine(summary).contains("health"));
}

// The temperatures lie on the passes' time axis: the start's reading at 0,
// each pass's at the time the passes ran until then.
TEST(ReportTemperatures, ReadingsLieOnThePassTimeAndKeepTheHottest) {
  DeviceSummary summary;
  Absorb(summary, {R"({"event":"health","when":"start","source":"amdgpu","temperatureC":40,"memoryTemperatureC":45})",
                   R"({"event":"pass","bytes":1000,"milliseconds":250})",
                   R"({"event":"health","when":"pass","source":"amdgpu","memoryTemperatureC":60.5})",
                   R"({"event":"health","when":"pass","source":"amdgpu","correctedErrors":0})"});
  const auto& points = summary.health->temperatures.Points();
  ASSERT_EQ(points.size(), 2u);  // a reading without temperatures is no point
  EXPECT_EQ(points[0].milliseconds, 0u);
  EXPECT_EQ(points[0].gpuC, 40);
  EXPECT_EQ(points[1].milliseconds, 250u);
  EXPECT_EQ(points[1].gpuC, std::nullopt);
  EXPECT_EQ(points[1].memoryC, 60.5);

  TemperatureSeries series;
  for (std::uint64_t i = 0; i < 51 * 480; ++i) series.Add(i * 100, i == 12345 ? 99.0 : 50.0, std::nullopt);
  EXPECT_LE(series.Points().size(), TemperatureSeries::kMostPoints);
  EXPECT_GE(series.Points().size(), TemperatureSeries::kMostPoints / 2);
  EXPECT_EQ(series.Points().front().milliseconds, 0u);
  double hottest = 0;
  for (const TemperaturePoint& point : series.Points()) hottest = std::max(hottest, *point.gpuC);
  EXPECT_EQ(hottest, 99.0);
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
