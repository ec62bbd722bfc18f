// A run over more memory than 16 chunks hold: PoCL's processor device seen
// through the fault-injection shim as a 704 MiB GPU that allocates at most
// 32 MiB at once (the least a suitable device may), so the whole card takes
// 22 chunks, chunk 20 among them, in a quarter of the time that a card of
// 2 GiB in chunks of 64 MiB takes here. Its faults come back
// with their chunk, both offsets, the counts of bad words and bits, and the
// map of where the bad words lie, in the log and in JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using nlohmann::json;
using testing_support::ProgramResult;
using testkit::LogLines;

const std::vector<std::string> kLargeGpu = {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=704",
                                            "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32"};
constexpr std::uint64_t kGpuBytes = 704ull << 20;
constexpr std::uint64_t kLargeGpuChunkBytes = 32ull << 20;
constexpr std::uint64_t kRegionBytes = kLargeGpuChunkBytes / 64;

class LargeGpu : public testkit::CliRunTest {};

TEST_F(LargeGpu, TheWholePlanCoversTheCardInMoreThanSixteenChunks) {
  UseKernelFile();
  ProgramResult result = Run({"--json", "run.jsonl"}, kLargeGpu);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(testkit::LogText(result.output).ends_with("\nAll tests OK.\n")) << result.output;
  std::smatch count;
  ASSERT_TRUE(std::regex_search(result.output, count, std::regex("\nMemory chunks count:  (\\d+)\n")));
  EXPECT_GT(std::stoi(count[1].str()), 16);

  const testkit::JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  const std::vector<std::uint64_t> chunks = check.events.front()["chunks"].get<std::vector<std::uint64_t>>();
  EXPECT_GT(chunks.size(), 16u);
  EXPECT_EQ(chunks.size(), static_cast<size_t>(std::stoi(count[1].str())));
  const std::uint64_t tested = std::accumulate(chunks.begin(), chunks.end(), std::uint64_t{0});
  EXPECT_GE(tested, kGpuBytes / 100 * 95);
  EXPECT_LE(tested, kGpuBytes);
  const std::vector<std::string> names = testkit::EventNames(check);
  EXPECT_EQ(std::count(names.begin(), names.end(), "pass"), 51);
  EXPECT_EQ(check.events.back()["outcome"], "ok");
}

// A fault the shim makes in chunk 20 once RandomFill has run there, and what
// the first pass must then count.
struct CountedFault {
  const char* name;
  // The rest of QUILLOTRON_SHIM_CORRUPT after chunk and offset; B stands for
  // a bit drawn at random.
  const char* setting;
  // The bits of the word that go wrong, as a 32-bit mask at the word's
  // first byte; the report names the word's lowest wrong byte.
  std::uint32_t (*wrongBits)(std::uint32_t offset, std::uint32_t bit);
};

void PrintTo(const CountedFault& fault, std::ostream* out) { *out << fault.name; }

class LargeGpuFault : public LargeGpu, public ::testing::WithParamInterface<CountedFault> {};

