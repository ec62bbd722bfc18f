#include "device/launch_warmup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "common/opencl_owner.h"
#include "procedures/kernel_launch.h"
#include "procedures/test_definitions.h"
#include "run/bounded_wait.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

// What a launch needs beyond its buffers does not grow with them: a small
// chunk will do. Smaller than the results buffer, it is never taken for a
// memory chunk by the fault shim, which counts every larger buffer as one.
constexpr std::uint32_t kWarmUpBytes = 16384;
constexpr std::uint32_t kWarmUpWords = kWarmUpBytes / 4;
static_assert(kWarmUpBytes < kResultsBufferBytes);
// One small group: a driver sizes what a launch needs per work-item or per
// wave, and keeps the largest it has given.
constexpr std::uint32_t kMostWorkItems = 64;

// Each kernel's arguments as its test's definition gives them, with the
// results buffer last.
std::vector<KernelArgument> Arguments(int kernel, cl_mem chunk, cl_mem results, std::uint32_t workItems) {
  std::vector<KernelArgument> arguments =
      KernelDefinition(static_cast<KernelIndex>(kernel)).warmUpArguments(chunk, kWarmUpWords, workItems);
  arguments.push_back(results);
  return arguments;
}

int ReportWarmUpFailure(RunContext& run, int kernel, cl_int status) {
  return ReportError(
      run, 478, std::string("Error: Could not launch kernel ") + kKernelNames[kernel] + " before claiming the memory!",
      OpenClResult(status));
}

}  // namespace

int WarmUpKernels(RunContext& run, cl_context context, cl_command_queue queue,
                  const std::array<KernelEntry, kKernelCount>& kernels) {
  std::uint32_t workItems = kMostWorkItems;
  for (const KernelEntry& entry : kernels) workItems = std::min(workItems, entry.workGroupSize);
  workItems = std::max<std::uint32_t>(workItems, 1);

  cl_int status = CL_SUCCESS;
  // Released after the wait, in reverse.
  const BufferOwner results(clCreateBuffer(context, CL_MEM_READ_WRITE, kResultsBufferBytes, nullptr, &status));
  if (!results) return ReportWarmUpFailure(run, kRandomFill, status);
  const BufferOwner chunk(clCreateBuffer(context, CL_MEM_READ_WRITE, kWarmUpBytes, nullptr, &status));
  if (!chunk) return ReportWarmUpFailure(run, kRandomFill, status);
  for (int kernel = 0; kernel < kKernelCount; ++kernel) {
    status = SetKernelArguments(kernels[kernel].kernel, Arguments(kernel, chunk.Get(), results.Get(), workItems));
    if (status == CL_SUCCESS) status = EnqueueKernel(queue, kernels[kernel].kernel, workItems, workItems);
    if (status != CL_SUCCESS) return ReportWarmUpFailure(run, kernel, status);
  }
  status = AwaitWork(run, queue, "warm-up kernels", kWarmUpBytes);
  if (status != CL_SUCCESS)
    return ReportError(run, 478, "Error: The kernels launched before claiming the memory failed!",
                       OpenClResult(status));
  return 0;
}

}  // namespace quillotron
