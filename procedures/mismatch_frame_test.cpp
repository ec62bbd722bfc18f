#include "procedures/mismatch_frame.h"

#include <gtest/gtest.h>

#include <string>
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
    EXPECT_EQ(ScanMismatches(results, static_cast<std::uint32_t>(c.records.size()), 0, summary),
              c.expected.anyMismatch)
        << c.what;
    EXPECT_TRUE(summary == c.expected) << c.what;
  }
}

TEST(ScanMismatches, LooksAtTheCountedRecordsOnlyAndKeepsEarlierFindings) {
  HostResults results{};
  results[0] = {0x2000, 1, 0, 0, 0};
  results[1] = {0x10, 1, 0, 0, 0};  // beyond the count
  MismatchSummary summary;
  ScanMismatches(results, 1, 3, summary);
  results[0] = {0x3000, 2, 0, 0, 0};
  EXPECT_TRUE(ScanMismatches(results, 1, 4, summary));
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x2000, 1, 0, 3}));
}

// Chunks are compared by the offset within them; the chunk goes with the
// record that supplies the bytes.
TEST(ScanMismatches, NamesTheChunkOfTheLowestOffsetAndTheEarliestOfATie) {
  HostResults results{};
  MismatchSummary summary;
  results[0] = {0x800, 1, 0, 0, 0};
  ScanMismatches(results, 1, 2, summary);
  results[0] = {0x400, 2, 0, 0, 0};
  ScanMismatches(results, 1, 20, summary);
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x400, 2, 0, 20}));
  results[0] = {0x400, 3, 0, 0, 0};
  ScanMismatches(results, 1, 21, summary);
  EXPECT_TRUE(summary == (MismatchSummary{true, 0x400, 2, 0, 20}));
}

MismatchSummary Counted(std::int32_t chunk, std::uint64_t badWords, std::vector<std::pair<int, std::uint64_t>> bits) {
  MismatchSummary summary{true, 0x40, 1, 0, chunk, badWords};
  for (auto [bit, count] : bits) summary.bitCounts[static_cast<size_t>(bit)] = count;
  return summary;
}

MismatchSummary Reread(MismatchSummary summary, bool stored) {
  summary.reread = quillotron::Reread{.stored = stored, .byte = 0};
  return summary;
}

TEST(FaultDetailLine, NamesTheChunkTheBadWordsAndEachFailingBitInOrder) {
  struct {
    MismatchSummary summary;
    std::size_t chunkCount;
    const char* line;
  } const cases[] = {
      {Counted(20, 1, {{11, 1}}), 32, "Chunk 20 of 32: 1 bad word; failing bits: 11 (1)"},
      {Counted(0, 3, {{31, 1}, {0, 3}, {7, 2}}), 1, "Chunk 0 of 1: 3 bad words; failing bits: 0 (3), 7 (2), 31 (1)"},
      {Counted(127, 6000000000, {{4, 6000000000}}), 128,
       "Chunk 127 of 128: 6000000000 bad words; failing bits: 4 (6000000000)"},
      {Counted(1, 0, {}), 2, "Chunk 1 of 2: 0 bad words; failing bits: none"},
      {Reread(Counted(20, 1, {{11, 1}}), true), 32, "Chunk 20 of 32: 1 bad word; failing bits: 11 (1); re-read: stored"},
      {Reread(Counted(3, 2, {{0, 2}}), false), 4, "Chunk 3 of 4: 2 bad words; failing bits: 0 (2); re-read: read error"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultDetailLine(c.summary, c.chunkCount), c.line);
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
  LaunchLedger ledger;
  EXPECT_EQ(ReadBackResults(run, fake.resources, ledger, hostResults, 32, 5060, 5070), 0);
  EXPECT_EQ(hostResults[17].address, 0x12A4C0u);
  EXPECT_EQ(hostResults[17].found, 0x57);
  EXPECT_EQ(hostResults[40].address, 1u);  // beyond the count: untouched
  // The records and the finish counts, both without blocking, under one wait.
  ASSERT_EQ(fakecl::machine().Reads().size(), 2u);
  EXPECT_FALSE(fakecl::machine().Reads()[0].blocking);
  EXPECT_EQ(fakecl::machine().Reads()[0].size, 32u * 8u);
  EXPECT_FALSE(fakecl::machine().Reads()[1].blocking);
  EXPECT_EQ(fakecl::machine().Reads()[1].offset, kFinishCountsOffset);
  EXPECT_EQ(fakecl::machine().Reads()[1].size, sizeof(FinishCounts));
  EXPECT_EQ(fakecl::machine().CallCount(fakecl::Api::Finish), 1);
  EXPECT_EQ(fakecl::machine().Calls().back().api, fakecl::Api::Finish);
}

TEST_F(ReadBack, ReadsAtMostOneRecordPerPossibleGroupUpToTheLast) {
  fakecl::FakeTestResources fake({4096});
  const MismatchRecord record{0x40, 1, 0, 0, 0};
  clEnqueueWriteBuffer(fake.resources.queue, fake.Results(), CL_TRUE, (kResultRecords - 1) * sizeof record,
                       sizeof record, &record, 0, nullptr, nullptr);
  LaunchLedger ledger;
  EXPECT_EQ(ReadBackResults(run, fake.resources, ledger, hostResults, kResultRecords + 1, 5060, 5070), 0);
  ASSERT_EQ(fakecl::machine().Reads().size(), 2u);
  EXPECT_EQ(fakecl::machine().Reads()[0].size, 32768u);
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
  EXPECT_EQ(ReportMismatch(run, summary, fake.resources), kMismatchFound);
  // A later mismatch of the same run posts nothing and tells no event.
  EXPECT_EQ(ReportMismatch(run, summary, fake.resources), kMismatchFound);

  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "Error at: 0012A4C0h (at 1 MiB)   expected:00000001b  found:00000000b");
  EXPECT_EQ(records[1], (ProgressMessage{true, false, 3, OutcomeNone, "Chunk 2 of 3: 1 bad word; failing bits: 11 (1)"}));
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
  ASSERT_EQ(fault.map.size(), 1u);
  EXPECT_EQ(fault.map[0].chunk, 2);
  EXPECT_EQ(fault.map[0].badWords, summary.map[0].badWords);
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
      {"memory right again", 0x01, false, "Chunk 1 of 2: 1 bad word; failing bits: 1 (1); re-read: read error"},
      {"memory still wrong", 0x03, true, "Chunk 1 of 2: 1 bad word; failing bits: 1 (1); re-read: stored"},
      {"memory wrong another way", 0x00, true, "Chunk 1 of 2: 1 bad word; failing bits: 1 (1); re-read: stored"},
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
                                      "Chunk 1 of 2: 1 bad word; failing bits: 1 (1)"}));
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
    EXPECT_EQ(scope.receiver.Texts(),
              (std::vector<std::string>{"Re-read of the failing byte failed: CL_OUT_OF_RESOURCES",
                                        "Error at: 00000008h (at 0 MiB)   expected:00000001b  found:00000000b",
                                        "Chunk 0 of 1: 1 bad word; failing bits: 0 (1)"}));
    ASSERT_EQ(events.faults.size(), 1u);
    EXPECT_FALSE(events.faults[0].reread);
    EXPECT_TRUE(events.errors.empty());
  }
}

}  // namespace
}  // namespace quillotron
