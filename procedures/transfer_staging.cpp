#include "procedures/transfer_staging.h"

#include <algorithm>

#include "run/bounded_wait.h"

namespace quillotron {

namespace {

// The mapped pinned buffer, or nullptr where the driver offers none: a
// failure here only costs the bus's full rate, never the test.
void* MapPinned(RunContext& run, cl_command_queue queue, std::size_t bytes, BufferOwner& buffer) {
  cl_context context = nullptr;
  if (clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr) != CL_SUCCESS ||
      context == nullptr)
    return nullptr;
  cl_int status = CL_SUCCESS;
  buffer.Reset(clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, bytes, nullptr, &status));
  if (status != CL_SUCCESS || !buffer) {
    buffer.Reset();
    return nullptr;
  }
  void* mapped = clEnqueueMapBuffer(queue, buffer.Get(), CL_FALSE, CL_MAP_READ | CL_MAP_WRITE, 0, bytes, 0, nullptr,
                                    nullptr, &status);
  if (status != CL_SUCCESS || mapped == nullptr) {
    buffer.Reset();
    return nullptr;
  }
  const std::chrono::seconds limit = HangLimit(run.options.hangTimeout, bytes);
  const QueueWait wait = AwaitQueue(queue, limit);
  if (wait.timedOut) EndHungRun(run, "map of the transfer buffer", limit);
  if (wait.status != CL_SUCCESS) {
    clEnqueueUnmapMemObject(queue, buffer.Get(), mapped, 0, nullptr, nullptr);
    buffer.Reset();
    return nullptr;
  }
  return mapped;
}

}  // namespace

TransferStaging::TransferStaging(RunContext& run, cl_command_queue queue, std::size_t bytes) : queue_(queue) {
  mapped_ = MapPinned(run, queue, bytes, buffer_);
  if (mapped_ != nullptr) {
    words_ = static_cast<std::uint32_t*>(mapped_);
    // A driver may hand out the pages of the mapped memory only as they are
    // first touched (PoCL does): touched here, their faults do not fall in
    // the first slice's time on the bus (0.2 s for 256 MiB on PoCL).
    std::fill_n(words_, bytes / 4, 0u);
  } else {
    plain_.resize(bytes / 4);
    words_ = plain_.data();
  }
}

TransferStaging::~TransferStaging() {
  if (mapped_ != nullptr) clEnqueueUnmapMemObject(queue_, buffer_.Get(), mapped_, 0, nullptr, nullptr);
}

}  // namespace quillotron
