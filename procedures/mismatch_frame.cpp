#include "procedures/mismatch_frame.h"

#include <CL/cl.h>

#include <algorithm>

#include "common/chunk_size.h"
#include "common/number_format.h"
#include "common/opencl_status_name.h"
#include "run/bounded_wait.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "run/run_events.h"

namespace quillotron {

namespace {

// The source of the write that clears the tally; it must outlive the
// non-blocking write, hence static.
constexpr FaultTally kClearTally{};

// A read-back moves a few kilobytes: its limit is the floor.
DeviceWait ReadWait(int waitCode) {
  return {.what = "read", .bytes = 0, .code = waitCode, .message = "Error waiting command queue to finish read!"};
}

// A byte offset within a chunk as an offset over all the tested memory.
std::uint64_t TestedOffset(const TestResources& resources, std::int32_t chunk, std::uint32_t address) {
  std::uint64_t below = 0;
  for (std::int32_t lower = 0; lower < chunk; ++lower) below += ChunkSize(resources.chunks[lower]);
  return below + address;
}

// Keeps the record's byte among the summary's distinct ones, with the bytes
// of its first sighting; past the bound, a byte not kept only says that
// there were more.
void NoteAddress(const MismatchRecord& record, std::int32_t chunk, MismatchSummary& summary) {
  const std::pair<std::int32_t, std::uint32_t> place{chunk, record.address};
  if (summary.addresses.size() < kMostFailingBytes) {
    summary.addresses.try_emplace(place, NamedByte{record.expected, record.found});
  } else if (!summary.addressesCut && !summary.addresses.contains(place)) {
    summary.addressesCut = true;
  }
}

std::vector<FailingByte> FailingBytesOf(const MismatchSummary& summary, const TestResources& resources) {
  std::vector<FailingByte> bytes;
  bytes.reserve(summary.addresses.size());
  for (const auto& [place, named] : summary.addresses) {
    bytes.push_back(FailingByte{place.first, place.second, TestedOffset(resources, place.first, place.second),
                                named.expected, named.found});
  }
  return bytes;
}

// "at least 4,096 addresses", "1 address".
std::string AddressesText(const FaultReport& fault) {
  return std::string(fault.addressesCut ? "at least " : "") + FormatThousands(fault.addressCount) +
         (fault.addressCount == 1 && !fault.addressesCut ? " address" : " addresses");
}

// "at 0x22001234", or "from 0x22001234 to 0x22DFFFFF" for a span.
std::string SpanText(const FaultReport& fault) {
  if (fault.highestOffset <= fault.testedOffset) return "at " + FormatHexPadded(fault.testedOffset);
  return "from " + FormatHexPadded(fault.testedOffset) + " to " + FormatHexPadded(fault.highestOffset);
}

// "5 (1), 7 (2,048)", or "all 32 (2,359,296 words each)" when every bit
// failed in as many words.
std::string FailingBitsText(const std::array<std::uint64_t, 32>& bitCounts) {
  if (bitCounts[0] != 0 &&
      std::all_of(bitCounts.begin(), bitCounts.end(), [&](std::uint64_t count) { return count == bitCounts[0]; }))
    return "all 32 (" + FormatThousands(bitCounts[0]) + (bitCounts[0] == 1 ? " word each)" : " words each)");
  std::string bits;
  for (size_t bit = 0; bit < bitCounts.size(); ++bit) {
    if (bitCounts[bit] == 0) continue;
    if (!bits.empty()) bits += ", ";
    bits += std::to_string(bit) + " (" + FormatThousands(bitCounts[bit]) + ")";
  }
  return bits.empty() ? "none" : bits;
}

std::string DirectionText(const std::optional<TransferDirection>& direction) {
  if (!direction) return "";
  return *direction == TransferDirection::ToDevice ? "; crossing: host to device" : "; crossing: device to host";
}

std::string RereadText(const std::optional<Reread>& reread) {
  if (!reread) return "";
  return reread->stored ? "; re-read: stored" : "; re-read: read error";
}

}  // namespace

std::uint32_t LaunchGroups(std::uint32_t globalSize, std::uint32_t localSize) {
  if (localSize == 0) return globalSize == 0 ? 0 : 1;
  return globalSize / localSize + (globalSize % localSize != 0 ? 1 : 0);
}

int ReadBackResults(RunContext& run, const TestResources& resources, LaunchLedger& ledger, HostResults& hostResults,
                    std::uint32_t count, int readCode, int waitCode) {
  count = std::min<std::uint32_t>(count, kResultRecords);
  cl_int status = clEnqueueReadBuffer(resources.queue, resources.resultsBuffer, CL_FALSE, 0,
                                      count * sizeof(MismatchRecord), hostResults.data(), 0, nullptr, nullptr);
  if (status == CL_SUCCESS) status = ledger.EnqueueRead(resources.queue, resources.resultsBuffer);
  if (status != CL_SUCCESS)
    return ReportError(run, readCode, "Error: Could not enque read command!", OpenClResult(status));
  if (int code = FinishWork(run, resources.queue, ReadWait(waitCode)); code != 0) return code;
  if (const std::optional<ShortLaunch> shortfall = ledger.Settle()) {
    run.shortLaunch = *shortfall;
    return kShortLaunch;
  }
  return 0;
}

bool ScanMismatches(const HostResults& hostResults, std::uint32_t count, std::int32_t chunk,
                    MismatchSummary& summary) {
  bool reported = false;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, kResultRecords); ++i) {
    const MismatchRecord& record = hostResults[i];
    // The reserved byte and parameterError do not describe a failing location.
    if (record.address == 0 && record.expected == 0 && record.found == 0) continue;
    reported = true;
    NoteAddress(record, chunk, summary);
    if (summary.anyMismatch && record.address >= summary.lowestAddress) continue;
    summary.anyMismatch = true;
    summary.lowestAddress = record.address;
    summary.expected = record.expected;
    summary.found = record.found;
    summary.expectedWord = record.expectedWord;
    summary.foundWord = record.foundWord;
    summary.chunk = chunk;
    summary.rereadDue = true;
    summary.reread.reset();
  }
  return reported;
}

