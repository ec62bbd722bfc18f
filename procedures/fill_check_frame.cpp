#include "procedures/fill_check_frame.h"

#include "run/bounded_wait.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "procedures/iteration_pause.h"
#include "procedures/mismatch_frame.h"

namespace quillotron {

namespace {

int Report(const StepError& error, cl_int status) {
  return ReportError(error.code, error.message, OpenClResult(status));
}

int Finish(cl_command_queue queue, const WaitError& error, std::uint64_t bytes) {
  return FinishWork(queue, {.what = error.what, .bytes = bytes, .code = error.code, .message = error.message});
}

}  // namespace

int RunFillCheckTest(const FillCheckTest& test, const TestResources& resources, HostResults& hostResults) {
  const std::int32_t start = ProcessClockMs();
  MismatchSummary summary;
  const auto chunkCount = resources.chunks.size();
  const auto words = WordCounts(resources);
  std::uint64_t allBytes = 0;
  for (std::uint32_t chunkWords : words) allBytes += std::uint64_t{chunkWords} * 4;
  std::vector<LaunchShape> shapes;
  shapes.reserve(chunkCount);
  for (std::uint32_t chunkWords : words) shapes.push_back(test.shape(chunkWords));
  const cl_kernel fill = resources.kernels[test.fill].kernel;
  const cl_kernel check = resources.kernels[test.check].kernel;
  const FillCheckErrors& errors = test.errors;
  LaunchLedger ledger;

  for (std::uint32_t iteration = 0; iteration < 2; ++iteration) {
    PauseBeforeIteration();
    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      std::vector<KernelArgument> arguments = test.fillArguments(resources.chunks[chunk], words[chunk], iteration);
      arguments.push_back(resources.resultsBuffer);
      cl_int status = SetKernelArguments(fill, arguments);
      if (status != CL_SUCCESS) return Report(errors.setFillArguments, status);
      status = EnqueueKernel(resources.queue, fill, shapes[chunk].globalSize, shapes[chunk].localSize);
      if (RefusedForMemory(status, test.fill, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS) return Report(errors.startFill, status);
      ledger.Launched(test.fill, shapes[chunk].globalSize);
    }
    if (int code = Finish(resources.queue, errors.waitFill, allBytes); code != 0) return code;

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      std::vector<KernelArgument> arguments = test.fillArguments(resources.chunks[chunk], words[chunk], iteration);
      arguments.insert(arguments.end(), test.checkExtras.begin(), test.checkExtras.end());
      arguments.push_back(resources.resultsBuffer);
      cl_int status = SetKernelArguments(check, arguments);
      if (status != CL_SUCCESS) return Report(errors.setCheckArguments, status);
      status = EnqueueKernel(resources.queue, check, shapes[chunk].globalSize, shapes[chunk].localSize);
      if (RefusedForMemory(status, test.check, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS) return Report(errors.startCheck, status);
      ledger.Launched(test.check, shapes[chunk].globalSize);
      if (int code = Finish(resources.queue, errors.waitCheck, std::uint64_t{words[chunk]} * 4); code != 0)
        return code;
      if (int code = TakeFindings(resources, ledger, hostResults, LaunchGroups(shapes[chunk].globalSize, shapes[chunk].localSize),
                                  static_cast<std::int32_t>(chunk), errors.read, errors.waitRead, summary);
          code != 0)
        return code;
      // The check only reads, and the chunk is not written again before the
      // next iteration's fill: the memory must still hold the expected byte.
      RereadLowest(resources, summary);
      if (test.afterScan) test.afterScan(hostResults);
    }
  }

  if (summary.anyMismatch) return ReportMismatch(summary, resources);
  PostTestTime(start);
  return 0;
}

}  // namespace quillotron
