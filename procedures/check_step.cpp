#include "procedures/check_step.h"

#include <utility>

#include "run/bounded_wait.h"
#include "run/progress_reporting.h"

namespace quillotron {

ChunkSteps::ChunkSteps(RunContext& run, const TestResources& resources, HostResults& hostResults,
                       MismatchSummary& summary)
    : run_(run), resources_(resources), hostResults_(hostResults), summary_(summary) {}

int ChunkSteps::Launch(ChunkLaunch launch, const LaunchErrors& errors) {
  const cl_kernel kernel = resources_.kernels[launch.kernel].kernel;
  launch.arguments.push_back(resources_.resultsBuffer);
  cl_int status = SetKernelArguments(kernel, launch.arguments);
  if (status != CL_SUCCESS)
    return ReportError(run_, errors.setArguments.code, errors.setArguments.message, OpenClResult(status));
  status = EnqueueKernel(resources_.queue, kernel, launch.shape.globalSize, launch.shape.localSize);
  if (RefusedForMemory(run_, status, launch.kernel, launch.slot, resources_.chunks.size())) return kChunkRefused;
  if (status != CL_SUCCESS) return ReportError(run_, errors.start.code, errors.start.message, OpenClResult(status));
  ledger_.Launched(launch.kernel, launch.shape.globalSize);
  return 0;
}

int ChunkSteps::Finish(const WaitError& error, std::uint64_t bytes) {
  return FinishWork(run_, resources_.queue,
                    {.what = error.what, .bytes = bytes, .code = error.code, .message = error.message});
}

int ChunkSteps::Check(ChunkLaunch launch, std::uint64_t bytes, const CheckErrors& errors) {
  const LaunchShape shape = launch.shape;
  const auto chunk = static_cast<std::int32_t>(launch.slot);
  if (int code = Launch(std::move(launch), errors.launch); code != 0) return code;
  if (int code = Finish(errors.wait, bytes); code != 0) return code;
  return TakeFindings(run_, resources_, ledger_, hostResults_, LaunchGroups(shape.globalSize, shape.localSize), chunk,
                      errors.read, errors.waitRead, summary_);
}

}  // namespace quillotron
