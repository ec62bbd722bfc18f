#include "runner/run_steps.h"

#include <utility>

#include "device/device_memory.h"
#include "device/kernel_program_loader.h"
#include "device/program_build.h"
#include "run/run_status.h"
#include "runner/test_sequence.h"

namespace quillotron {

int RunFromKernelProgramFile() {
  std::vector<unsigned char> source;
  if (const int code = LoadKernelProgramFile(source); code != 0) return code;
  return RunFromSource(selectedDevice, std::move(source));
}

int RunFromSource(cl_device_id device, std::vector<unsigned char> source) {
  BuiltProgram built;
  if (const int code = BuildProgram(device, std::move(source), built); code != 0) return code;
  return RunOnKernels(device, built.context.Get(), built.kernels);
}

int RunOnKernels(cl_device_id device, cl_context context, const std::array<KernelEntry, kKernelCount>& kernels) {
  ClaimedMemory memory;
  if (const int code = ClaimDeviceMemory(device, context, kernels, memory); code != 0) return code;
  return RunTestSequence(memory.Resources(), memory.Resizer());
}

}  // namespace quillotron
