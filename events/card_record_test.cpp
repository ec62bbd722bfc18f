#include "events/card_record.h"

#include <gtest/gtest.h>

#include <tuple>

namespace quillotron {
namespace {

using Json = nlohmann::json;
constexpr std::uint64_t kCardChunk = 1 << 20;  // regions of 16 KiB

struct CardRun {
  std::string node, device, uuid, pciBusId, time;
  std::uint64_t milliseconds;
  // The region of chunk 0 a fault fell in, or none for a clean run.
  std::optional<std::uint64_t> faultRegion;
};

// Through its text, as a file gives it: a number built in C++ is signed,
// one read from a file that is not negative is unsigned.
void AbsorbAsRead(DeviceSummary& summary, const Json& event) { AbsorbEvent(summary, Json::parse(event.dump())); }

DeviceSummary FoldCardRun(const CardRun& run) {
  DeviceSummary summary;
  summary.node = run.node;
  summary.device = run.device;
  Json card = {{"name", "GPU"}, {"globalMemory", 2 * kCardChunk}};
  if (!run.uuid.empty()) card["uuid"] = run.uuid;
  if (!run.pciBusId.empty()) card["pciBusId"] = run.pciBusId;
  AbsorbAsRead(summary,
               {{"event", "start"}, {"time", run.time}, {"device", card}, {"chunks", {kCardChunk, kCardChunk}}});
  if (run.faultRegion) {
    const std::uint64_t offset = *run.faultRegion * (kCardChunk / kRegionsPerChunk) + 8;
    AbsorbAsRead(summary, {{"event", "fault"},
                           {"loop", 1},
                           {"test", 1},
                           {"pass", 1},
                           {"chunk", 0},
                           {"chunkOffset", offset},
                           {"testedOffset", offset},
                           {"expected", 0},
                           {"found", 1},
                           {"badWords", 1}});
  }
  AbsorbAsRead(summary,
               {{"event", "end"}, {"outcome", run.faultRegion ? "failed" : "ok"}, {"milliseconds", run.milliseconds}});
  return summary;
}

using Place = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // chunk, region, runs

std::vector<Place> Places(const CardRecord& record) {
  std::vector<Place> places;
  for (const RepeatedPlace& place : record.repeatedPlaces) places.emplace_back(place.chunk, place.region, place.runs);
  return places;
}

TEST(CardRecords, RunsGroupByUuidElseNodeAndPciElseNodeAndDevice) {
  const std::vector<CardRun> given = {
      // Card A: five runs, by its UUID, whichever node and case; regions 37 and 5 fail twice each.
      {"gpu01", "", "GPU-aaaa", "0000:65:00.0", "2026-12-16T02:00:00Z", 3'600'000, 37},
      {"gpu02", "", "GPU-AAAA", "", "2026-12-14T02:00:00Z", 1'800'000, std::nullopt},
      {"gpu01", "", "GPU-aaaa", "0000:65:00.0", "2026-12-17T02:00:00Z", 1'800'000, 37},
      {"gpu01", "", "GPU-aaaa", "0000:65:00.0", "2026-12-18T02:00:00Z", 1'800'000, 5},
      {"gpu01", "", "GPU-aaaa", "0000:65:00.0", "", 1'800'000, 5},
      // Card B: no UUID, node and PCI address; the same address on another node is another card.
      {"gpu02", "1:1", "", "0000:65:00.0", "2026-12-16T02:00:00Z", 600'000, 9},
      {"gpu02", "1:2", "", "0000:65:00.0", "2026-12-17T02:00:00Z", 600'000, 10},
      {"gpu03", "1:1", "", "0000:65:00.0", "2026-12-16T02:00:00Z", 600'000, std::nullopt},
      // Card C and D: nothing but the node and the device number.
      {"gpu04", "1:1", "", "", "2026-12-16T02:00:00Z", 1'000, 1},
      {"gpu04", "1:2", "", "", "2026-12-16T02:00:00Z", 1'000, 1},
      {"gpu04", "1:1", "", "", "2026-12-17T02:00:00Z", 1'000, 1},
  };
  std::vector<DeviceSummary> summaries;
  for (const CardRun& run : given) summaries.push_back(FoldCardRun(run));
  // A node that left no file ran no card.
  summaries.emplace_back().presence = DeviceSummary::Presence::Missing;

  const struct {
    std::vector<std::size_t> runs;  // oldest first; no date last
    std::uint64_t failingRuns, milliseconds, distinctAddresses;
    std::vector<Place> repeated;
  } expected[] = {
      {{1, 0, 2, 3, 4}, 4, 10'800'000, 2, {{0, 5, 2}, {0, 37, 2}}},
      {{5, 6}, 2, 1'200'000, 2, {}},
      {{7}, 0, 600'000, 0, {}},
      {{8, 10}, 2, 2'000, 1, {{0, 1, 2}}},
      {{9}, 1, 1'000, 1, {}},
  };
  const std::vector<CardRecord> records = CardRecords(summaries);
  ASSERT_EQ(records.size(), std::size(expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].runs, expected[i].runs);
    EXPECT_EQ(records[i].failingRuns, expected[i].failingRuns);
    EXPECT_EQ(records[i].milliseconds, expected[i].milliseconds);
    EXPECT_EQ(records[i].distinctAddresses, expected[i].distinctAddresses);
    EXPECT_FALSE(records[i].addressesAtLeast);
    EXPECT_EQ(Places(records[i]), expected[i].repeated);
  }
  EXPECT_EQ(records[0].outcomes, (std::map<std::string, std::uint64_t>{{"failed", 4}, {"ok", 1}}));
  EXPECT_DOUBLE_EQ(HoursOf(records[0]), 3.0);
  EXPECT_EQ(RepeatedPlaceSentence(records[0].repeatedPlaces[1], records[0].runs.size()),
            "region 37 of chunk 0 failed in 2 of 5 runs: a fixed place, likely one chip");
}

TEST(CardRecords, DistinctAddressesOfManyRunsStopAtTheBoundAndSayAtLeast) {
  std::vector<DeviceSummary> summaries(2);
  for (std::size_t run = 0; run < summaries.size(); ++run) {
    summaries[run].uuid = "GPU-bbbb";
    for (std::uint64_t a = 0; a < FailingAddresses::kMostKept; ++a)
      summaries[run].addresses.kept[run * FailingAddresses::kMostKept + a] = {};
  }
  const std::vector<CardRecord> records = CardRecords(summaries);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].distinctAddresses, FailingAddresses::kMostKept);
  EXPECT_TRUE(records[0].addressesAtLeast);
}

}  // namespace
}  // namespace quillotron
