#include "device/program_build.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "common/kernel_layout.h"
#include "common/opencl_owner.h"
#include "common/opencl_status_name.h"
#include "common/saturate.h"
#include "common/test_resources.h"
#include "device/device_facts.h"
#include "procedures/test_definitions.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

// The driver's log of building `program` for `device`: its text without the
// terminating zero and the blank end, or a note of why there is none to show.
std::string BuildLog(cl_program program, cl_device_id device) {
  // A log larger than this is not read: it could only be a broken driver's
  // size, and reading it must not exhaust the host.
  constexpr size_t kLargestLog = size_t{16} << 20;
  size_t size = 0;
  cl_int status = clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  if (status != CL_SUCCESS) return "(the build log could not be read: " + OpenClStatusName(status) + ")";
  if (size == 0) return {};
  if (size > kLargestLog) return "(the build log of " + std::to_string(size) + " bytes is too large to show)";
  std::string log(size, '\0');
  status = clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
  if (status != CL_SUCCESS) return "(the build log could not be read: " + OpenClStatusName(status) + ")";
  log.resize(std::min(log.find('\0'), log.size()));
  log.erase(log.find_last_not_of(" \t\r\n") + 1);
  return log;
}

// Creates the test kernels of `program` into `built`.
int CreateKernels(RunContext& run, cl_device_id device, cl_program program, BuiltProgram& built) {
  std::array<KernelOwner, kKernelCount>& owners = built.owners;
  for (size_t i = 0; i < kKernelCount; ++i) {
    const TestKernel& row = KernelDefinition(static_cast<KernelIndex>(i));
    cl_int status = CL_SUCCESS;
    owners[i].Reset(clCreateKernel(program, kKernelNames[i], &status));
    if (!owners[i])
      return ReportError(run, row.createCode, std::string("Failed to create ") + kKernelNames[i] + " kernel!",
                         OpenClResult(status));

    size_t workGroupSize = 0;
    size_t written = 0;
    status = clGetKernelWorkGroupInfo(owners[i].Get(), device, CL_KERNEL_WORK_GROUP_SIZE, sizeof workGroupSize,
                                      &workGroupSize, &written);
    if (status != CL_SUCCESS || written != sizeof workGroupSize)
      return ReportError(run, row.workGroupCode, "Error: Could not get work group size!", OpenClResult(status));
    built.kernels[i] = {owners[i].Get(), SaturateToUint32(workGroupSize)};
  }
  return 0;
}

}  // namespace

int BuildProgram(RunContext& run, cl_device_id device, std::vector<unsigned char> source, BuiltProgram& built) {
  cl_int status = CL_SUCCESS;
  ContextOwner& context = built.context;
  context.Reset(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status));
  if (!context) return ReportError(run, 2, "Cannot create OpenCL context.", OpenClResult(status));

  // The layout the launch shapes of the device's type expect, ahead of the
  // body, which keeps its own line numbers in the driver's messages; the
  // body's last byte ends the text in the file and is not source.
  const std::string layout = DeviceLayoutDefinition(ReadDeviceFacts(device).cpu) + "#line 1\n";
  std::array<const char*, 2> texts = {layout.c_str(), reinterpret_cast<const char*>(source.data())};
  const std::array<size_t, 2> lengths = {layout.size(), source.empty() ? 0 : source.size() - 1};
  ProgramOwner& program = built.program;
  program.Reset(clCreateProgramWithSource(context.Get(), 2, texts.data(), lengths.data(), &status));
  if (!program) return ReportError(run, 4, "Cannot create OpenCL program.", OpenClResult(status));

  status = clBuildProgram(program.Get(), 0, nullptr, nullptr, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    ErrorDetail detail = OpenClResult(status);
    detail.buildLog = BuildLog(program.Get(), device);
    return ReportError(run, 5, "Error: OpenCL program compilation failed!", std::move(detail));
  }

  return CreateKernels(run, device, program.Get(), built);
}

}  // namespace quillotron
