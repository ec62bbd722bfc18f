#pragma once

// What the four memory tests share around their kernels: reading the check
// kernels' records back, folding them into the lowest failing address, and the
// two lines a test can end with (the mismatch report or its running time).

#include <cstdint>
#include <string>

#include "common/mismatch_record.h"
#include "common/test_resources.h"

namespace quillotron {

// The result of a test that found a mismatch.
inline constexpr int kMismatchFound = -1;

// The lowest failing address seen by one test call, over every chunk and
// both iterations.
struct MismatchSummary {
  bool anyMismatch = false;
  std::uint32_t lowestAddress = 0;
  std::uint8_t expected = 0;
  std::uint8_t found = 0;
};

// Reads the first `count` records of the results buffer into hostResults and
// waits for them. Returns 0, or the code it reported: `readCode` when the read
// cannot be queued, `waitCode` when the wait fails.
int ReadBackResults(const TestResources& resources, HostResults& hostResults, std::uint32_t count, int readCode,
                    int waitCode);

// Takes each of the first `count` records that reports a mismatch into the
// summary when its address is strictly lower than any seen before.
void ScanMismatches(const HostResults& hostResults, std::uint32_t count, MismatchSummary& summary);

// "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b"
std::string MismatchReportLine(const MismatchSummary& summary);

// Reports the summary's mismatch as the run's failure; returns kMismatchFound.
int ReportMismatch(const MismatchSummary& summary);

// Logs "Test time:  <ms> ms" for a test that began at `start`.
void PostTestTime(std::int32_t start);

}  // namespace quillotron
