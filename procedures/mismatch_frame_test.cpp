#include "procedures/mismatch_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/memory_test_fixture.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::machine;

struct ScanCase {
  const char* what;
  std::vector<MismatchRecord> records;
  MismatchSummary expected;
};

bool operator==(const MismatchSummary& a, const MismatchSummary& b) {
  return a.anyMismatch == b.anyMismatch && a.lowestAddress == b.lowestAddress && a.expected == b.expected &&
         a.found == b.found && a.chunk == b.chunk;
}

TEST(ScanMismatches, KeepsTheLowestAddressAndTheFirstRecordOfATie) {
  const ScanCase cases[] = {
      {"clean records, reserved and parameterError set", {{0, 0, 0, 9, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}}, {}},
      {"lowest address wins",
       {{0x500, 1, 2, 0, 0, 0, 0}, {0x100, 3, 4, 0, 0, 0, 0}, {0x300, 5, 6, 0, 0, 0, 0}},
       {true, 0x100, 3, 4}},
      {"equal address keeps the first",
       {{0x40, 0x55, 0x57, 0, 0, 0, 0}, {0x40, 0x11, 0x10, 0, 0, 0, 0}},
       {true, 0x40, 0x55, 0x57}},
      {"address 0 with an expected byte",
       {{0, 1, 0, 0, 0, 0, 0}, {0, 7, 7, 0, 0, 0, 0}, {4, 2, 2, 0, 0, 0, 0}},
       {true, 0, 1, 0}},
      {"address 0 with only a found byte", {{8, 1, 0, 0, 0, 0, 0}, {0, 0, 0x80, 0, 0, 0, 0}}, {true, 0, 0, 0x80}},
      {"unsigned comparison",
       {{0x80000000u, 1, 0, 0, 0, 0, 0}, {0x7FFFFFFFu, 2, 0, 0, 0, 0, 0}},
       {true, 0x7FFFFFFFu, 2, 0}},
      {"a first mismatch at a high address",
       {{0, 0, 0, 0, 0, 0, 0}, {0xFFFFFFFFu, 0, 1, 0, 0, 0, 0}},
       {true, 0xFFFFFFFFu, 0, 1}},
  };
  for (const ScanCase& c : cases) {
    HostResults results{};
    std::copy(c.records.begin(), c.records.end(), results.begin());
    MismatchSummary summary;
    EXPECT_EQ(ScanMismatches(results, static_cast<std::uint32_t>(c.records.size()), 0, summary),
              c.expected.anyMismatch)
        << c.what;
    EXPECT_TRUE(summary == c.expected) << c.what;
  }
}

TEST(ScanMismatches, LooksAtTheCountedRecordsOnlyAndKeepsEarlierFindings) {
  HostResults results{};
  results[0] = {0x2000, 1, 0, 0, 0, 0, 0};
  results[1] = {0x10, 1, 0, 0, 0, 0, 0};  // beyond the count
  MismatchSummary summary;
  ScanMismatches(results, 1, 3, summary);
  results[0] = {0x3000, 2, 0, 0, 0, 0, 0};
  EXPECT_TRUE(ScanMismatches(results, 1, 4, summary));
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x2000, 1, 0, 3}));
}

// Chunks are compared by the offset within them; the chunk goes with the
// record that supplies the bytes.
TEST(ScanMismatches, NamesTheChunkOfTheLowestOffsetAndTheEarliestOfATie) {
  HostResults results{};
  MismatchSummary summary;
  results[0] = {0x800, 1, 0, 0, 0, 0, 0};
  ScanMismatches(results, 1, 2, summary);
  results[0] = {0x400, 2, 0, 0, 0, 0, 0};
  ScanMismatches(results, 1, 20, summary);
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x400, 2, 0, 20}));
  results[0] = {0x400, 3, 0, 0, 0, 0, 0};
  ScanMismatches(results, 1, 21, summary);
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x400, 2, 0, 20}));
}

// One pass's scans, chunk by chunk: the records of each launch.
struct ScannedLaunch {
  std::int32_t chunk;
  std::vector<MismatchRecord> records;
};

// The distinct failing bytes a summary kept, as (chunk, offset, expected,
// found), in its order.
using Kept = std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint8_t, std::uint8_t>>;

Kept KeptOf(const MismatchSummary& summary) {
  Kept kept;
  for (const auto& [place, named] : summary.addresses)
    kept.emplace_back(place.first, place.second, named.expected, named.found);
  return kept;
}

// `count` records that each name another byte, from `first` up in steps of 4.
std::vector<MismatchRecord> Distinct(std::uint32_t first, std::uint32_t count) {
  std::vector<MismatchRecord> records;
  for (std::uint32_t i = 0; i < count; ++i) records.push_back({first + 4 * i, 1, 0, 0, 0, 1, 0});
  return records;
}

