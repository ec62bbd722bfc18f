// The moving inversion kernels on the real OpenCL device: the fill writes
// the pattern, each sweep checks every word and writes its complement of
// what it expects, a fault is reported by the sweep that meets it at its
// exact byte and is not carried on into the next one, and a cell that
// fails only under one data pattern is found by the solid pattern.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

enum SweepKind : cl_uint { kUp = 0, kDown = 1, kFinal = 2 };

struct InversionCase {
  std::string name;
  cl_uint pattern;
  cl_uint walking;
  cl_uint shift;
  std::size_t globalSize;
  std::size_t localSize;
  cl_uint words;
};

void PrintTo(const InversionCase& c, std::ostream* out) { *out << c.name; }

class MovingInversionsKernelTest : public MemoryKernelsTest,
                                   public ::testing::WithParamInterface<InversionCase> {
 protected:
  static std::uint32_t Pattern(const InversionCase& c, cl_uint word) {
    return std::rotl(c.pattern, static_cast<int>((c.walking * word + c.shift) % 32));
  }

  // The pass as the fixture launches a fill/check pair; the check takes the
  // sweep after the pattern, and no argument stands for an iteration.
  static KernelPass Pass(const InversionCase& c, cl_uint sweep) {
    return {"MovingInversionsFill", "MovingInversionsCheck", {c.pattern, c.walking, c.shift}, 99, {sweep},
            c.globalSize, c.localSize};
  }

  void FillChunk(const InversionCase& c, cl_mem chunk) { Fill(Pass(c, kUp), chunk, c.words, 0); }

  std::optional<MismatchRecord> Sweep(const InversionCase& c, cl_mem chunk, cl_uint sweep) {
    return Lowest(Check(Pass(c, sweep), chunk, c.words, 0));
  }

  // Whether every word holds the pattern, or its complement.
  static void ExpectHolds(const InversionCase& c, cl_mem chunk, bool complement) {
    std::vector<std::uint32_t> words(c.words);
    ASSERT_EQ(Harness().Read(chunk, 0, words.data(), words.size() * 4), CL_SUCCESS);
    for (cl_uint w = 0; w < c.words; ++w) {
      const std::uint32_t expected = complement ? ~Pattern(c, w) : Pattern(c, w);
      ASSERT_EQ(words[w], expected) << "word " << w;
    }
  }
};

TEST_P(MovingInversionsKernelTest, MarchesCleanMemoryThroughThePatternAndItsComplement) {
  const InversionCase& c = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  FillChunk(c, chunk.Get());
  ExpectHolds(c, chunk.Get(), false);
  for (cl_uint sweep : {kUp, kDown, kFinal}) {
    SCOPED_TRACE("sweep " + std::to_string(sweep));
    EXPECT_EQ(Sweep(c, chunk.Get(), sweep), std::nullopt);
    EXPECT_EQ(Figures(tally()), FiguresOf({}));
    ExpectHolds(c, chunk.Get(), sweep == kUp);
  }
}

// A bit flipped before a sweep is reported by that sweep, as the byte the
// sweep expected and the byte it found; the sweep writes over it what comes
// next, so the sweeps after it find nothing.
TEST_P(MovingInversionsKernelTest, ReportsAFlippedBitInTheSweepThatMeetsItOnly) {
  const InversionCase& c = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint bytes = c.words * 4u;
  const struct {
    cl_uint byte;
    int bit;
  } places[] = {{0, 0}, {bytes - 1, 7}, {bytes - 6, 3}, {bytes / 2 + 1, 5}, {16 * 1023 + 9, 2}};
  for (cl_uint faulty : {kUp, kDown, kFinal}) {
    for (const auto& place : places) {
      SCOPED_TRACE("byte " + std::to_string(place.byte) + " before sweep " + std::to_string(faulty));
      FillChunk(c, chunk.Get());
      for (cl_uint sweep : {kUp, kDown, kFinal}) {
        if (sweep != faulty) {
          EXPECT_EQ(Sweep(c, chunk.Get(), sweep), std::nullopt) << "sweep " << sweep;
          continue;
        }
        const std::uint8_t before = FlipBit(chunk.Get(), place.byte, place.bit);
        const std::optional<MismatchRecord> lowest = Sweep(c, chunk.Get(), sweep);
        ASSERT_TRUE(lowest.has_value());
        EXPECT_EQ(lowest->address, place.byte);
        EXPECT_EQ(lowest->expected, before);
        EXPECT_EQ(lowest->found, before ^ (1u << place.bit));
        EXPECT_EQ((lowest->expectedWord >> (8 * (place.byte % 4))) & 0xFF, before);
        EXPECT_EQ(lowest->expectedWord ^ lowest->foundWord, 1u << (8 * (place.byte % 4) + place.bit));
        EXPECT_EQ(Figures(tally()), FiguresOf({1u << (8 * (place.byte % 4) + place.bit)}));
      }
    }
  }
}