int CollectFaultTally(RunContext& run, const TestResources& resources, std::int32_t chunk, MismatchSummary& summary,
                      int readCode, int waitCode) {
  FaultTally tally{};
  cl_int status = clEnqueueReadBuffer(resources.queue, resources.resultsBuffer, CL_FALSE, kFaultTallyOffset,
                                      sizeof tally, &tally, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    return ReportError(run, readCode, "Error: Could not enque read command!", OpenClResult(status));
  status = clEnqueueWriteBuffer(resources.queue, resources.resultsBuffer, CL_FALSE, kFaultTallyOffset,
                                sizeof kClearTally, &kClearTally, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    return ReportError(run, readCode, "Error: Could not enque write command!", OpenClResult(status));
  if (int code = FinishWork(run, resources.queue, ReadWait(waitCode)); code != 0) return code;
  AddFaultTally(tally, chunk, ChunkSize(resources.chunks[chunk]) / 4, summary);
  return 0;
}

void AddFaultTally(const FaultTally& tally, std::int32_t chunk, std::uint32_t chunkWords, MismatchSummary& summary) {
  if (tally.badWords == 0) return;
  // Chunks lie in rising order of their tested offsets.
  const bool highest = summary.badWords == 0 || chunk > summary.highestChunk ||
                       (chunk == summary.highestChunk && tally.highestAddress > summary.highestAddress);
  if (highest) {
    summary.highestChunk = chunk;
    summary.highestAddress = tally.highestAddress;
  }
  summary.badWords += tally.badWords;
  for (size_t bit = 0; bit < tally.bitCounts.size(); ++bit) summary.bitCounts[bit] += tally.bitCounts[bit];
  auto place = std::lower_bound(summary.map.begin(), summary.map.end(), chunk,
                                [](const ChunkFaultMap& entry, std::int32_t c) { return entry.chunk < c; });
  if (place == summary.map.end() || place->chunk != chunk)
    place = summary.map.insert(place, ChunkFaultMap{chunk, FaultRegionWords(chunkWords) * 4, {}});
  for (size_t region = 0; region < tally.regionBadWords.size(); ++region)
    place->badWords[region] += tally.regionBadWords[region];
}

int TakeFindings(RunContext& run, const TestResources& resources, LaunchLedger& ledger, HostResults& hostResults,
                 std::uint32_t count, std::int32_t chunk, int readCode, int waitCode, MismatchSummary& summary) {
  if (int code = ReadBackResults(run, resources, ledger, hostResults, count, readCode, waitCode); code != 0)
    return code;
  if (!ScanMismatches(hostResults, count, chunk, summary)) return 0;
  return CollectFaultTally(run, resources, chunk, summary, readCode, waitCode);
}

void RereadLowest(RunContext& run, const TestResources& resources, MismatchSummary& summary) {
  if (!summary.rereadDue) return;
  summary.rereadDue = false;
  std::uint8_t& readBack = run.rereadByte;
  const std::chrono::seconds limit = HangLimit(run.options.hangTimeout, 1);
  QueueWait wait{clEnqueueReadBuffer(resources.queue, resources.chunks[static_cast<std::size_t>(summary.chunk)],
                                     CL_FALSE, summary.lowestAddress, 1, &readBack, 0, nullptr, nullptr),
                 false};
  if (wait.status == CL_SUCCESS) wait = AwaitQueue(resources.queue, limit);
  if (wait.timedOut) {
    ReportMismatch(run, summary, resources);
    EndHungRun(run, "re-read of the failing byte", limit);
  }
  if (wait.status != CL_SUCCESS) {
    PostLogLine(run, "Re-read of the failing byte failed: " + OpenClStatusName(wait.status));
    return;
  }
  summary.reread = Reread{.stored = readBack != summary.expected, .byte = readBack};
}

std::string MismatchReportLine(const MismatchSummary& summary) {
  return "Error at: " + FormatHex8(summary.lowestAddress) + " (at " + FormatUnsigned(summary.lowestAddress >> 20) +
         " MiB)   expected:" + FormatBinary8(summary.expected) + "  found:" + FormatBinary8(summary.found);
}

std::string FaultDetailLine(const FaultReport& fault, std::size_t chunkCount) {
  return "Chunk " + std::to_string(fault.chunk) + " of " + std::to_string(chunkCount) + ": " + AddressesText(fault) +
         ", " + FormatThousands(fault.badWords) + (fault.badWords == 1 ? " bad word " : " bad words ") +
         SpanText(fault) + " in all tested memory; word expected " + FormatHexPadded(fault.expectedWord) + ", found " +
         FormatHexPadded(fault.foundWord) + " (XOR " + FormatHexPadded(fault.expectedWord ^ fault.foundWord) +
         "); failing bits: " + FailingBitsText(fault.bitCounts) + DirectionText(fault.direction) +
         RereadText(fault.reread);
}

int ReportMismatch(RunContext& run, const MismatchSummary& summary, const TestResources& resources) {
  const FaultReport fault{.chunk = summary.chunk,
                          .chunkOffset = summary.lowestAddress,
                          .testedOffset = TestedOffset(resources, summary.chunk, summary.lowestAddress),
                          .expected = summary.expected,
                          .found = summary.found,
                          .badWords = summary.badWords,
                          .bitCounts = summary.bitCounts,
                          .map = summary.map,
                          .highestChunk = summary.highestChunk,
                          .highestOffset = TestedOffset(resources, summary.highestChunk, summary.highestAddress),
                          .reread = summary.reread,
                          .addresses = FailingBytesOf(summary, resources),
                          .addressCount = static_cast<std::uint32_t>(summary.addresses.size()),
                          .addressesCut = summary.addressesCut,
                          .expectedWord = summary.expectedWord,
                          .foundWord = summary.foundWord,
                          .highestChunkOffset = summary.highestAddress,
                          .direction = summary.direction};
  if (ReportFailure(run, MismatchReportLine(summary), fault))
    PostLogLine(run, FaultDetailLine(fault, resources.chunks.size()));
  return kMismatchFound;
}

void PostTestTime(RunContext& run, std::int32_t start) {
  PostLogLine(run, "Test time:  " + FormatUnsigned(static_cast<std::uint32_t>(ElapsedMs(start))) + " ms");
}

}  // namespace quillotron
