#include "procedures/fill_check_frame.h"

#include <utility>

#include "procedures/iteration_pause.h"
#include "procedures/mismatch_frame.h"
#include "run/process_clock.h"

namespace quillotron {

int RunFillCheckTest(RunContext& run, const FillCheckTest& test, const TestResources& resources,
                     HostResults& hostResults) {
  const std::int32_t start = ProcessClockMs();
  MismatchSummary summary;
  const auto chunkCount = resources.chunks.size();
  const auto words = WordCounts(resources);
  std::uint64_t allBytes = 0;
  for (std::uint32_t chunkWords : words) allBytes += std::uint64_t{chunkWords} * 4;
  std::vector<LaunchShape> shapes;
  shapes.reserve(chunkCount);
  for (std::uint32_t chunkWords : words) shapes.push_back(test.shape(chunkWords));
  const FillCheckErrors& errors = test.errors;
  const LaunchErrors fillErrors{errors.setFillArguments, errors.startFill};
  const CheckErrors checkErrors{
      .launch = {errors.setCheckArguments, errors.startCheck},
      .wait = errors.waitCheck,
      .read = errors.read,
      .waitRead = errors.waitRead,
  };
  ChunkSteps steps(run, resources, hostResults, summary);

  for (std::uint32_t iteration = 0; iteration < 2; ++iteration) {
    PauseBeforeIteration(run);
    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      if (int code = steps.Launch({test.fill, chunk, shapes[chunk],
                                   test.fillArguments(resources.chunks[chunk], words[chunk], iteration)},
                                  fillErrors);
          code != 0)
        return code;
    }
    if (int code = steps.Finish(errors.waitFill, allBytes); code != 0) return code;

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      std::vector<KernelArgument> arguments = test.fillArguments(resources.chunks[chunk], words[chunk], iteration);
      arguments.insert(arguments.end(), test.checkExtras.begin(), test.checkExtras.end());
      if (int code = steps.Check({test.check, chunk, shapes[chunk], std::move(arguments)},
                                 std::uint64_t{words[chunk]} * 4, checkErrors);
          code != 0)
        return code;
      // The check only reads, and the chunk is not written again before the
      // next iteration's fill: the memory must still hold the expected byte.
      if (test.rereads) RereadLowest(run, resources, summary);
      if (test.afterScan) test.afterScan(hostResults);
    }
  }

  if (summary.anyMismatch) return ReportMismatch(run, summary, resources);
  PostTestTime(run, start);
  return 0;
}

}  // namespace quillotron