// Several bad bytes in different work-items' shares and two in the same
// one: each sweep reports the lowest, also the downward one, which meets
// it last.
TEST_P(MovingInversionsKernelTest, ReportsTheLowestOfSeveralBadBytesInBothDirections) {
  const InversionCase& c = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint bytes = c.words * 4u;
  // 192 bytes up lies in the same stretch of 64 work-items, 4096 bytes up
  // in the same work-item's steps of 256 interleaved ones.
  const cl_uint places[] = {bytes - 1, bytes / 2 + 4, 16 * 700 + 13, 16 * 300 + 6 + 4096, 16 * 300 + 6 + 192,
                            16 * 300 + 6};
  for (cl_uint faulty : {kUp, kDown}) {
    SCOPED_TRACE("sweep " + std::to_string(faulty));
    FillChunk(c, chunk.Get());
    if (faulty == kDown) {
      ASSERT_EQ(Sweep(c, chunk.Get(), kUp), std::nullopt);
    }
    std::uint8_t lowestBefore = 0;
    std::vector<std::uint32_t> differences;
    for (cl_uint place : places) {
      lowestBefore = FlipBit(chunk.Get(), place, 6);
      differences.push_back(1u << (8 * (place % 4) + 6));
    }
    const std::optional<MismatchRecord> lowest = Sweep(c, chunk.Get(), faulty);
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(lowest->address, 16u * 300 + 6);
    EXPECT_EQ(lowest->expected, lowestBefore);
    EXPECT_EQ(lowest->found, lowestBefore ^ 0x40);
    EXPECT_EQ(Figures(tally()), FiguresOf(differences));
  }
}

// Shares of 64 units or more, which the sweeps take in batches, and the
// words after the last whole unit; CPU and GPU launch shapes.
std::vector<InversionCase> Cases() {
  std::vector<InversionCase> cases;
  const struct {
    const char* name;
    cl_uint pattern, walking, shift;
  } patterns[] = {{"Zeros", 0x00000000u, 0, 0},
                  {"Fives", 0x55555555u, 0, 0},
                  {"WalkingOne0", 1, 1, 0},
                  {"WalkingOne31", 1, 1, 31}};
  for (const auto& p : patterns) {
    const std::string name = p.name;
    cases.push_back({name + "In32s", p.pattern, p.walking, p.shift, 1024, 32, 20483});
    cases.push_back({name + "Batches64", p.pattern, p.walking, p.shift, 64, 32, 65539});
    cases.push_back({name + "Gpu256", p.pattern, p.walking, p.shift, 1024, 256, 65539});
  }
  cases.push_back({"WalkingOne13Gpu64", 1, 1, 13, 512, 64, 65537});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Patterns, MovingInversionsKernelTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

class MovingInversionsDataTest : public MovingInversionsKernelTest {};

// A cell whose bit 13 reads 0 whenever its word holds all ones, and only
// then: the solid pattern of zeros puts all ones into every word in its
// upward sweep, and the downward sweep finds the bit; the other patterns
// never fill a word with ones and pass.
TEST_F(MovingInversionsDataTest, FindsACellThatFailsOnlyWhenItsWordHoldsAllOnes) {
  constexpr cl_uint kWeakWord = 3001;
  constexpr std::uint32_t kWeakBit = 1u << 13;
  const struct {
    InversionCase pattern;
    bool found;
  } rows[] = {{{"Zeros", 0x00000000u, 0, 0, 1024, 32, 20483}, true},
              {{"Fives", 0x55555555u, 0, 0, 1024, 32, 20483}, false},
              {{"WalkingOne", 1, 1, 5, 1024, 32, 20483}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern.name);
    const InversionCase& c = row.pattern;
    device_harness::BufferOwner chunk = Chunk(c.words * 4u);
    FillChunk(c, chunk.Get());
    int reports = 0;
    for (cl_uint sweep : {kUp, kDown, kFinal}) {
      // What the weak cell shows when the sweep reads it.
      std::uint32_t word = 0;
      ASSERT_EQ(Harness().Read(chunk.Get(), kWeakWord * 4, &word, 4), CL_SUCCESS);
      if (word == 0xFFFFFFFFu) {
        word &= ~kWeakBit;
        ASSERT_EQ(Harness().Write(chunk.Get(), kWeakWord * 4, &word, 4), CL_SUCCESS);
      }
      const std::optional<MismatchRecord> lowest = Sweep(c, chunk.Get(), sweep);
      if (!lowest) continue;
      ++reports;
      EXPECT_EQ(sweep, kDown);
      EXPECT_EQ(lowest->address, kWeakWord * 4 + 1);
      EXPECT_EQ(lowest->expected, 0xFF);
      EXPECT_EQ(lowest->found, 0xDF);
      EXPECT_EQ(Figures(tally()), FiguresOf({kWeakBit}));
    }
    EXPECT_EQ(reports, row.found ? 1 : 0);
  }
}

}  // namespace
}  // namespace quillotron
