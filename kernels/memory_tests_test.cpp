// The fill/check kernel pairs on the real OpenCL device: clean memory
// passes, every bit sees both values, and injected faults are reported at
// their exact byte with the right bytes and counted with their bit.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

struct PassCase {
  std::string name;
  KernelPass pass;
  cl_uint words;
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

template <typename... Parts>
std::string Name(const Parts&... parts) {
  std::ostringstream name;
  (name << ... << parts);
  return name.str();
}

// The difference in its 32-bit word that bit `bit` of byte `byte` makes.
std::uint32_t WordBit(cl_uint byte, int bit) { return 1u << (8 * (byte % 4) + bit); }

// Chunk lengths that are not multiples of G, of a block of steps or of
// four words, one that holds only the tail, and for the copies on a small
// device one whose words after the last 64-byte unit hold whole elements.
std::vector<PassCase> PlanPasses() {
  std::vector<PassCase> cases;
  const cl_uint lengths[] = {3, 4099, 20483, 65539};
  for (cl_uint words : lengths) {
    cases.push_back({Name("RandomData_", words, "words"), RandomDataPass(0x1234567), words});
    cases.push_back({Name("RandomDataG96_", words, "words"), RandomDataPass(99, 96), words});
  }
  for (cl_uint offset = 0; offset <= 5; ++offset) {
    cases.push_back({Name("Stride5Offset", offset), StripePass(5, offset, 0), 20483});
  }
  for (cl_uint offset = 0; offset <= 11; ++offset) {
    cases.push_back({Name("Stride11Backwards", offset), StripePass(11, offset, 1), 20483});
  }
  for (cl_uint offset = 0; offset <= 13; ++offset) {
    cases.push_back({Name("Stride13Offset", offset), StripePass(13, offset, 0, 64), 4099});
  }
  // Offsets at both ends and one whose words fall in every lane of a unit;
  // lengths not multiples of 20 words.
  for (cl_uint offset : {0u, 7u, 19u}) {
    cases.push_back({Name("ModuloTwentyOffset", offset), ModuloTwentyPass(0xA5A5F00Du + offset, offset), 20483});
  }
  cases.push_back({"ModuloTwentyG64", ModuloTwentyPass(0x2020, 11, 64), 4099});
  const struct {
    cl_uint block, groupSize, groupCount, minDistance, maxDistance, mode;
  } copies[] = {
      {262144, 32, 32, 262144, 262144, 0},  {10485760, 31, 27, 15728640, 15728640, 0},
      {262144, 32, 32, 16384, 262144, 17},  {2097152, 32, 32, 131072, 2097152, 21},
      {14597, 32, 32, 912, 14597, 15},      {776223, 32, 32, 48513, 776223, 23},
      {524288, 30, 29, 32768, 1048576, 0},  {4194304, 30, 29, 262144, 8388608, 0},
      {3981, 30, 29, 248, 7962, 0},         {986568, 30, 29, 61660, 1973136, 0},
  };
  for (const auto& c : copies) {
    const std::string name = Name("Copy", c.block, "Mode", c.mode, "In", c.groupSize, "s");
    const KernelPass pass = CopyPass(c.block, c.groupSize, c.groupCount, c.minDistance, c.maxDistance, c.mode, 77);
    cases.push_back({name, pass, 65539});
    cases.push_back({Name(name, "SmallDevice"), CopyPass(c.block, c.groupSize, c.groupCount, c.minDistance,
                                                    c.maxDistance, c.mode, 78, 256), 20495});
  }
  // Several groups of 64 or 256 work-items, as a GPU runs them.
  for (cl_uint words : {4099u, 65539u}) {
    cases.push_back({Name("RandomDataGpu64_", words, "words"), Shaped(RandomDataPass(0xC0FFEE), 1024, 64), words});
    cases.push_back({Name("Stride7Gpu64_", words, "words"), Shaped(StripePass(7, 2, 1), 512, 64), words});
    cases.push_back({Name("ModuloTwentyGpu64_", words, "words"), Shaped(ModuloTwentyPass(3, 13), 512, 64), words});
  }
  cases.push_back({"RandomDataGpu256", Shaped(RandomDataPass(0xBEEF), 2048, 256), 65539});
  // Own address on the first chunk, and past 4 GiB with the low half's
  // carry inside the chunk's first unit.
  cases.push_back({"OwnAddress", OwnAddressPass(0), 4099});
  cases.push_back({"OwnAddressCarryGpu64", Shaped(OwnAddressPass(0x1FFFFFFFCull), 1024, 64), 65539});
  cases.push_back({"Stride13Gpu256", Shaped(StripePass(13, 5, 0), 1024, 256), 65539});
  cases.push_back({"CopyIn64s", CopyPass(14597, 64, 16, 912, 14597, 15, 82), 65539});
  // Chunks long enough that every group's span holds whole blocks, which the
  // checks compare in one sweep before they look for the bad element.
  const cl_uint longChunk = 1048579;
  cases.push_back({"RandomDataLong", RandomDataPass(0x5eed), longChunk});
  cases.push_back({"Stride13Offset3Long", StripePass(13, 3, 0), longChunk});
  cases.push_back({"Stride11BackwardsLong", StripePass(11, 4, 1), longChunk});
  cases.push_back({"CopyLargeLong", CopyPass(16384, 32, 32, 16384, 16384, 0, 79), longChunk});
  cases.push_back({"CopySparseLong", CopyPass(14597, 32, 32, 912, 14597, 15, 80), longChunk});
  cases.push_back({"CopySmallOverlappingLong", CopyPass(3981, 30, 29, 248, 7962, 0, 81), longChunk});
  cases.push_back({"RandomDataGpu256Long", Shaped(RandomDataPass(0xFACE), 2048, 256), longChunk});
  cases.push_back({"OwnAddressLong", OwnAddressPass(0x140000004ull), longChunk});
  cases.push_back({"Stride11BackwardsGpu64Long", Shaped(StripePass(11, 4, 1), 1024, 64), longChunk});
  cases.push_back({"ModuloTwentyLong", ModuloTwentyPass(0x20, 17), longChunk});
  return cases;
}

class KernelPairTest : public MemoryKernelsTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(KernelPairTest, PassesCleanMemoryAndWritesBothValuesIntoEveryBit) {
  const PassCase& c = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  std::vector<std::uint8_t> firstFill;
  for (cl_uint iteration : {0u, 1u}) {
    Fill(c.pass, chunk.Get(), c.words, iteration);
    const std::vector<std::uint8_t> filled = ReadBytes(chunk.Get(), 0, c.words * 4u);
    EXPECT_EQ(Lowest(Check(c.pass, chunk.Get(), c.words, iteration)), std::nullopt) << "iteration " << iteration;
    EXPECT_EQ(Figures(tally()), FiguresOf({})) << "iteration " << iteration;
    if (iteration == 0) {
      firstFill = filled;
      continue;
    }
    for (std::size_t byte = 0; byte < filled.size(); ++byte) {
      ASSERT_EQ(filled[byte] ^ firstFill[byte], 0xFF) << "byte " << byte;
    }
  }
}

TEST_P(KernelPairTest, ReportsAFlippedBitAtItsByteWithExpectedAndFound) {
  const PassCase& c = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint bytes = c.words * 4u;
  const struct {
    cl_uint byte;
    int bit;
  } places[] = {{0, 0}, {bytes - 1, 7}, {bytes - 6, 3}, {bytes / 2 + 1, 5}, {16 * 1023 + 9, 2}};
  for (cl_uint iteration : {0u, 1u}) {
    for (const auto& place : places) {
      if (place.byte >= bytes) continue;
      SCOPED_TRACE(Name("byte ", place.byte, " iteration ", iteration));
      Fill(c.pass, chunk.Get(), c.words, iteration);
      const std::uint8_t before = FlipBit(chunk.Get(), place.byte, place.bit);
      const std::vector<MismatchRecord> records = Check(c.pass, chunk.Get(), c.words, iteration);
      const std::optional<MismatchRecord> lowest = Lowest(records);
      ASSERT_TRUE(lowest.has_value());
      EXPECT_EQ(lowest->address, place.byte);
      EXPECT_EQ(lowest->expected, before);
      EXPECT_EQ(lowest->found, before ^ (1u << place.bit));
      EXPECT_EQ(Figures(tally()), FiguresOf({WordBit(place.byte, place.bit)}));
    }
  }
}

TEST_P(KernelPairTest, FindsAStuckBitInOneOfTheTwoIterations) {
  const PassCase& c = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint byte = c.words * 4u - 2u;
  for (int stuck : {0, 1}) {
    SCOPED_TRACE(Name("stuck at ", stuck));
    int reports = 0;
    for (cl_uint iteration : {0u, 1u}) {
      Fill(c.pass, chunk.Get(), c.words, iteration);
      const std::uint8_t written = ReadBytes(chunk.Get(), byte, 1)[0];
      const std::uint8_t forced = stuck ? (written | 0x10) : (written & ~0x10);
      WriteByte(chunk.Get(), byte, forced);
      const std::optional<MismatchRecord> lowest = Lowest(Check(c.pass, chunk.Get(), c.words, iteration));
      if (written == forced) {
        EXPECT_EQ(lowest, std::nullopt);
        EXPECT_EQ(Figures(tally()), FiguresOf({}));
        continue;
      }
      ++reports;
      ASSERT_TRUE(lowest.has_value());
      EXPECT_EQ(lowest->address, byte);
      EXPECT_EQ(lowest->expected, written);
      EXPECT_EQ(lowest->found, forced);
      EXPECT_EQ(Figures(tally()), FiguresOf({WordBit(byte, 4)}));
    }
    EXPECT_EQ(reports, 1);
  }
}

TEST_P(KernelPairTest, ReportsTheLowestOfSeveralBadBytes) {
  const PassCase& c = GetParam();
  if (c.words < 4096) GTEST_SKIP() << "too short for places in several columns";
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint bytes = c.words * 4u;
  // Places owned by different work-items, in decreasing address order, the
  // lowest not in the first row.
  const cl_uint places[] = {bytes - 1, bytes / 2 + 4, 16 * 700 + 13, 16 * 300 + 6};
  Fill(c.pass, chunk.Get(), c.words, 0);
  std::uint8_t lowestBefore = 0;
  for (cl_uint place : places) lowestBefore = FlipBit(chunk.Get(), place, 6);
  const std::optional<MismatchRecord> lowest = Lowest(Check(c.pass, chunk.Get(), c.words, 0));
  ASSERT_TRUE(lowest.has_value());
  EXPECT_EQ(lowest->address, 16u * 300 + 6);
  EXPECT_EQ(lowest->expected, lowestBefore);
  EXPECT_EQ(lowest->found, lowestBefore ^ 0x40);
  std::vector<std::uint32_t> differences;
  for (cl_uint place : places) differences.push_back(WordBit(place, 6));
  EXPECT_EQ(Figures(tally()), FiguresOf(differences));
}

// In long chunks a check reads the first and the second half of a
// work-item's share side by side; with one bad byte near the start of the
// second half of the first share and then one more late in the first half,
// the lower one still wins.
TEST_P(KernelPairTest, ReportsTheLowerOfTwoBadBytesReadSideBySide) {
  const PassCase& c = GetParam();
  if (c.words < 1048576) GTEST_SKIP() << "too short for shares read in two halves";
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint high = 16 * 128 + 3;
  const cl_uint low = 16 * 124 + 5;
  Fill(c.pass, chunk.Get(), c.words, 1);
  std::vector<std::uint32_t> differences;
  for (cl_uint place : {high, low}) {
    SCOPED_TRACE(Name("byte ", place));
    const std::uint8_t before = FlipBit(chunk.Get(), place, 1);
    differences.push_back(WordBit(place, 1));
    const std::optional<MismatchRecord> lowest = Lowest(Check(c.pass, chunk.Get(), c.words, 1));
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(lowest->address, place);
    EXPECT_EQ(lowest->expected, before);
    EXPECT_EQ(lowest->found, before ^ 0x02);
    EXPECT_EQ(Figures(tally()), FiguresOf(differences));
  }
}

class GroupFindingsTest : public MemoryKernelsTest, public ::testing::WithParamInterface<PassCase> {};

// Each check group writes one record: the lowest finding of its work-items.
// Two groups get two bad bytes each, in the first step of the group's last
// work-item and the last step of its second one: interleaved, the last
// work-item's lies lower, in stretches the second one's, and work-item 0
// has none. The groups without a bad byte must write an empty record, and
// the tally counts every word.
TEST_P(GroupFindingsTest, EachGroupReportsTheLowestOfItsWorkItems) {
  const PassCase& c = GetParam();
  const bool stretches = Stretches();
  const std::uint64_t unitBytes = stretches ? 64 : 16;
  const std::uint64_t local = c.pass.localSize;
  const std::uint64_t groups = c.pass.globalSize / local;
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    SCOPED_TRACE(Name("iteration ", iteration));
    Fill(c.pass, chunk.Get(), c.words, iteration);
    std::vector<MismatchRecord> expected(groups, MismatchRecord{0, 0, 0, 0, 0, 0, 0});
    std::vector<std::uint32_t> differences;
    for (std::uint64_t group : {std::uint64_t{1}, groups - 2}) {
      const CheckShare first = CheckShareOf(c.pass, c.words, stretches, group, 1);
      const CheckShare last = CheckShareOf(c.pass, c.words, stretches, group, local - 1);
      ASSERT_GE(first.count, 2u);
      ASSERT_GE(last.count, 1u);
      const cl_uint places[] = {static_cast<cl_uint>(first.Unit(first.count - 1) * unitBytes + 5),
                                static_cast<cl_uint>(last.Unit(0) * unitBytes + 2)};
      for (cl_uint place : places) {
        std::uint32_t word = 0;
        std::memcpy(&word, ReadBytes(chunk.Get(), place / 4 * 4, 4).data(), 4);
        const std::uint8_t before = FlipBit(chunk.Get(), place, 3);
        differences.push_back(WordBit(place, 3));
        MismatchRecord& record = expected[group];
        if (record.expected == record.found || place < record.address) {
          record = MismatchRecord{
              place, before, static_cast<std::uint8_t>(before ^ 0x08), 0, 0, word, word ^ WordBit(place, 3)};
        }
      }
    }
    const std::vector<MismatchRecord> records = Check(c.pass, chunk.Get(), c.words, iteration);
    ASSERT_EQ(records.size(), groups);
    for (std::uint64_t group = 0; group < groups; ++group) {
      EXPECT_EQ(records[group].address, expected[group].address) << "group " << group;
      EXPECT_EQ(records[group].expected, expected[group].expected) << "group " << group;
      EXPECT_EQ(records[group].found, expected[group].found) << "group " << group;
      EXPECT_EQ(records[group].parameterError, 0) << "group " << group;
      EXPECT_EQ(records[group].expectedWord, expected[group].expectedWord) << "group " << group;
      EXPECT_EQ(records[group].foundWord, expected[group].foundWord) << "group " << group;
    }
    EXPECT_EQ(Figures(tally()), FiguresOf(differences));
  }
}

INSTANTIATE_TEST_SUITE_P(
    GpuShapes, GroupFindingsTest,
    ::testing::Values(PassCase{"RandomData64", Shaped(RandomDataPass(5), 1024, 64), 65539},
                      PassCase{"RandomData256", Shaped(RandomDataPass(6), 2048, 256), 65539},
                      PassCase{"Stride5In64", Shaped(StripePass(5, 1, 0), 1024, 64), 65539},
                      PassCase{"ModuloTwentyIn64", Shaped(ModuloTwentyPass(9, 4), 1024, 64), 65539},
                      PassCase{"CopyIn64", CopyPass(14597, 64, 16, 912, 14597, 15, 83), 65539}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(PlanPasses, KernelPairTest, ::testing::ValuesIn(PlanPasses()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron
