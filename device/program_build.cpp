#include "device/program_build.h"

#include <array>

#include "common/opencl_owner.h"
#include "common/saturate.h"
#include "common/test_resources.h"
#include "device/device_memory.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

struct KernelRow {
  const char* name;
  int createCode;
  const char* createMessage;
  int workGroupCode;
};

// In the order of TestResources::kernels.
constexpr std::array<KernelRow, kKernelCount> kKernels = {{
    {"RandomFill", 100, "Failed to create RandomFill kernel!", 101},
    {"RandomFillCheck", 110, "Failed to create RandomFillCheck kernel!", 111},
    {"StridingBits", 120, "Failed to create StridingBits kernel!", 125},
    {"StridingBitsCheck", 130, "Failed to create StridingBitsCheck kernel!", 140},
    {"CopyBlocks", 150, "Failed to create CopyBlocks kernel!", 161},
    {"CopyBlocksCheck", 170, "Failed to create CopyBlocksCheck kernel!", 180},
    {"RandomAccessAndCheck", 190, "Failed to create RandomAccessAndCheck kernel!", 191},
}};

}  // namespace

int BuildProgramAndRun(cl_device_id device, std::vector<unsigned char> source) {
  ContextOwner context(clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr));
  if (!context) return ReportError(2, "Cannot create OpenCL context.");

  // The body's last byte ends the text in the file; it is not source.
  const char* text = reinterpret_cast<const char*>(source.data());
  size_t length = source.empty() ? 0 : source.size() - 1;
  ProgramOwner program(clCreateProgramWithSource(context.Get(), 1, &text, &length, nullptr));
  if (!program) return ReportError(4, "Cannot create OpenCL program.");

  if (clBuildProgram(program.Get(), 0, nullptr, nullptr, nullptr, nullptr) != CL_SUCCESS)
    return ReportError(5, "Error: OpenCL program compilation failed!");

  return CreateKernelsAndRun(device, context.Get(), program.Get());
}

int CreateKernelsAndRun(cl_device_id device, cl_context context, cl_program program) {
  // Released from the last created to the first when this scope ends.
  std::array<KernelOwner, kKernelCount> owners;
  std::array<KernelEntry, kKernelCount> kernels{};
  for (size_t i = 0; i < kKernels.size(); ++i) {
    const KernelRow& row = kKernels[i];
    owners[i].Reset(clCreateKernel(program, row.name, nullptr));
    if (!owners[i]) return ReportError(row.createCode, row.createMessage);

    size_t workGroupSize = 0;
    size_t written = 0;
    if (clGetKernelWorkGroupInfo(owners[i].Get(), device, CL_KERNEL_WORK_GROUP_SIZE, sizeof workGroupSize,
                                 &workGroupSize, &written) != CL_SUCCESS ||
        written != sizeof workGroupSize)
      return ReportError(row.workGroupCode, "Error: Could not get work group size!");
    kernels[i] = {owners[i].Get(), SaturateToUint32(workGroupSize)};
  }
  return AllocateChunksAndRun(device, context, kernels);
}

}  // namespace quillotron
