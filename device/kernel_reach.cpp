#include "device/kernel_reach.h"

#include <algorithm>

#include "run/bounded_wait.h"

namespace quillotron {

namespace {

constexpr cl_uint kReachMarker = 0x5EAC4ED1;
// What the host leaves in the word: every bit the opposite of the marker.
constexpr cl_uint kHostValue = ~kReachMarker;
// More loop steps per 16-byte element than any test kernel takes.
constexpr std::uint64_t kStepsPerElement = 3;
// A walk this long already shows any driver's early end, and the kernel's
// step counter, a uint, cannot pass 2^32 and wrap around on the way.
constexpr std::uint64_t kLongestWalk = std::uint64_t{1} << 31;

cl_program ProgramOf(cl_kernel kernel, cl_int& status) {
  cl_program program = nullptr;
  size_t written = 0;
  status = clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof program, &program, &written);
  return status == CL_SUCCESS && written == sizeof program ? program : nullptr;
}

}  // namespace

ReachProbe::ReachProbe(cl_kernel programKernel, cl_command_queue queue, std::uint32_t workItems)
    : queue_(queue), workItems_(workItems) {
  cl_program program = ProgramOf(programKernel, status_);
  if (program != nullptr) kernel_.Reset(clCreateKernel(program, "MarkReach", &status_));
}

Reach ReachProbe::ReachesEndOf(RunContext& run, cl_mem chunk, std::uint32_t bytes, std::uint64_t loopSteps) {
  const cl_uint words = bytes / 4;
  const size_t offset = size_t{words - 1} * 4;
  const auto steps = static_cast<cl_uint>(std::min(
      kLongestWalk, std::max<std::uint64_t>(words / 4 * kStepsPerElement, loopSteps * workItems_)));
  status_ = clEnqueueWriteBuffer(queue_, chunk, CL_FALSE, offset, sizeof kHostValue, &kHostValue, 0, nullptr, nullptr);
  if (status_ == CL_SUCCESS) status_ = clSetKernelArg(kernel_.Get(), 0, sizeof words, &words);
  if (status_ == CL_SUCCESS) status_ = clSetKernelArg(kernel_.Get(), 1, sizeof steps, &steps);
  if (status_ == CL_SUCCESS) status_ = clSetKernelArg(kernel_.Get(), 2, sizeof kReachMarker, &kReachMarker);
  if (status_ == CL_SUCCESS) status_ = clSetKernelArg(kernel_.Get(), 3, sizeof chunk, &chunk);
  if (status_ == CL_SUCCESS)
    status_ = clEnqueueNDRangeKernel(queue_, kernel_.Get(), 1, nullptr, &workItems_, nullptr, 0, nullptr, nullptr);
  cl_uint value = kHostValue;
  if (status_ == CL_SUCCESS)
    status_ = clEnqueueReadBuffer(queue_, chunk, CL_FALSE, offset, sizeof value, &value, 0, nullptr, nullptr);
  if (status_ == CL_SUCCESS) status_ = AwaitWork(run, queue_, "MarkReach kernel", bytes);
  if (status_ != CL_SUCCESS) return Reach::Failed;
  return value == kHostValue ? Reach::NotReached : Reach::Reached;
}

}  // namespace quillotron
