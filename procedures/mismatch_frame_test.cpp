#include "procedures/mismatch_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

struct ScanCase {
  const char* what;
  std::vector<MismatchRecord> records;
  MismatchSummary expected;
};

bool operator==(const MismatchSummary& a, const MismatchSummary& b) {
  return a.anyMismatch == b.anyMismatch && a.lowestAddress == b.lowestAddress && a.expected == b.expected &&
         a.found == b.found;
}

TEST(ScanMismatches, KeepsTheLowestAddressAndTheFirstRecordOfATie) {
  const ScanCase cases[] = {
      {"clean records, reserved and parameterError set", {{0, 0, 0, 9, 0}, {0, 0, 0, 0, 1}}, {}},
      {"lowest address wins", {{0x500, 1, 2, 0, 0}, {0x100, 3, 4, 0, 0}, {0x300, 5, 6, 0, 0}}, {true, 0x100, 3, 4}},
      {"equal address keeps the first", {{0x40, 0x55, 0x57, 0, 0}, {0x40, 0x11, 0x10, 0, 0}}, {true, 0x40, 0x55, 0x57}},
      {"address 0 with an expected byte", {{0, 1, 0, 0, 0}, {0, 7, 7, 0, 0}, {4, 2, 2, 0, 0}}, {true, 0, 1, 0}},
      {"address 0 with only a found byte", {{8, 1, 0, 0, 0}, {0, 0, 0x80, 0, 0}}, {true, 0, 0, 0x80}},
      {"unsigned comparison", {{0x80000000u, 1, 0, 0, 0}, {0x7FFFFFFFu, 2, 0, 0, 0}}, {true, 0x7FFFFFFFu, 2, 0}},
      {"a first mismatch at a high address", {{0, 0, 0, 0, 0}, {0xFFFFFFFFu, 0, 1, 0, 0}}, {true, 0xFFFFFFFFu, 0, 1}},
  };
  for (const ScanCase& c : cases) {
    HostResults results{};
    std::copy(c.records.begin(), c.records.end(), results.begin());
    MismatchSummary summary;
    ScanMismatches(results, static_cast<std::uint32_t>(c.records.size()), summary);
    EXPECT_TRUE(summary == c.expected) << c.what;
  }
}

TEST(ScanMismatches, LooksAtTheCountedRecordsOnlyAndKeepsEarlierFindings) {
  HostResults results{};
  results[0] = {0x2000, 1, 0, 0, 0};
  results[1] = {0x10, 1, 0, 0, 0};  // beyond the count
  MismatchSummary summary;
  ScanMismatches(results, 1, summary);
  results[0] = {0x3000, 2, 0, 0, 0};
  ScanMismatches(results, 1, summary);
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x2000, 1, 0}));
}

TEST(MismatchReportLine, NamesTheAddressItsMiBAndBothBytes) {
  struct {
    MismatchSummary summary;
    const char* line;
  } const cases[] = {
      {{true, 0x12A4C0, 0x55, 0x57}, "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b"},
      {{true, 1048575, 0xFF, 0x00}, "Error at: 000FFFFFh (at 0 MiB)   expected:11111111b  found:00000000b"},
      {{true, 1048576, 0x01, 0x00}, "Error at: 00100000h (at 1 MiB)   expected:00000001b  found:00000000b"},
      {{true, 4294967295u, 0x00, 0x80}, "Error at: FFFFFFFFh (at 4095 MiB)   expected:00000000b  found:10000000b"},
      {{true, 0, 0x00, 0x01}, "Error at: 00000000h (at 0 MiB)   expected:00000000b  found:00000001b"},
  };
  for (const auto& c : cases) EXPECT_EQ(MismatchReportLine(c.summary), c.line);
}

class ReadBack : public fakecl::MemoryTestFixture {};

TEST_F(ReadBack, ReadsTheCountedRecordsWithoutBlockingThenWaits) {
  fakecl::FakeTestResources fake({4096});
  const MismatchRecord record{0x12A4C0, 0x55, 0x57, 0, 0};
  clEnqueueWriteBuffer(fake.resources.queue, fake.Results(), CL_TRUE, 17 * 8, 8, &record, 0, nullptr, nullptr);
  hostResults[40] = {1, 1, 1, 1, 1};
  EXPECT_EQ(ReadBackResults(fake.resources, hostResults, 32, 5060, 5070), 0);
  EXPECT_EQ(hostResults[17].address, 0x12A4C0u);
  EXPECT_EQ(hostResults[17].found, 0x57);
  EXPECT_EQ(hostResults[40].address, 1u);  // beyond the count: untouched
  ASSERT_EQ(fakecl::machine().Reads().size(), 1u);
  EXPECT_FALSE(fakecl::machine().Reads()[0].blocking);
  EXPECT_EQ(fakecl::machine().Reads()[0].size, 32u * 8u);
  EXPECT_EQ(fakecl::machine().Calls().back().api, fakecl::Api::Finish);
}

}  // namespace
}  // namespace quillotron