// Each fault changes one word in one of the pass's two iterations (a flip
// once; a stuck bit where the fill wanted the other value, which one of the
// two complementary iterations always does), so the first pass counts one
// bad word with exactly its wrong bits.
TEST_P(LargeGpuFault, IsReportedWithItsChunkOffsetsAndCounts) {
  const CountedFault& fault = GetParam();
  std::random_device entropy;
  std::mt19937 random(entropy());
  const std::uint32_t offset = random() % static_cast<std::uint32_t>(kLargeGpuChunkBytes);
  const std::uint32_t bit = random() % 8;
  const std::string setting = std::regex_replace(fault.setting, std::regex("bit=B"), "bit=" + std::to_string(bit));
  const std::string corrupt = "QUILLOTRON_SHIM_CORRUPT=chunk=20,offset=" + std::to_string(offset) + "," + setting +
                              ",kernel=RandomFill";
  SCOPED_TRACE(corrupt);
  std::printf("fault: %s\n", corrupt.c_str());

  UseKernelFile();
  std::vector<std::string> settings = kLargeGpu;
  settings.push_back(corrupt);
  ProgramResult result = Run({"--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 1) << result.output;

  const std::uint32_t mask = fault.wrongBits(offset, bit);
  const std::uint32_t word = offset & ~3u;
  const int lowestByte = __builtin_ctz(mask) / 8;
  const std::uint32_t reported = word + static_cast<std::uint32_t>(lowestByte);
  std::string bits;
  for (int b = 0; b < 32; ++b) {
    if ((mask >> b) & 1u) bits += (bits.empty() ? "" : ", ") + std::to_string(b) + " (1)";
  }
  if (mask == 0xFFFFFFFFu) bits = "all 32 (1 word each)";
  const std::uint64_t highest = 20 * kLargeGpuChunkBytes + word + (31 - __builtin_clz(mask)) / 8;

  const std::vector<std::string> lines = LogLines(result.output);
  const auto error = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("\t\tError at: "); });
  ASSERT_NE(error, lines.end()) << result.output;
  EXPECT_TRUE((error - 1)->starts_with("\t[test 1/8 pass 1/4]")) << *(error - 1);
  char address[9];
  std::snprintf(address, sizeof address, "%08X", reported);
  EXPECT_TRUE(error->starts_with(std::string("\t\tError at: ") + address + "h")) << *error;
  ASSERT_NE(error + 1, lines.end());
  // A fault of one byte lies at it; one of more bytes, from its first to its last.
  const std::uint64_t lowest = 20 * kLargeGpuChunkBytes + reported;
  char place[96];
  if (highest == lowest) {
    std::snprintf(place, sizeof place, "at 0x%08llX", static_cast<unsigned long long>(lowest));
  } else {
    std::snprintf(place, sizeof place, "from 0x%08llX to 0x%08llX", static_cast<unsigned long long>(lowest),
                  static_cast<unsigned long long>(highest));
  }
  char difference[16];
  std::snprintf(difference, sizeof difference, "0x%08X", mask);
  EXPECT_TRUE(std::regex_match(*(error + 1),
                               std::regex("\t\tChunk 20 of " + std::to_string(kGpuBytes / kLargeGpuChunkBytes) +
                                          ": 1 address, 1 bad word " + place +
                                          " in all tested memory; word expected 0x[0-9A-F]{8}, found 0x[0-9A-F]{8} "
                                          "\\(XOR " +
                                          difference + "\\); failing bits: " +
                                          std::regex_replace(bits, std::regex("[()]"), "\\$&") + "; re-read: stored")))
      << *(error + 1);
  EXPECT_EQ(lines.back(), "Outcome: FAILED!");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("\tSeed: "); }));

  const testkit::JsonLinesCheck check = Events();
  const auto faultEvent = std::find_if(check.events.begin(), check.events.end(),
                                       [](const json& event) { return event["event"] == "fault"; });
  ASSERT_NE(faultEvent, check.events.end());
  const json& event = *faultEvent;
  EXPECT_EQ(event["test"], 1);
  EXPECT_EQ(event["pass"], 1);
  EXPECT_EQ(event["chunk"], 20);
  EXPECT_EQ(event["chunkOffset"], reported);
  EXPECT_EQ(event["testedOffset"], 20 * kLargeGpuChunkBytes + reported);
  const auto expected = event["expected"].get<std::uint32_t>();
  const auto found = event["found"].get<std::uint32_t>();
  EXPECT_EQ(expected ^ found, (mask >> (8 * lowestByte)) & 0xFFu);
  EXPECT_EQ(event["reread"], "stored");
  EXPECT_EQ(event["rereadByte"], found);
  EXPECT_EQ(event["badWords"], 1);
  std::vector<std::uint64_t> counts(32, 0);
  for (int b = 0; b < 32; ++b) counts[static_cast<size_t>(b)] = (mask >> b) & 1u;
  EXPECT_EQ(event["bitCounts"].get<std::vector<std::uint64_t>>(), counts);
  // The map lights the one region of chunk 20 that holds the word, and the
  // span ends at the word's highest wrong byte.
  std::vector<std::uint64_t> regions(64, 0);
  regions[word / kRegionBytes] = 1;
  EXPECT_EQ(event["map"], json::parse(R"([{"chunk": 20, "regionBytes": )" + std::to_string(kRegionBytes) +
                                      R"(, "badWords": )" + json(regions).dump() + "}]"));
  EXPECT_EQ(event["highestChunk"], 20);
  EXPECT_EQ(event["highestOffset"], highest);
  // One address, the failing byte, in a word wrong by the fault's bits.
  EXPECT_EQ(event["addressCount"], 1);
  EXPECT_EQ(event["addresses"],
            json::parse(R"([{"chunk": 20, "chunkOffset": )" + std::to_string(reported) + R"(, "testedOffset": )" +
                        std::to_string(20 * kLargeGpuChunkBytes + reported) + R"(, "expected": )" +
                        std::to_string(expected) + R"(, "found": )" + std::to_string(found) + "}]"));
  EXPECT_EQ(event["expectedWord"].get<std::uint32_t>() ^ event["foundWord"].get<std::uint32_t>(), mask);
  EXPECT_EQ(check.events.back()["outcome"], "failed");
  EXPECT_EQ(check.events.back()["exitStatus"], 1);
}

