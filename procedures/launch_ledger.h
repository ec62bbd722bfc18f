#pragma once

// Whether every work-item that the host launched got through its work. Each
// kernel counts its finished work-items into the results buffer; the ledger
// keeps how many the host launched since it last read those counts, reads
// them with the records a check leaves, and tells a launch that a driver
// ended early, whose records then say nothing of the memory.

#include <CL/cl.h>

#include <cstdint>
#include <optional>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "run/run_context.h"

namespace quillotron {

class LaunchLedger {
 public:
  // Notes a launch of `workItems` work-items of `kernel`.
  void Launched(KernelIndex kernel, std::uint32_t workItems);

  // Queues the read of the finish counts and their clearing; the caller's
  // next wait completes both. The counts land in this ledger, which must
  // live until then.
  cl_int EnqueueRead(cl_command_queue queue, cl_mem results);

  // After that wait: the first kernel whose counts fall short of what was
  // launched, if any. Either way the ledger starts again from nothing.
  std::optional<ShortLaunch> Settle();

 private:
  FinishCounts launched_{};
  FinishCounts finished_{};
};

static_assert(sizeof(FinishCounts) == kKernelCount * sizeof(std::uint32_t));

// The error of a launch that did not finish where the run cannot do without
// it: "Error: The driver ended kernel CopyBlocksCheck early: 31 of 1024
// work-items finished!" (472), with the kernel's name in its details.
int ReportShortLaunch(RunContext& run, const ShortLaunch& shortLaunch);

}  // namespace quillotron
