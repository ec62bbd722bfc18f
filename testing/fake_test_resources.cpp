/*
 * Builds a set of driver objects on the scripted machine for tests that need kernels, chunks and a
 * results buffer, and reads back what was launched with them. The constructor needs a configured
 * platform with a device; the destructor releases what it made. LaunchesOf picks out one kernel's
 * launches, and ArgValues unpacks the arguments of one launch for comparison.
 */
#include "testing/fake_test_resources.h"

#include <gtest/gtest.h>

#include "common/mismatch_record.h"

namespace fakecl {

// A name's position is its index in resources.kernels, so the order matters.
const char* const kKernelNames[quillotron::kKernelCount] = {
    "RandomFill", "RandomFillCheck", "StridingBits", "StridingBitsCheck",
    "CopyBlocks", "CopyBlocksCheck", "RandomAccessAndCheck", "OwnAddressFill", "OwnAddressCheck", "StressBlocksAndCheck",
    "MovingInversionsFill", "MovingInversionsCheck", "ModuloTwentyFill", "ModuloTwentyCheck",
};

FakeTestResources::FakeTestResources(const std::vector<size_t>& chunkBytes, std::uint32_t workGroupSize,
                                     quillotron::DeviceFacts device) {
  resources.device = device;
  cl_device_id id = DeviceHandle(0, 0);
  context_ = clCreateContext(nullptr, 1, &id, nullptr, nullptr, nullptr);
  resources.queue = clCreateCommandQueue(context_, id, 0, nullptr);
  const char* source = "__kernel void RandomFill() {}";
  cl_program program = clCreateProgramWithSource(context_, 1, &source, nullptr, nullptr);
  // The source defines just one kernel, yet all these names can be created while the machine's
  // programKernels is empty, which means any name.
  for (int k = 0; k < quillotron::kKernelCount; ++k)
    resources.kernels[k] = {clCreateKernel(program, kKernelNames[k], nullptr), workGroupSize};
  // Has to follow the loop; in OpenCL the kernels keep their program alive after this release.
  clReleaseProgram(program);
  for (size_t bytes : chunkBytes) chunks_.push_back(clCreateBuffer(context_, CL_MEM_READ_WRITE, bytes, nullptr, nullptr));
  resources.chunks = chunks_;
  resources.resultsBuffer =
      clCreateBuffer(context_, CL_MEM_READ_WRITE, quillotron::kResultsBufferBytes, nullptr, nullptr);
}

// Releases in reverse order of creation, ending with the context the other objects were made in.
FakeTestResources::~FakeTestResources() {
  clReleaseMemObject(resources.resultsBuffer);
  for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) clReleaseMemObject(*chunk);
  for (int k = quillotron::kKernelCount - 1; k >= 0; --k) clReleaseKernel(resources.kernels[k].kernel);
  clReleaseCommandQueue(resources.queue);
  clReleaseContext(context_);
}

std::vector<ArgValue> ArgValues(const Launch& launch) {
  std::vector<ArgValue> values;
  for (const KernelArg& arg : launch.args) {
    // Reports the bad argument and carries on, so values[i] still belongs to argument i.
    EXPECT_TRUE(arg.set && (arg.buffer || arg.bytes.size() == sizeof(cl_uint)))
        << launch.kernel << ": an argument that is neither a buffer nor a 4-byte value";
    if (arg.buffer) {
      values.emplace_back(arg.Buffer());
    } else {
      values.emplace_back(arg.Value());
    }
  }
  return values;
}

// Compares whole names, so RandomFill does not pick up RandomFillCheck. The copies stay valid when
// later launches are recorded.
std::vector<Launch> LaunchesOf(const std::string& kernel) {
  std::vector<Launch> launches;
  for (const Launch& launch : machine().Launches())
    if (launch.kernel == kernel) launches.push_back(launch);
  return launches;
}

}  // namespace fakecl