std::uint32_t OneBit(std::uint32_t offset, std::uint32_t bit) { return 1u << (8 * (offset % 4) + bit); }
std::uint32_t WholeWord(std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; }

INSTANTIATE_TEST_SUITE_P(Chunk20, LargeGpuFault,
                         ::testing::Values(CountedFault{"Flip", "bit=B,mode=flip", OneBit},
                                           CountedFault{"StuckAt0", "bit=B,mode=stuck0", OneBit},
                                           CountedFault{"StuckAt1", "bit=B,mode=stuck1", OneBit},
                                           CountedFault{"WholeWord", "mode=word,mask=4294967295", WholeWord}),
                         [](const ::testing::TestParamInfo<CountedFault>& info) { return info.param.name; });

// A stretch of chunk 20 that reads all zeros, from the middle of region 5
// to the end of region 8: those four regions are lit and no other, every
// word of the three whole ones counted, and the span ends at the stretch's
// last byte (a word's highest byte is 0 in at most one of the two
// complementary iterations).
TEST_F(LargeGpu, ADeadStretchLightsItsRegionsAndEndsTheSpan) {
  const std::uint64_t from = 5 * kRegionBytes + kRegionBytes / 2;
  const std::uint64_t to = 9 * kRegionBytes;
  UseKernelFile();
  std::vector<std::string> settings = kLargeGpu;
  settings.push_back("QUILLOTRON_SHIM_CORRUPT=chunk=20,offset=" + std::to_string(from) +
                     ",mode=zero,bytes=" + std::to_string(to - from));
  ProgramResult result = Run({"--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 1) << result.output;

  const testkit::JsonLinesCheck check = Events();
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
  const auto faultEvent = std::find_if(check.events.begin(), check.events.end(),
                                       [](const json& event) { return event["event"] == "fault"; });
  ASSERT_NE(faultEvent, check.events.end());
  const json& event = *faultEvent;
  EXPECT_EQ(event["chunk"], 20);
  EXPECT_EQ(event["chunkOffset"].get<std::uint64_t>() / 4, from / 4);
  EXPECT_EQ(event["highestChunk"], 20);
  EXPECT_EQ(event["highestOffset"], 20 * kLargeGpuChunkBytes + to - 1);
  ASSERT_EQ(event["map"].size(), 1u);
  const json& map = event["map"][0];
  EXPECT_EQ(map["chunk"], 20);
  EXPECT_EQ(map["regionBytes"], kRegionBytes);
  const std::vector<std::uint64_t> regions = map["badWords"].get<std::vector<std::uint64_t>>();
  ASSERT_EQ(regions.size(), 64u);
  std::uint64_t sum = 0;
  for (std::size_t region = 0; region < regions.size(); ++region) {
    SCOPED_TRACE(testing::Message() << "region " << region);
    sum += regions[region];
    if (region < 5 || region > 8) {
      EXPECT_EQ(regions[region], 0u);
    } else if (region == 5) {
      EXPECT_GT(regions[region], 0u);
    } else {
      EXPECT_GE(regions[region], kRegionBytes / 4);
    }
  }
  EXPECT_EQ(sum, event["badWords"].get<std::uint64_t>());
}

}  // namespace
}  // namespace quillotron
