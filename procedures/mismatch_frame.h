#pragma once

// What the memory tests share around their kernels: reading the check
// kernels' records back, folding them into the lowest failing address and the
// counts of failing words and bits, reading that byte back once more, and the
// lines a test can end with (the mismatch report or its running time).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/launch_ledger.h"
#include "run/run_context.h"
#include "run/run_events.h"

namespace quillotron {

// The result of a test that found a mismatch.
inline constexpr int kMismatchFound = -1;

// A failing byte a check record named, as it was first named.
struct NamedByte {
  std::uint8_t expected;
  std::uint8_t found;
};

// The lowest failing address seen by one test call, over every chunk and
// both iterations, the distinct failing bytes the records named, and the
// counts of every differing word the checks met.
struct MismatchSummary {
  bool anyMismatch = false;
  // A byte offset within its chunk; chunks are compared by offset alone.
  std::uint32_t lowestAddress = 0;
  std::uint8_t expected = 0;
  std::uint8_t found = 0;
  // The chunk of lowestAddress, counted from 0.
  std::int32_t chunk = 0;
  // A word wrong in both iterations counts twice.
  std::uint64_t badWords = 0;
  // bitCounts[b]: how many of those words had bit b (0 = least significant)
  // wrong.
  std::array<std::uint64_t, 32> bitCounts{};
  // Set when a scan took a new lowest failing byte, until RereadLowest has
  // tried to read it back; a new lowest drops the re-read of the old one.
  bool rereadDue = false;
  std::optional<Reread> reread{};
  // Where those words lie, per chunk, in chunk order.
  std::vector<ChunkFaultMap> map{};
  // The highest failing byte: a byte offset within chunk highestChunk.
  std::uint32_t highestAddress = 0;
  std::int32_t highestChunk = 0;
  // The word that holds the lowest failing byte, as expected and as found.
  std::uint32_t expectedWord = 0;
  std::uint32_t foundWord = 0;
  // The distinct failing bytes the records named, by chunk, then offset
  // within it (chunks lie in rising order of their tested offsets): the
  // first kMostFailingBytes named; addressesCut says that more were.
  std::map<std::pair<std::int32_t, std::uint32_t>, NamedByte> addresses{};
  bool addressesCut = false;
  // The transfer test's alone: the way lowestAddress crossed the bus, set by
  // the test as it takes a new lowest.
  std::optional<TransferDirection> direction{};
};

// How many work-groups, and so check records, a launch of `globalSize`
// work-items in groups of `localSize` has: the last group may be partial.
std::uint32_t LaunchGroups(std::uint32_t globalSize, std::uint32_t localSize);

// Reads the first `count` records of the results buffer into hostResults,
// and the kernels' finish counts into the ledger, and waits for them.
// Returns 0, kShortLaunch when a launch since the last read did not finish
// (the run's shortLaunch says which), or the code it reported: `readCode` when a
// read cannot be queued, `waitCode` when the wait fails.
int ReadBackResults(RunContext& run, const TestResources& resources, LaunchLedger& ledger, HostResults& hostResults,
                    std::uint32_t count, int readCode, int waitCode);

// Takes each of the first `count` records that reports a mismatch into the
// summary, as found in `chunk`: its byte among the distinct ones, and as the
// lowest when its address is strictly lower than any seen before. Returns
// whether any of them reported a mismatch.
bool ScanMismatches(const HostResults& hostResults, std::uint32_t count, std::int32_t chunk,
                    MismatchSummary& summary);

// Reads the check kernels' tally of differing words on `chunk` into the
// summary and clears it for the next launch. Returns 0, or the code it
// reported, as ReadBackResults does.
int CollectFaultTally(RunContext& run, const TestResources& resources, std::int32_t chunk, MismatchSummary& summary,
                      int readCode, int waitCode);

// Adds one launch's tally of `chunk`, of `chunkWords` words, to the summary.
void AddFaultTally(const FaultTally& tally, std::int32_t chunk, std::uint32_t chunkWords, MismatchSummary& summary);

// What the host does after each check launch on `chunk`: reads back its
// `count` records (one per work-group) with the finish counts and, when every
// launch finished, scans the records and, only when one of them reports a
// mismatch, collects the tally, so that a clean launch costs one wait. The
// records of a launch that did not finish are not taken: kShortLaunch.
int TakeFindings(RunContext& run, const TestResources& resources, LaunchLedger& ledger, HostResults& hostResults,
                 std::uint32_t count, std::int32_t chunk, int readCode, int waitCode, MismatchSummary& summary);

// After a check launch that found a new lowest failing byte, reads that byte
// back from its chunk once more, a bounded wait, and notes in the summary
// whether it now holds the expected byte. Sound only where nothing has
// written the chunk since the check read it, and the check itself does not
// write: right after a launch of a check kernel that only reads. A read that
// fails leaves the summary without a re-read and logs one line; a device
// that does not answer in time has the mismatch reported at once, without a
// re-read, and then ends the run as hung (see EndHungRun): the mismatch
// decides the run, and the hang cannot hide it. Does nothing when no new
// lowest byte is due.
void RereadLowest(RunContext& run, const TestResources& resources, MismatchSummary& summary);

// "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b"
std::string MismatchReportLine(const MismatchSummary& summary);

// "Chunk 2 of 4: 1 address, 1 bad word at 0x22001234 in all tested memory;
// word expected 0x55555555, found 0x55555575 (XOR 0x00000020); failing bits:
// 5 (1)": the distinct addresses first, then the bad words and where they
// lie ("from 0x22001234 to 0x22DFFFFF" when the highest failing byte is
// another), the word that holds the lowest failing byte, and the failing
// bits ("all 32 (2,359,296 words each)" when each bit failed as often), for
// the transfer test "; crossing: host to device" or "; crossing: device to
// host", and after a re-read "; re-read: stored" or "; re-read: read error".
std::string FaultDetailLine(const FaultReport& fault, std::size_t chunkCount);

// Reports the summary's mismatch as the run's failure: the fault event, then
// the report line with the line of its chunk and counts below it; returns
// kMismatchFound.
int ReportMismatch(RunContext& run, const MismatchSummary& summary, const TestResources& resources);

// Logs "Test time:  <ms> ms" for a test that began at `start`.
void PostTestTime(RunContext& run, std::int32_t start);

}  // namespace quillotron
