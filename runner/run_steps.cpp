#include "runner/run_steps.h"

#include <utility>

#include "device/device_memory.h"
#include "device/kernel_program_loader.h"
#include "device/program_build.h"
#include "runner/test_sequence.h"

namespace quillotron {

int RunFromKernelProgramFile(RunContext& run) {
  std::vector<unsigned char> source;
  if (const int code = LoadKernelProgramFile(run, source); code != 0) return code;
  return RunFromSource(run, run.device, std::move(source));
}

int RunFromSource(RunContext& run, cl_device_id device, std::vector<unsigned char> source) {
  BuiltProgram built;
  if (const int code = BuildProgram(run, device, std::move(source), built); code != 0) return code;
  return RunOnKernels(run, device, built.context.Get(), built.kernels);
}

int RunOnKernels(RunContext& run, cl_device_id device, cl_context context,
                 const std::array<KernelEntry, kKernelCount>& kernels) {
  ClaimedMemory memory;
  if (const int code = ClaimDeviceMemory(run, device, context, kernels, memory); code != 0) return code;
  return RunTestSequence(run, memory.Resources(), memory.Resizer());
}

}  // namespace quillotron
