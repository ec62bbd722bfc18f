#pragma once

// One owner per OpenCL handle kind. An owner releases its handle when it goes
// out of scope, so a run's objects are released on every path out of the step
// that created them, an exception included. Declaring owners in the order of
// creation makes scope exit release them in reverse.

#include <CL/cl.h>

#include <utility>

namespace quillotron {

template <typename Handle, cl_int(CL_API_CALL* Release)(Handle)>
class OpenClOwner {
 public:
  OpenClOwner() = default;
  explicit OpenClOwner(Handle handle) : handle_(handle) {}
  OpenClOwner(const OpenClOwner&) = delete;
  OpenClOwner& operator=(const OpenClOwner&) = delete;
  OpenClOwner(OpenClOwner&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OpenClOwner& operator=(OpenClOwner&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~OpenClOwner() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Releases the handle held, if any, and takes `handle` instead.
  void Reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

using ContextOwner = OpenClOwner<cl_context, clReleaseContext>;
using ProgramOwner = OpenClOwner<cl_program, clReleaseProgram>;
using KernelOwner = OpenClOwner<cl_kernel, clReleaseKernel>;
using QueueOwner = OpenClOwner<cl_command_queue, clReleaseCommandQueue>;
using BufferOwner = OpenClOwner<cl_mem, clReleaseMemObject>;
using EventOwner = OpenClOwner<cl_event, clReleaseEvent>;

}  // namespace quillotron
