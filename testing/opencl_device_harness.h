#pragma once

// A small owner-based OpenCL session for tests that run kernels on the
// machine's real OpenCL device: one context, one in-order queue and one
// program built from source, with typed buffers and one-call launches.
// QUILLOTRON_KERNEL_BUILD_OPTIONS adds build options (e.g. -cl-opt-disable).

#include <CL/cl.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/opencl_owner.h"

namespace quillotron::device_harness {

using quillotron::BufferOwner;
using quillotron::ContextOwner;
using quillotron::KernelOwner;
using quillotron::ProgramOwner;
using quillotron::QueueOwner;

// One kernel argument: a 4-byte unsigned value or a buffer.
using KernelArgument = std::variant<cl_uint, cl_mem>;

class OpenClDeviceHarness {
 public:
  // Builds `source` for PoCL's first device, or, without PoCL, for the first
  // device of the first platform that has one. Check status() before use.
  explicit OpenClDeviceHarness(const std::string& source);
  // Builds `source` for device `deviceIndex` of platform `platformIndex`,
  // both counted from 0 in the order the driver lists them.
  OpenClDeviceHarness(const std::string& source, cl_uint platformIndex, cl_uint deviceIndex);

  cl_int status() const { return status_; }
  const std::string& buildLog() const { return buildLog_; }
  cl_device_id device() const { return device_; }
  cl_context context() const { return context_.Get(); }
  cl_command_queue queue() const { return queue_.Get(); }

  BufferOwner CreateBuffer(std::size_t bytes, cl_int* status) const;
  // A view of bytes [origin, origin + bytes) of `parent`.
  BufferOwner CreateSubBuffer(cl_mem parent, std::size_t origin, std::size_t bytes, cl_int* status) const;
  cl_int Write(cl_mem buffer, std::size_t offset, const void* data, std::size_t bytes) const;
  cl_int Read(cl_mem buffer, std::size_t offset, void* data, std::size_t bytes) const;

  // Sets every argument in order, runs `kernel` in one dimension and waits.
  cl_int Launch(const std::string& kernel, std::size_t globalSize, std::size_t localSize,
                const std::vector<KernelArgument>& arguments);
  // CL_KERNEL_WORK_GROUP_SIZE of `kernel` on the device; 0 when unknown.
  std::size_t WorkGroupSize(const std::string& kernel);
  // The program's kernel of that name, made once; null when there is none.
  cl_kernel Kernel(const std::string& name);

 private:
  void Build(const std::string& source);

  cl_int status_ = CL_SUCCESS;
  cl_device_id device_ = nullptr;
  std::string buildLog_;
  // Declared in creation order so that they are released in reverse.
  ContextOwner context_;
  QueueOwner queue_;
  ProgramOwner program_;
  std::map<std::string, KernelOwner> kernels_;
};

}  // namespace quillotron::device_harness
