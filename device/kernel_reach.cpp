#include "device/kernel_reach.h"

namespace quillotron {

namespace {

constexpr cl_uint kReachMarker = 0x5EAC4ED1;
// What the host leaves in the word: every bit the opposite of the marker.
constexpr cl_uint kHostValue = ~kReachMarker;

cl_program ProgramOf(cl_kernel kernel) {
  cl_program program = nullptr;
  size_t written = 0;
  if (kernel == nullptr ||
      clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof program, &program, &written) != CL_SUCCESS ||
      written != sizeof program)
    return nullptr;
  return program;
}

}  // namespace

ReachProbe::ReachProbe(cl_kernel programKernel, cl_command_queue queue, std::uint32_t workItems)
    : queue_(queue), workItems_(workItems) {
  cl_program program = ProgramOf(programKernel);
  if (program != nullptr) kernel_.Reset(clCreateKernel(program, "MarkReach", nullptr));
}

Reach ReachProbe::ReachesEndOf(cl_mem chunk, std::uint32_t bytes) {
  const cl_uint words = bytes / 4;
  const size_t offset = size_t{words - 1} * 4;
  cl_uint value = kHostValue;
  if (clEnqueueWriteBuffer(queue_, chunk, CL_TRUE, offset, sizeof value, &value, 0, nullptr, nullptr) != CL_SUCCESS ||
      clSetKernelArg(kernel_.Get(), 0, sizeof words, &words) != CL_SUCCESS ||
      clSetKernelArg(kernel_.Get(), 1, sizeof kReachMarker, &kReachMarker) != CL_SUCCESS ||
      clSetKernelArg(kernel_.Get(), 2, sizeof chunk, &chunk) != CL_SUCCESS ||
      clEnqueueNDRangeKernel(queue_, kernel_.Get(), 1, nullptr, &workItems_, nullptr, 0, nullptr, nullptr) != CL_SUCCESS ||
      clEnqueueReadBuffer(queue_, chunk, CL_TRUE, offset, sizeof value, &value, 0, nullptr, nullptr) != CL_SUCCESS)
    return Reach::Failed;
  return value == kHostValue ? Reach::NotReached : Reach::Reached;
}

}  // namespace quillotron
