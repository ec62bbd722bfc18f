#include "procedures/launch_ledger.h"

#include <string>

#include "run/progress_reporting.h"

namespace quillotron {

namespace {

// The source of the write that clears the counts; it must outlive the
// non-blocking write, hence static.
constexpr FinishCounts kNoneFinished{};

}  // namespace

void LaunchLedger::Launched(KernelIndex kernel, std::uint32_t workItems) {
  // A counter on the device is 32 bits and wraps as this one does; the host
  // reads the counts after every check launch, long before either could.
  launched_.byKernel[kernel] += workItems;
}

cl_int LaunchLedger::EnqueueRead(cl_command_queue queue, cl_mem results) {
  cl_int status = clEnqueueReadBuffer(queue, results, CL_FALSE, kFinishCountsOffset, sizeof finished_, &finished_, 0,
                                      nullptr, nullptr);
  if (status != CL_SUCCESS) return status;
  return clEnqueueWriteBuffer(queue, results, CL_FALSE, kFinishCountsOffset, sizeof kNoneFinished, &kNoneFinished,
                              0, nullptr, nullptr);
}

std::optional<ShortLaunch> LaunchLedger::Settle() {
  std::optional<ShortLaunch> shortfall;
  for (int kernel = 0; kernel < kKernelCount && !shortfall; ++kernel) {
    if (finished_.byKernel[kernel] != launched_.byKernel[kernel]) {
      shortfall = ShortLaunch{static_cast<KernelIndex>(kernel), finished_.byKernel[kernel], launched_.byKernel[kernel]};
    }
  }
  launched_ = {};
  finished_ = {};
  return shortfall;
}

int ReportShortLaunch(RunContext& run, const ShortLaunch& shortLaunch) {
  ErrorDetail detail;
  detail.kernel = kKernelNames[shortLaunch.kernel];
  return ReportError(run, 472,
                     std::string("Error: The driver ended kernel ") + kKernelNames[shortLaunch.kernel] +
                         " early: " + std::to_string(shortLaunch.finished) + " of " +
                         std::to_string(shortLaunch.launched) + " work-items finished!",
                     std::move(detail));
}

}  // namespace quillotron
