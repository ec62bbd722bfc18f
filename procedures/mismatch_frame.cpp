#include "procedures/mismatch_frame.h"

#include <CL/cl.h>

#include <algorithm>

#include "common/number_format.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"

namespace quillotron {

int ReadBackResults(const TestResources& resources, HostResults& hostResults, std::uint32_t count, int readCode,
                    int waitCode) {
  count = std::min<std::uint32_t>(count, kResultRecords);
  if (clEnqueueReadBuffer(resources.queue, resources.resultsBuffer, CL_FALSE, 0, count * sizeof(MismatchRecord),
                          hostResults.data(), 0, nullptr, nullptr) != CL_SUCCESS)
    return ReportError(readCode, "Error: Could not enque read command!");
  if (clFinish(resources.queue) != CL_SUCCESS) return ReportError(waitCode, "Error waiting command queue to finish read!");
  return 0;
}

void ScanMismatches(const HostResults& hostResults, std::uint32_t count, MismatchSummary& summary) {
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, kResultRecords); ++i) {
    const MismatchRecord& record = hostResults[i];
    // The reserved byte and parameterError do not describe a failing location.
    if (record.address == 0 && record.expected == 0 && record.found == 0) continue;
    if (summary.anyMismatch && record.address >= summary.lowestAddress) continue;
    summary = {true, record.address, record.expected, record.found};
  }
}

std::string MismatchReportLine(const MismatchSummary& summary) {
  return "Error at: " + FormatHex8(summary.lowestAddress) + " (at " + FormatUnsigned(summary.lowestAddress >> 20) +
         " MiB)   expected:" + FormatBinary8(summary.expected) + "  found:" + FormatBinary8(summary.found);
}

int ReportMismatch(const MismatchSummary& summary) {
  ReportFailure(MismatchReportLine(summary));
  return kMismatchFound;
}

void PostTestTime(std::int32_t start) {
  PostLogLine("Test time:  " + FormatUnsigned(static_cast<std::uint32_t>(ElapsedMs(start))) + " ms");
}

}  // namespace quillotron
