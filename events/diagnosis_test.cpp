#include "events/diagnosis.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quillotron {
namespace {

using Json = nlohmann::json;
constexpr std::uint64_t kChunkBytes = 1 << 20;  // regions of 16 KiB

// A failing pass of `badWords` words at `offsets` of chunk 0 (the bytes
// expected and found there given once for all), with the bit counts and the
// map the checks would count.
Json Fault(const std::vector<std::uint64_t>& offsets, std::uint8_t expected, std::uint8_t found, std::uint64_t badWords,
           const std::vector<std::pair<int, std::uint64_t>>& bits,
           const std::vector<std::pair<int, std::uint64_t>>& regions, const char* reread = nullptr) {
  Json fault = {{"event", "fault"},
                {"chunk", 0},
                {"chunkOffset", offsets.front()},
                {"testedOffset", offsets.front()},
                {"expected", expected},
                {"found", found},
                {"badWords", badWords}};
  Json addresses = Json::array();
  for (const std::uint64_t offset : offsets)
    addresses.push_back(
        {{"chunk", 0}, {"chunkOffset", offset}, {"testedOffset", offset}, {"expected", expected}, {"found", found}});
  fault["addresses"] = addresses;
  fault["addressCount"] = offsets.size();
  std::vector<std::uint64_t> bitCounts(32, 0), regionWords(64, 0);
  for (const auto& [bit, count] : bits) bitCounts[bit] = count;
  for (const auto& [region, count] : regions) regionWords[region] = count;
  fault["bitCounts"] = bitCounts;
  fault["map"] = {{{"chunk", 0}, {"regionBytes", kChunkBytes / 64}, {"badWords", regionWords}}};
  if (reread != nullptr) fault["reread"] = reread;
  return fault;
}

DeviceSummary Folded(const std::vector<Json>& faults) {
  DeviceSummary report;
  AbsorbEvent(report, {{"event", "start"}, {"chunks", {kChunkBytes}}, {"device", {{"globalMemory", kChunkBytes}}}});
  // Read back as from a file, where every count is unsigned.
  for (const Json& fault : faults) AbsorbEvent(report, Json::parse(fault.dump()));
  return report;
}

std::vector<std::uint64_t> EveryNth(std::uint64_t first, std::uint64_t step, std::uint64_t count) {
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t i = 0; i < count; ++i) offsets.push_back(first + i * step);
  return offsets;
}

struct DiagnosisCase {
  const char* name;
  std::vector<Json> faults;
  const char* diagnosis;
  std::optional<bool> stored;

  friend void PrintTo(const DiagnosisCase& c, std::ostream* out) { *out << c.name; }
};

class Diagnosed : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(Diagnosed, ByTheRules) {
  const DiagnosisCase& c = GetParam();
  const std::optional<Diagnosis> diagnosis = Diagnose(Folded(c.faults));
  ASSERT_TRUE(diagnosis);
  EXPECT_STREQ(DiagnosisName(diagnosis->kind), c.diagnosis);
  EXPECT_EQ(diagnosis->stored, c.stored);
  EXPECT_FALSE(diagnosis->finding.empty());
  EXPECT_FALSE(diagnosis->advice.empty());
}

// Bit 5 of the byte at 0x1234, 0x20 read as 0: word bit 5.
const Json kStuckCell = Fault({0x1234}, 0x20, 0x00, 1, {{5, 1}}, {{0, 1}}, "stored");

INSTANTIATE_TEST_SUITE_P(
    Faults, Diagnosed,
    ::testing::Values(
        DiagnosisCase{"OneCellInEveryPass", {kStuckCell, kStuckCell, kStuckCell}, "singleCell", true},
        DiagnosisCase{"TwoCellsWithTheSameBit",
                      {Fault({0x1234, 0x8234}, 0x20, 0x00, 2, {{5, 2}}, {{0, 1}, {2, 1}})},
                      "singleCell",
                      {}},
        // One address named, yet more bad words than a cell counts: a span a work-group's record hid.
        DiagnosisCase{"OneAddressOfADeadSpan",
                      {Fault({0}, 0xFF, 0x00, 262144, {{0, 262144}, {1, 262144}, {2, 262144}, {3, 262144}},
                             {{0, 4096}, {1, 4096}})},
                      "region",
                      {}},
        // Bit 3 of a byte every 4 KiB over the whole chunk: word bit 11 everywhere.
        DiagnosisCase{"OneBitAtManyAddressesAcrossRegions",
                      {Fault(EveryNth(1, 4096, 256), 0x08, 0x00, 256, {{11, 256}}, {{0, 4}, {10, 4}, {63, 4}})},
                      "dataBit",
                      {}},
        DiagnosisCase{
            "ADeadSpanOfFourRegions",
            {Fault(EveryNth(8 * 16384, 256, 256), 0x55, 0x00, 16384, {{0, 8192}, {2, 8192}, {4, 8192}, {6, 8192}},
                   {{8, 4096}, {9, 4096}, {10, 4096}, {11, 4096}})},
            "region",
            {}},
        DiagnosisCase{"FlipsHereAndThere",
                      {Fault({0x100, 0x9000, 0x40001, 0x80002, 0xF0003}, 0x01, 0x00, 5,
                             {{0, 1}, {9, 1}, {17, 1}, {25, 1}, {30, 1}}, {{0, 1}, {2, 1}, {16, 1}, {32, 1}, {60, 1}})},
                      "scattered",
                      {}},
        // The same flips, but each read back right: seen only on reading.
        DiagnosisCase{"ACellSeenOnlyOnReading",
                      {Fault({0x1234}, 0x20, 0x00, 1, {{5, 1}}, {{0, 1}}, "readError")},
                      "singleCell",
                      false}),
    [](const ::testing::TestParamInfo<DiagnosisCase>& info) { return info.param.name; });

TEST(Diagnosis, NoneWithoutAFault) { EXPECT_FALSE(Diagnose(Folded({}))); }

TEST(Diagnosis, ReadOnlyOnReadingAdvisesOnTheBusNotTheCell) {
  const auto readTime = Diagnose(Folded({Fault({0x1234}, 0x20, 0x00, 1, {{5, 1}}, {{0, 1}}, "readError")}));
  const auto stored = Diagnose(Folded({kStuckCell}));
  ASSERT_TRUE(readTime && stored);
  EXPECT_NE(readTime->advice.find("on reading"), std::string::npos) << readTime->advice;
  EXPECT_EQ(stored->advice.find("on reading"), std::string::npos) << stored->advice;
}

}  // namespace
}  // namespace quillotron
