#include "procedures/moving_inversions.h"

#include <gtest/gtest.h>

#include "procedures/mismatch_frame.h"
#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;

class MovingInversions : public fakecl::MemoryTestFixture {};

// The fill goes over every chunk first; each sweep then goes over every
// chunk, the downward one from the last chunk to the first, with the
// pattern's arguments untouched.
TEST_F(MovingInversions, FillsThenSweepsUpDownAndChecksEveryChunk) {
  fakecl::FakeTestResources fake({8192, 4096});
  const cl_mem first = fake.Chunk(0);
  const cl_mem second = fake.Chunk(1);
  EXPECT_EQ(RunMovingInversionsTest(run, WalkingOnePattern(7), fake.resources, hostResults), 0);
  std::vector<std::vector<ArgValue>> launches;
  for (const fakecl::Launch& launch : fakecl::machine().Launches()) {
    std::vector<ArgValue> values = ArgValues(launch);
    values.insert(values.begin(), launch.kernel == "MovingInversionsFill" ? ArgValue{0u} : ArgValue{1u});
    launches.push_back(values);
  }
  const cl_mem results = fake.Results();
  EXPECT_EQ(launches, (std::vector<std::vector<ArgValue>>{
                          {0u, first, 2048u, 1u, 1u, 7u, results},
                          {0u, second, 1024u, 1u, 1u, 7u, results},
                          {1u, first, 2048u, 1u, 1u, 7u, 0u, results},
                          {1u, second, 1024u, 1u, 1u, 7u, 0u, results},
                          {1u, second, 1024u, 1u, 1u, 7u, 1u, results},
                          {1u, first, 2048u, 1u, 1u, 7u, 1u, results},
                          {1u, first, 2048u, 1u, 1u, 7u, 2u, results},
                          {1u, second, 1024u, 1u, 1u, 7u, 2u, results},
                      }));
}

TEST_F(MovingInversions, PatternsOfTheTwoKinds) {
  const InversionPattern solid = SolidPattern(0x55555555u);
  EXPECT_EQ((std::vector<std::uint32_t>{solid.pattern, solid.walking, solid.shift}),
            (std::vector<std::uint32_t>{0x55555555u, 0u, 0u}));
  const InversionPattern walking = WalkingOnePattern(kWalkingOnePasses - 1);
  EXPECT_EQ((std::vector<std::uint32_t>{walking.pattern, walking.walking, walking.shift}),
            (std::vector<std::uint32_t>{1u, 1u, 31u}));
}

// A mismatch that only the downward sweep meets is reported once every
// sweep is done, at its chunk.
TEST_F(MovingInversions, ReportsAMismatchOfTheDownwardSweep) {
  fakecl::FakeTestResources fake({8192, 8192});
  fakecl::machine().ScriptRecord({"MovingInversionsCheck", fake.Chunk(1), 2, 3, 0x0FFD, 0x00, 0x10, 0, 1, 0x100000});
  EXPECT_EQ(RunMovingInversionsTest(run, SolidPattern(0), fake.resources, hostResults), kMismatchFound);
  EXPECT_EQ(fakecl::LaunchesOf("MovingInversionsCheck").size(), 6u);
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{"Error at: 00000FFDh (at 0 MiB)   expected:00000000b  found:00010000b",
                                      "Chunk 1 of 2: 1 address, 1 bad word at 0x00002FFD in all tested memory; word "
                                      "expected 0x00000000, found 0x00001000 (XOR 0x00001000); failing bits: 20 (1)"}));
}

}  // namespace
}  // namespace quillotron
