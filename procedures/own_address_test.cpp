#include "procedures/own_address.h"

#include <gtest/gtest.h>

#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::kGiB;
using fakecl::LaunchesOf;
using fakecl::machine;

class OwnAddress : public fakecl::MemoryTestFixture {};

// Each chunk's base is the bytes claimed before it, in claim order, split
// into its low and high 32 bits: the third chunk begins past 4 GiB.
TEST_F(OwnAddress, PassesEachChunksBaseInTwoHalvesToFillAndCheck) {
  fakecl::FakeTestResources fake({3 * kGiB, 2 * kGiB, 4100});
  EXPECT_EQ(ChunkBases(fake.resources), (std::vector<std::uint64_t>{0, 3 * kGiB, 5 * kGiB}));
  EXPECT_EQ(RunOwnAddressTest(run, fake.resources, hostResults), 0);
  const auto fills = LaunchesOf("OwnAddressFill");
  const auto checks = LaunchesOf("OwnAddressCheck");
  ASSERT_EQ(fills.size(), 6u);
  ASSERT_EQ(checks.size(), 6u);
  const cl_mem results = fake.Results();
  for (cl_uint iteration : {0u, 1u}) {
    SCOPED_TRACE(iteration);
    const std::vector<std::vector<ArgValue>> expected = {
        {fake.Chunk(0), 805306368u, 0u, 0u, iteration, results},
        {fake.Chunk(1), 536870912u, 0xC0000000u, 0u, iteration, results},
        {fake.Chunk(2), 1025u, 0x40000000u, 1u, iteration, results},
    };
    for (size_t chunk = 0; chunk < 3; ++chunk) {
      EXPECT_EQ(ArgValues(fills[3 * iteration + chunk]), expected[chunk]);
      EXPECT_EQ(ArgValues(checks[3 * iteration + chunk]), expected[chunk]);
    }
  }
}

// An alias shows in the chunk that lost its own values; the report names
// that chunk and the offset within it.
TEST_F(OwnAddress, ReportsTheMismatchWithItsChunk) {
  fakecl::FakeTestResources fake({8192, 8192});
  machine().ScriptRecord({"OwnAddressCheck", fake.Chunk(1), 1, 0, 0x12, 0x00, 0x20, 0, 1, 0x200000});
  EXPECT_EQ(RunOwnAddressTest(run, fake.resources, hostResults), -1);
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{
                "Error at: 00000012h (at 0 MiB)   expected:00000000b  found:00100000b",
                "Chunk 1 of 2: 1 address, 1 bad word at 0x00002012 in all tested memory; word expected 0x00000000, "
                "found 0x00200000 (XOR 0x00200000); failing bits: 21 (1); re-read: read error"}));
}

}  // namespace
}  // namespace quillotron