TEST(ScanMismatches, KeepsEachDistinctFailingByteOnceInChunkAndOffsetOrderUpToTheBound) {
  const MismatchRecord a{0x40, 0x55, 0x57, 0, 0, 0x55555555, 0x55555755};
  const MismatchRecord aLater{0x40, 0xAA, 0xA8, 0, 0, 0xAAAAAAAA, 0xAAAAA8AA};
  const struct {
    const char* what;
    std::vector<ScannedLaunch> launches;
    Kept kept;
    bool cut;
    std::uint32_t expectedWord;
    std::uint32_t foundWord;
  } cases[] = {
      {"one byte in both iterations counts once, as first seen",
       {{2, {a}}, {2, {aLater}}},
       {{2, 0x40, 0x55, 0x57}},
       false,
       0x55555555,
       0x55555755},
      {"the same offset in two chunks is two bytes",
       {{1, {aLater}}, {0, {a}}},
       {{0, 0x40, 0x55, 0x57}, {1, 0x40, 0xAA, 0xA8}},
       false,
       0xAAAAAAAA,
       0xAAAAA8AA},
      {"many records of several launches, out of order; clean ones name nothing",
       {{3, {{0x300, 1, 0, 0, 0, 0x101, 0x100}, {0, 0, 0, 0, 0, 0, 0}, {0x100, 2, 0, 0, 0, 0x2, 0x0}}},
        {1, {{0x900, 3, 1, 0, 0, 0x3, 0x1}}},
        {3, {{0x200, 4, 0, 0, 0, 0x4, 0x0}, {0x100, 9, 9, 0, 0, 0x9, 0x8}}}},
       {{1, 0x900, 3, 1}, {3, 0x100, 2, 0}, {3, 0x200, 4, 0}, {3, 0x300, 1, 0}},
       false,
       0x2,
       0x0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MismatchSummary summary;
    for (const ScannedLaunch& launch : c.launches) {
      HostResults results{};
      std::copy(launch.records.begin(), launch.records.end(), results.begin());
      ScanMismatches(results, static_cast<std::uint32_t>(launch.records.size()), launch.chunk, summary);
    }
    EXPECT_EQ(KeptOf(summary), c.kept);
    EXPECT_EQ(summary.addressesCut, c.cut);
    EXPECT_EQ(summary.expectedWord, c.expectedWord);
    EXPECT_EQ(summary.foundWord, c.foundWord);
  }
}

// The first kMostFailingBytes distinct bytes are kept; a byte already kept
// is no more, while one that is not says that the count is a floor. The
// lowest byte and its word are taken from every record all the same.
TEST(ScanMismatches, PastTheBoundKeepsTheFirstBytesAndSaysThatThereWereMore) {
  const std::uint32_t bound = static_cast<std::uint32_t>(kMostFailingBytes);
  HostResults results{};
  MismatchSummary summary;
  const std::vector<MismatchRecord> first = Distinct(0x1000, bound);
  std::copy(first.begin(), first.end(), results.begin());
  ScanMismatches(results, bound, 0, summary);
  ASSERT_EQ(summary.addresses.size(), kMostFailingBytes);
  EXPECT_FALSE(summary.addressesCut);

  results = {};
  results[0] = first[7];
  results[1] = first[bound - 1];
  ScanMismatches(results, 2, 0, summary);
  EXPECT_FALSE(summary.addressesCut);

  results[2] = {0x10, 7, 6, 0, 0, 0x70000, 0x60000};
  ScanMismatches(results, 3, 0, summary);
  EXPECT_TRUE(summary.addressesCut);
  EXPECT_EQ(summary.addresses.size(), kMostFailingBytes);
  EXPECT_FALSE(summary.addresses.contains({0, 0x10}));
  EXPECT_EQ(summary.addresses.begin()->first, (std::pair<std::int32_t, std::uint32_t>{0, 0x1000}));
  EXPECT_EQ(summary.lowestAddress, 0x10u);
  EXPECT_EQ(summary.expectedWord, 0x70000u);
  EXPECT_EQ(summary.foundWord, 0x60000u);
}

// A pass's fault as FaultDetailLine reads it: `addresses` distinct bytes,
// the lowest at `lowest` and the highest at `highest` in all tested memory.
FaultReport Fault(std::int32_t chunk, std::uint32_t addresses, bool cut, std::uint64_t lowest, std::uint64_t highest,
                  std::uint64_t badWords, std::vector<std::pair<int, std::uint64_t>> bits, std::uint32_t expectedWord,
                  std::uint32_t foundWord) {
  FaultReport fault{};
  fault.chunk = chunk;
  fault.testedOffset = lowest;
  fault.highestOffset = highest;
  fault.badWords = badWords;
  for (auto [bit, count] : bits) fault.bitCounts[static_cast<size_t>(bit)] = count;
  fault.addressCount = addresses;
  fault.addressesCut = cut;
  fault.expectedWord = expectedWord;
  fault.foundWord = foundWord;
  return fault;
}

FaultReport Reread(FaultReport fault, bool stored) {
  fault.reread = quillotron::Reread{.stored = stored, .byte = 0};
  return fault;
}

std::vector<std::pair<int, std::uint64_t>> EveryBit(std::uint64_t words) {
  std::vector<std::pair<int, std::uint64_t>> bits;
  for (int bit = 0; bit < 32; ++bit) bits.emplace_back(bit, words);
  return bits;
}

TEST(FaultDetailLine, NamesAddressesFirstThenTheBadWordsTheirSpanTheWordAndTheBits) {
  std::vector<std::pair<int, std::uint64_t>> allButOne = EveryBit(2359296);
  allButOne[31].second = 2359295;
  const struct {
    const char* what;
    FaultReport fault;
    std::size_t chunkCount;
    const char* line;
  } cases[] = {
      {"one address", Fault(2, 1, false, 0x22001234, 0x22001234, 1, {{5, 1}}, 0x55555555, 0x55555575), 4,
       "Chunk 2 of 4: 1 address, 1 bad word at 0x22001234 in all tested memory; word expected 0x55555555, found "
       "0x55555575 (XOR 0x00000020); failing bits: 5 (1)"},
      {"a dead region past the bound",
       Fault(2, 4096, true, 0x22001234, 0x22DFFFFF, 2359296, EveryBit(2359296), 0x55555555, 0), 4,
       "Chunk 2 of 4: at least 4,096 addresses, 2,359,296 bad words from 0x22001234 to 0x22DFFFFF in all tested "
       "memory; word expected 0x55555555, found 0x00000000 (XOR 0x55555555); failing bits: all 32 (2,359,296 words "
       "each)"},
      {"every bit once, offsets below eight digits", Fault(0, 2, false, 0x10, 0x1F, 2, EveryBit(1), 0, 0xFFFFFFFF), 1,
       "Chunk 0 of 1: 2 addresses, 2 bad words from 0x00000010 to 0x0000001F in all tested memory; word expected "
       "0x00000000, found 0xFFFFFFFF (XOR 0xFFFFFFFF); failing bits: all 32 (1 word each)"},
      {"bits of unequal counts, and offsets beyond 32 bits",
       Fault(127, 4096, false, 0x1FC000000, 0x2000000FF, 6000000000, {{31, 1}, {0, 6000000000}, {7, 2048}}, 0x80000001,
             0x00000000),
       128,
       "Chunk 127 of 128: 4,096 addresses, 6,000,000,000 bad words from 0x1FC000000 to 0x2000000FF in all tested "
       "memory; word expected 0x80000001, found 0x00000000 (XOR 0x80000001); failing bits: 0 (6,000,000,000), 7 "
       "(2,048), 31 (1)"},
      {"all bits but one as often", Fault(1, 3, false, 0, 0x900000, 2359296, allButOne, 1, 0), 2,
       "Chunk 1 of 2: 3 addresses, 2,359,296 bad words from 0x00000000 to 0x00900000 in all tested memory; word "
       "expected 0x00000001, found 0x00000000 (XOR 0x00000001); failing bits: 0 (2,359,296), 1 (2,359,296), 2 "
       "(2,359,296), 3 (2,359,296), 4 (2,359,296), 5 (2,359,296), 6 (2,359,296), 7 (2,359,296), 8 (2,359,296), 9 "
       "(2,359,296), 10 (2,359,296), 11 (2,359,296), 12 (2,359,296), 13 (2,359,296), 14 (2,359,296), 15 "
       "(2,359,296), 16 (2,359,296), 17 (2,359,296), 18 (2,359,296), 19 (2,359,296), 20 (2,359,296), 21 "
       "(2,359,296), 22 (2,359,296), 23 (2,359,296), 24 (2,359,296), 25 (2,359,296), 26 (2,359,296), 27 "
       "(2,359,296), 28 (2,359,296), 29 (2,359,296), 30 (2,359,296), 31 (2,359,295)"},
      {"no bits counted", Fault(1, 1, false, 0x40, 0x40, 0, {}, 1, 0), 2,
       "Chunk 1 of 2: 1 address, 0 bad words at 0x00000040 in all tested memory; word expected 0x00000001, found "
       "0x00000000 (XOR 0x00000001); failing bits: none"},
      {"stored", Reread(Fault(20, 1, false, 0xF014, 0xF014, 1, {{11, 1}}, 0xC000, 0xC800), true), 32,
       "Chunk 20 of 32: 1 address, 1 bad word at 0x0000F014 in all tested memory; word expected 0x0000C000, found "
       "0x0000C800 (XOR 0x00000800); failing bits: 11 (1); re-read: stored"},
      {"read error", Reread(Fault(3, 1, false, 0x40, 0x40, 2, {{0, 2}}, 1, 0), false), 4,
       "Chunk 3 of 4: 1 address, 2 bad words at 0x00000040 in all tested memory; word expected 0x00000001, found "
       "0x00000000 (XOR 0x00000001); failing bits: 0 (2); re-read: read error"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultDetailLine(c.fault, c.chunkCount), c.line) << c.what;
}

MismatchSummary Counted(std::int32_t chunk, std::uint64_t badWords, std::vector<std::pair<int, std::uint64_t>> bits) {
  MismatchSummary summary{true, 0x40, 1, 0, chunk, badWords};
  for (auto [bit, count] : bits) summary.bitCounts[static_cast<size_t>(bit)] = count;
  return summary;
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
  const MismatchRecord record{0x12A4C0, 0x55, 0x57, 0, 0, 0, 0};
  clEnqueueWriteBuffer(fake.resources.queue, fake.Results(), CL_TRUE, 17 * sizeof record, sizeof record, &record, 0,
                       nullptr, nullptr);
  hostResults[40] = {1, 1, 1, 1, 1, 0, 0};
  LaunchLedger ledger;
  EXPECT_EQ(ReadBackResults(run, fake.resources, ledger, hostResults, 32, 5060, 5070), 0);
  EXPECT_EQ(hostResults[17].address, 0x12A4C0u);
  EXPECT_EQ(hostResults[17].found, 0x57);
  EXPECT_EQ(hostResults[40].address, 1u);  // beyond the count: untouched
  // The records and the finish counts, both without blocking, under one wait.
  ASSERT_EQ(fakecl::machine().Reads().size(), 2u);
  EXPECT_FALSE(fakecl::machine().Reads()[0].blocking);
  EXPECT_EQ(fakecl::machine().Reads()[0].size, 32u * sizeof(MismatchRecord));
  EXPECT_FALSE(fakecl::machine().Reads()[1].blocking);
  EXPECT_EQ(fakecl::machine().Reads()[1].offset, kFinishCountsOffset);
  EXPECT_EQ(fakecl::machine().Reads()[1].size, sizeof(FinishCounts));
  EXPECT_EQ(fakecl::machine().CallCount(fakecl::Api::Finish), 1);
  EXPECT_EQ(fakecl::machine().Calls().back().api, fakecl::Api::Finish);
}

TEST_F(ReadBack, ReadsAtMostOneRecordPerPossibleGroupUpToTheLast) {
  fakecl::FakeTestResources fake({4096});
  const MismatchRecord record{0x40, 1, 0, 0, 0, 0, 0};
  clEnqueueWriteBuffer(fake.resources.queue, fake.Results(), CL_TRUE, (kResultRecords - 1) * sizeof record,
                       sizeof record, &record, 0, nullptr, nullptr);
  LaunchLedger ledger;
  EXPECT_EQ(ReadBackResults(run, fake.resources, ledger, hostResults, kResultRecords + 1, 5060, 5070), 0);
  ASSERT_EQ(fakecl::machine().Reads().size(), 2u);
  EXPECT_EQ(fakecl::machine().Reads()[0].size, 65536u);
  MismatchSummary summary;
  EXPECT_TRUE(ScanMismatches(hostResults, kResultRecords + 1, 0, summary));
  EXPECT_EQ(summary.lowestAddress, 0x40u);
}

TEST(LaunchGroups, CountsEveryGroupTheLastOnePartialOrNot) {
  struct {
    std::uint32_t global;
    std::uint32_t local;
    std::uint32_t groups;
  } const cases[] = {
      {1024, 32, 32}, {837, 31, 27}, {64, 2, 32}, {1000, 64, 16}, {65, 64, 2}, {27648, 256, 108}, {0, 32, 0}, {5, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LaunchGroups(c.global, c.local), c.groups) << c.global << " in groups of " << c.local;
  }
}

class Findings : public fakecl::MemoryTestFixture {
 protected:
  // Runs one check launch of RandomFillCheck on `chunk` and takes its findings.
  int CheckAndTake(fakecl::FakeTestResources& fake, int chunk, MismatchSummary& summary) {
    return CheckAndTake(run, fake, chunk, summary, ledger);
  }

  int CheckAndTake(RunContext& run, fakecl::FakeTestResources& fake, int chunk, MismatchSummary& summary,
                   LaunchLedger& ledger) {
    cl_mem buffer = fake.Chunk(chunk);
    cl_uint zero = 0;
    cl_kernel check = fake.resources.kernels[kRandomFillCheck].kernel;
    clSetKernelArg(check, 0, sizeof buffer, &buffer);
    const cl_uint words = 1024;
    clSetKernelArg(check, 1, sizeof words, &words);
    for (cl_uint a = 2; a < 5; ++a) clSetKernelArg(check, a, sizeof zero, &zero);
    clSetKernelArg(check, 5, sizeof fake.resources.resultsBuffer, &fake.resources.resultsBuffer);
    const size_t global = 128;
    const size_t local = 32;
    clEnqueueNDRangeKernel(fake.resources.queue, check, 1, nullptr, &global, &local, 0, nullptr, nullptr);
    ledger.Launched(kRandomFillCheck, global);
    return TakeFindings(run, fake.resources, ledger, hostResults, LaunchGroups(global, local), chunk, 5060, 5070,
                        summary);
  }

  LaunchLedger ledger;
};

TEST_F(Findings, ACleanLaunchCostsOneReadAndAFaultyOneCollectsAndClearsTheTally) {
  fakecl::FakeTestResources fake({4096, 4096});
  machine().ScriptRecord({.kernel = "RandomFillCheck", .chunk = fake.Chunk(1), .occurrence = 0, .record = 3,
                          .address = 0x40, .expected = 1, .found = 3, .badWords = 2, .badBits = 0x80000002});
  MismatchSummary summary;
  EXPECT_EQ(CheckAndTake(fake, 0, summary), 0);
  EXPECT_EQ(machine().Reads().size(), 2u);
  EXPECT_EQ(machine().CallCount(Api::Finish), 1);
  EXPECT_FALSE(summary.anyMismatch);

  EXPECT_EQ(CheckAndTake(fake, 1, summary), 0);
  ASSERT_EQ(machine().Reads().size(), 5u);
  EXPECT_EQ(machine().Reads()[4].offset, kFaultTallyOffset);
  EXPECT_EQ(machine().Reads()[4].size, sizeof(FaultTally));
  EXPECT_EQ(summary.chunk, 1);
  EXPECT_EQ(summary.badWords, 2u);
  EXPECT_EQ(summary.bitCounts[1], 2u);
  EXPECT_EQ(summary.bitCounts[31], 2u);
  EXPECT_EQ(summary.bitCounts[0], 0u);

  // The tally was cleared, so the next launch adds only its own words.
  EXPECT_EQ(CheckAndTake(fake, 1, summary), 0);
  EXPECT_EQ(summary.badWords, 4u);
  EXPECT_EQ(summary.bitCounts[31], 4u);
}

TEST_F(Findings, AFailingTallyTransferIsReportedWithTheReadCodes) {
  struct {
    const char* what;
    fakecl::Fault fault;
    int code;
    const char* line;
  } const cases[] = {
      {"finish count read", {{.api = Api::EnqueueReadBuffer, .occurrence = 2}}, 5060,
       "Error 5060: Error: Could not enque read command!"},
      {"tally read", {{.api = Api::EnqueueReadBuffer, .occurrence = 3}}, 5060,
       "Error 5060: Error: Could not enque read command!"},
      {"tally clear", {{.api = Api::EnqueueWriteBuffer, .occurrence = 2}}, 5060,
       "Error 5060: Error: Could not enque write command!"},
      {"wait", {{.api = Api::Finish, .occurrence = 2}}, 5070,
       "Error 5070: Error waiting command queue to finish read!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ledger = LaunchLedger{};
    testkit::RecordedRunContext scope(run.options);
    testkit::RecordingRunEvents events{scope};
    fakecl::FakeTestResources fake({4096});
    machine().ScriptRecord({.kernel = "RandomFillCheck", .record = 0, .address = 8, .expected = 1, .badWords = 1,
                            .badBits = 1});
    machine().AddFault(c.fault);
    MismatchSummary summary;
    EXPECT_EQ(CheckAndTake(scope, fake, 0, summary, ledger), c.code);
    EXPECT_EQ(scope.receiver.Texts(), std::vector<std::string>{c.line});
    ASSERT_EQ(events.errorDetails.size(), 1u);
    EXPECT_EQ(events.errorDetails[0].openclStatus, c.fault.code);
  }
}

// A launch that the driver ended early leaves records that say nothing of the
// memory: they are not taken, nothing is posted, and the kernel's name and
// counts are kept for the step that decides what to do.
TEST_F(Findings, ALaunchThatDidNotFinishIsNeverTakenForAFault) {
  fakecl::FakeTestResources fake({4096, 4096});
  machine().kernelLoopLimits = {{"RandomFillCheck", 2}};  // 256 elements for 128 work-items: 2 each
  machine().ScriptRecord({.kernel = "RandomFillCheck", .occurrence = 0, .record = 1, .address = 0x40, .expected = 1,
                          .found = 3, .badWords = 1, .badBits = 2});
  testkit::RecordingRunEvents events{run};
  MismatchSummary summary;
  EXPECT_EQ(CheckAndTake(fake, 0, summary), 0);
  EXPECT_TRUE(summary.anyMismatch);

  machine().kernelLoopLimits = {{"RandomFillCheck", 1}};
  MismatchSummary after;
  EXPECT_EQ(CheckAndTake(fake, 1, after), kShortLaunch);
  EXPECT_FALSE(after.anyMismatch);
  EXPECT_EQ(after.badWords, 0u);
  EXPECT_EQ(run.shortLaunch.kernel, kRandomFillCheck);
  EXPECT_EQ(run.shortLaunch.finished, 0u);
  EXPECT_EQ(run.shortLaunch.launched, 128u);
  EXPECT_TRUE(run.receiver.Texts().empty());
  EXPECT_TRUE(events.errors.empty());

  // The counts were cleared with the read: the next launch stands alone.
  machine().kernelLoopLimits.clear();
  EXPECT_EQ(CheckAndTake(fake, 1, after), 0);
}

TEST_F(Findings, TheReportNamesTheChunkBelowTheErrorLineAndTellsTheEventTheTestedOffset) {
  fakecl::FakeTestResources fake({8 * fakecl::kMiB, 4 * fakecl::kMiB, 4 * fakecl::kMiB});
  testkit::RecordingRunEvents events{run};
  MismatchSummary summary = Counted(2, 1, {{11, 1}});
  summary.lowestAddress = 0x12A4C0;
  summary.highestChunk = 2;
  summary.highestAddress = 0x200000;
  summary.map = {ChunkFaultMap{2, 65536, {}}};
  summary.map[0].badWords[18] = 1;
  summary.expectedWord = 0x801;
  summary.foundWord = 0;
  summary.addresses = {{{2, 0x1FFFFF}, {0x10, 0x00}}, {{1, 0x300000}, {0xFF, 0xFE}}, {{2, 0x12A4C0}, {1, 0}}};
  summary.addressesCut = true;
  EXPECT_EQ(ReportMismatch(run, summary, fake.resources), kMismatchFound);
  // A later mismatch of the same run posts nothing and tells no event.
  EXPECT_EQ(ReportMismatch(run, summary, fake.resources), kMismatchFound);

  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "Error at: 0012A4C0h (at 1 MiB)   expected:00000001b  found:00000000b");
  EXPECT_EQ(records[1],
            (ProgressMessage{true, false, 3, OutcomeNone,
                             "Chunk 2 of 3: at least 3 addresses, 1 bad word from 0x00D2A4C0 to 0x00E00000 in all "
                             "tested memory; word expected 0x00000801, found 0x00000000 (XOR 0x00000801); failing "
                             "bits: 11 (1)"}));
  ASSERT_EQ(events.faults.size(), 1u);
  const FaultReport& fault = events.faults[0];
  EXPECT_EQ(fault.chunk, 2);
  EXPECT_EQ(fault.chunkOffset, 0x12A4C0u);
  EXPECT_EQ(fault.testedOffset, 12 * fakecl::kMiB + 0x12A4C0);
  EXPECT_EQ(fault.expected, 1);
  EXPECT_EQ(fault.found, 0);
  EXPECT_EQ(fault.badWords, 1u);
  EXPECT_EQ(fault.bitCounts[11], 1u);
  EXPECT_EQ(fault.highestChunk, 2);
  EXPECT_EQ(fault.highestOffset, 12 * fakecl::kMiB + 0x200000);
  EXPECT_EQ(fault.highestChunkOffset, 0x200000u);
  ASSERT_EQ(fault.map.size(), 1u);
  EXPECT_EQ(fault.map[0].chunk, 2);
  EXPECT_EQ(fault.map[0].badWords, summary.map[0].badWords);
  EXPECT_EQ(fault.expectedWord, 0x801u);
  EXPECT_EQ(fault.foundWord, 0u);
  EXPECT_EQ(fault.addressCount, 3u);
  EXPECT_TRUE(fault.addressesCut);
  const std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint64_t, int, int>> addresses{
      {1, 0x300000, 8 * fakecl::kMiB + 0x300000, 0xFF, 0xFE},
      {2, 0x12A4C0, 12 * fakecl::kMiB + 0x12A4C0, 1, 0},
      {2, 0x1FFFFF, 12 * fakecl::kMiB + 0x1FFFFF, 0x10, 0}};
  std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint64_t, int, int>> told;
  for (const FailingByte& byte : fault.addresses)
    told.emplace_back(byte.chunk, byte.chunkOffset, byte.testedOffset, byte.expected, byte.found);
  EXPECT_EQ(told, addresses);
}

// One launch's tally of a chunk in the region and at the highest byte it
// names.
FaultTally TallyAt(std::uint32_t badWords, std::size_t region, std::uint32_t highest) {
  FaultTally tally{};
  tally.badWords = badWords;
  tally.bitCounts[0] = badWords;
  tally.regionBadWords[region] = badWords;
  tally.highestAddress = highest;
  return tally;
}

// Launches on chunks in any order: the map keeps one entry per chunk, in
// chunk order, adding up the launches on the same chunk, and the span ends
// in the highest chunk at its highest byte; a clean tally changes nothing.
TEST(AddFaultTally, MapsEachChunkOnceInOrderAndKeepsTheHighestByte) {
  MismatchSummary summary;
  AddFaultTally(TallyAt(2, 5, 0x5000), 3, 1 << 20, summary);
  AddFaultTally(TallyAt(1, 63, 0x3FFFFF), 1, 1 << 20, summary);
  AddFaultTally(TallyAt(4, 5, 0x4000), 3, 1 << 20, summary);
  AddFaultTally(TallyAt(1, 0, 0x10), 3, 1 << 20, summary);
  AddFaultTally(FaultTally{}, 7, 1 << 20, summary);
  AddFaultTally(TallyAt(3, 62, 0xFAE), 0, 1003, summary);

  EXPECT_EQ(summary.badWords, 11u);
  EXPECT_EQ(summary.bitCounts[0], 11u);
  EXPECT_EQ(summary.highestChunk, 3);
  EXPECT_EQ(summary.highestAddress, 0x5000u);
  ASSERT_EQ(summary.map.size(), 3u);
  EXPECT_EQ(summary.map[0].chunk, 0);
  // 1003 words make regions of 16 words: region 62 holds the last 11.
  EXPECT_EQ(summary.map[0].regionBytes, 64u);
  EXPECT_EQ(summary.map[0].badWords[62], 3u);
  EXPECT_EQ(summary.map[1].chunk, 1);
  EXPECT_EQ(summary.map[1].regionBytes, 65536u);
  EXPECT_EQ(summary.map[1].badWords[63], 1u);
  EXPECT_EQ(summary.map[2].chunk, 3);
  EXPECT_EQ(summary.map[2].badWords[5], 6u);
  EXPECT_EQ(summary.map[2].badWords[0], 1u);
}

// The re-read comes right after the check launch that found a new lowest
// byte, reads that one byte of its chunk, and compares it with the expected
// byte: the memory that holds it again was read wrong, the one that still
// differs holds the wrong value. Each new lowest byte is read once.
TEST_F(Findings, ANewLowestByteIsReadBackOnceAndTellsAStoredFaultFromAWrongRead) {
  struct {
    const char* what;
    cl_uchar held;
    bool stored;
    const char* line;
  } const cases[] = {
      {"memory right again", 0x01, false,
       "Chunk 1 of 2: 1 address, 1 bad word at 0x00001041 in all tested memory; word expected 0x00000100, found "
       "0x00000300 (XOR 0x00000200); failing bits: 1 (1); re-read: read error"},
      {"memory still wrong", 0x03, true,
       "Chunk 1 of 2: 1 address, 1 bad word at 0x00001041 in all tested memory; word expected 0x00000100, found "
       "0x00000300 (XOR 0x00000200); failing bits: 1 (1); re-read: stored"},
      {"memory wrong another way", 0x00, true,
       "Chunk 1 of 2: 1 address, 1 bad word at 0x00001041 in all tested memory; word expected 0x00000100, found "
       "0x00000300 (XOR 0x00000200); failing bits: 1 (1); re-read: stored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ledger = LaunchLedger{};
    testkit::RecordedRunContext scope(run.options);
    testkit::RecordingRunEvents events{scope};
    fakecl::FakeTestResources fake({4096, 4096});
    clEnqueueWriteBuffer(fake.resources.queue, fake.Chunk(1), CL_TRUE, 0x41, 1, &c.held, 0, nullptr, nullptr);
    machine().ScriptRecord({.kernel = "RandomFillCheck", .chunk = fake.Chunk(1), .occurrence = 0, .record = 3,
                            .address = 0x41, .expected = 1, .found = 3, .badWords = 1, .badBits = 2});
    MismatchSummary summary;
    EXPECT_EQ(CheckAndTake(fake, 1, summary), 0);
    const std::size_t before = machine().Reads().size();
    RereadLowest(scope, fake.resources, summary);
    ASSERT_EQ(machine().Reads().size(), before + 1);
    EXPECT_EQ(machine().Reads().back().offset, 0x41u);
    EXPECT_EQ(machine().Reads().back().size, 1u);
    ASSERT_TRUE(summary.reread);
    EXPECT_EQ(summary.reread->stored, c.stored);
    EXPECT_EQ(summary.reread->byte, c.held);
    RereadLowest(scope, fake.resources, summary);
    EXPECT_EQ(machine().Reads().size(), before + 1);

    EXPECT_EQ(ReportMismatch(scope, summary, fake.resources), kMismatchFound);
    ASSERT_EQ(scope.receiver.Texts().size(), 2u);
    EXPECT_EQ(scope.receiver.Texts()[1], c.line);
    ASSERT_EQ(events.faults.size(), 1u);
    ASSERT_TRUE(events.faults[0].reread);
    EXPECT_EQ(events.faults[0].reread->stored, c.stored);
    EXPECT_EQ(events.faults[0].reread->byte, c.held);
  }
}

// From the device's record to its summary, then one fault event, then both
// lines of its report at the receiver.
TEST_F(Findings, AFaultFromTheDevicesRecordIsToldJustBeforeItsLines) {
  fakecl::FakeTestResources fake({4096, 4096});
  testkit::RecordingRunEvents events(run, run.receiver);
  machine().ScriptRecord({.kernel = "RandomFillCheck", .chunk = fake.Chunk(1), .occurrence = 0, .record = 0,
                          .address = 0x40, .expected = 1, .found = 3, .badWords = 1, .badBits = 2});
  MismatchSummary summary;
  EXPECT_EQ(CheckAndTake(fake, 1, summary), 0);
  EXPECT_EQ(ReportMismatch(run, summary, fake.resources), kMismatchFound);

  EXPECT_EQ(events.sequence, std::vector<std::string>{"fault"});
  EXPECT_EQ(events.linesBefore, std::vector<size_t>{0});
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{"Error at: 00000040h (at 0 MiB)   expected:00000001b  found:00000011b",
                                      "Chunk 1 of 2: 1 address, 1 bad word at 0x00001040 in all tested memory; word "
                                      "expected 0x00000001, found 0x00000003 (XOR 0x00000002); failing bits: 1 (1)"}));
  ASSERT_EQ(events.faults.size(), 1u);
  EXPECT_EQ(events.faults[0].chunk, 1);
  EXPECT_EQ(events.faults[0].testedOffset, 4096u + 0x40);
}

// A lower byte found later drops the re-read of the one before it, which no
// longer describes the lowest failing byte.
TEST_F(Findings, ALowerByteFoundLaterIsDueForItsOwnReread) {
  fakecl::FakeTestResources fake({4096, 4096});
  machine().ScriptRecord({.kernel = "RandomFillCheck", .chunk = fake.Chunk(0), .occurrence = 0, .record = 0,
                          .address = 0x80, .expected = 1, .found = 0, .badWords = 1, .badBits = 1});
  machine().ScriptRecord({.kernel = "RandomFillCheck", .chunk = fake.Chunk(1), .occurrence = 0, .record = 0,
                          .address = 0x40, .expected = 1, .found = 0, .badWords = 1, .badBits = 1});
  MismatchSummary summary;
  EXPECT_EQ(CheckAndTake(fake, 0, summary), 0);
  RereadLowest(run, fake.resources, summary);
  EXPECT_TRUE(summary.reread);
  EXPECT_EQ(CheckAndTake(fake, 1, summary), 0);
  EXPECT_TRUE(summary.rereadDue);
  EXPECT_FALSE(summary.reread);
}

// A re-read that fails changes nothing of the mismatch's report but its
// re-read, which is left out, and tells so in one log line.
TEST_F(Findings, AFailingRereadLeavesTheReportAsItWasWithOneLogLine) {
  struct {
    const char* what;
    fakecl::Fault fault;
  } const cases[] = {
      {"read refused", {{.api = Api::EnqueueReadBuffer}, CL_OUT_OF_RESOURCES}},
      {"wait failed", {{.api = Api::Finish}, CL_OUT_OF_RESOURCES}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ledger = LaunchLedger{};
    testkit::RecordedRunContext scope(run.options);
    testkit::RecordingRunEvents events{scope};
    fakecl::FakeTestResources fake({4096});
    machine().ScriptRecord({.kernel = "RandomFillCheck", .record = 0, .address = 8, .expected = 1, .badWords = 1,
                            .badBits = 1});
    MismatchSummary summary;
    EXPECT_EQ(CheckAndTake(fake, 0, summary), 0);
    machine().AddFault(c.fault);
    RereadLowest(scope, fake.resources, summary);
    EXPECT_FALSE(summary.reread);
    EXPECT_EQ(ReportMismatch(scope, summary, fake.resources), kMismatchFound);
    EXPECT_EQ(
        scope.receiver.Texts(),
        (std::vector<std::string>{"Re-read of the failing byte failed: CL_OUT_OF_RESOURCES",
                                  "Error at: 00000008h (at 0 MiB)   expected:00000001b  found:00000000b",
                                  "Chunk 0 of 1: 1 address, 1 bad word at 0x00000008 in all tested memory; word "
                                  "expected 0x00000001, found 0x00000000 (XOR 0x00000001); failing bits: 0 (1)"}));
    ASSERT_EQ(events.faults.size(), 1u);
    EXPECT_FALSE(events.faults[0].reread);
    EXPECT_TRUE(events.errors.empty());
  }
}

}  // namespace
}  // namespace quillotron
