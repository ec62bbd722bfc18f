/*
 * Picks an OpenCL device, builds a program for it and runs its kernels one blocking call at a
 * time. A constructor chooses the device and calls Build, which creates context, queue and program
 * in that order and stops at the first failure, leaving its code in status_. Later calls share
 * those handles and return their own status without changing status_. Kernels are created on first
 * use and kept in kernels_, so launches of the same name share one kernel object.
 */
#include "testing/opencl_device_harness.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillotron::device_harness {

namespace {

// PoCL names its platform so on every machine.
constexpr char kPoclPlatformName[] = "Portable Computing Language";

std::string PlatformName(cl_platform_id platform) {
  char name[256] = {};
  // One byte is held back so that the zeroed array stays terminated. A name that does not fit
  // makes the query fail, and the platform then counts as not being PoCL.
  if (clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS) return {};
  return name;
}

// PoCL's first device when PoCL is installed, so that another implementation
// (rusticl, a GPU's driver) listed first does not take the tests over;
// otherwise the first device of the first platform that has one, as when
// OCL_ICD_VENDORS offers a single implementation.
cl_device_id FirstDevice(cl_int* status) {
  cl_uint platformCount = 0;
  *status = clGetPlatformIDs(0, nullptr, &platformCount);
  if (*status != CL_SUCCESS) return nullptr;
  std::vector<cl_platform_id> platforms(platformCount);
  *status = clGetPlatformIDs(platformCount, platforms.data(), nullptr);
  if (*status != CL_SUCCESS) return nullptr;
  // Only moves PoCL to the front and drops nothing: platforms A, PoCL, B become PoCL, A, B, so A
  // is tried next if PoCL has no device.
  std::stable_partition(platforms.begin(), platforms.end(),
                        [](cl_platform_id platform) { return PlatformName(platform) == kPoclPlatformName; });
  for (cl_platform_id platform : platforms) {
    cl_device_id device = nullptr;
    // A platform without devices returns an error here and is passed over. On success *status
    // still holds CL_SUCCESS from the platform query.
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) == CL_SUCCESS) return device;
  }
  *status = CL_DEVICE_NOT_FOUND;
  return nullptr;
}

// "-cl-std=CL1.2", and the options in QUILLOTRON_KERNEL_BUILD_OPTIONS after
// it: with "-cl-opt-disable" the compiler inlines nothing it need not, and a
// helper function that has no definition of its own fails the build, as it
// does on drivers whose compilers decline to inline it.
std::string BuildOptions() {
  const char* extra = std::getenv("QUILLOTRON_KERNEL_BUILD_OPTIONS");
  std::string options = "-cl-std=CL1.2";
  if (extra != nullptr && *extra != '\0') options.append(" ").append(extra);
  return options;
}

// Keeps the driver's order, without moving PoCL forward, so that the indexes mean what the caller
// counted.
cl_device_id ChosenDevice(cl_uint platformIndex, cl_uint deviceIndex, cl_int* status) {
  cl_uint platformCount = 0;
  *status = clGetPlatformIDs(0, nullptr, &platformCount);
  if (*status != CL_SUCCESS) return nullptr;
  std::vector<cl_platform_id> platforms(platformCount);
  *status = clGetPlatformIDs(platformCount, platforms.data(), nullptr);
  if (*status != CL_SUCCESS) return nullptr;
  *status = CL_DEVICE_NOT_FOUND;
  // *status is already CL_DEVICE_NOT_FOUND, which covers this return and the next one. Indexes
  // count from 0, so with two platforms an index of 2 is refused.
  if (platformIndex >= platformCount) return nullptr;
  cl_uint deviceCount = 0;
  if (clGetDeviceIDs(platforms[platformIndex], CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS ||
      deviceIndex >= deviceCount)
    return nullptr;
  std::vector<cl_device_id> devices(deviceCount);
  *status = clGetDeviceIDs(platforms[platformIndex], CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr);
  return *status == CL_SUCCESS ? devices[deviceIndex] : nullptr;
}

}  // namespace

OpenClDeviceHarness::OpenClDeviceHarness(const std::string& source) {
  device_ = FirstDevice(&status_);
  if (status_ == CL_SUCCESS) Build(source);
}

OpenClDeviceHarness::OpenClDeviceHarness(const std::string& source, cl_uint platformIndex, cl_uint deviceIndex) {
  device_ = ChosenDevice(platformIndex, deviceIndex, &status_);
  if (status_ == CL_SUCCESS) Build(source);
}

void OpenClDeviceHarness::Build(const std::string& source) {
  context_ = ContextOwner(clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &status_));
  if (status_ != CL_SUCCESS) return;
  queue_ = QueueOwner(clCreateCommandQueue(context_.Get(), device_, 0, &status_));
  if (status_ != CL_SUCCESS) return;

  const char* text = source.c_str();
  const std::size_t length = source.size();
  program_ = ProgramOwner(clCreateProgramWithSource(context_.Get(), 1, &text, &length, &status_));
  if (status_ != CL_SUCCESS) return;
  status_ = clBuildProgram(program_.Get(), 1, &device_, BuildOptions().c_str(), nullptr, nullptr);

  // The log is fetched after a failed build too, when it matters most. The results of these two
  // queries are not stored, so status_ keeps the build's own code.
  std::size_t logSize = 0;
  clGetProgramBuildInfo(program_.Get(), device_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
  buildLog_.resize(logSize);
  clGetProgramBuildInfo(program_.Get(), device_, CL_PROGRAM_BUILD_LOG, logSize, buildLog_.data(), nullptr);
}

BufferOwner OpenClDeviceHarness::CreateBuffer(std::size_t bytes, cl_int* status) const {
  return BufferOwner(clCreateBuffer(context_.Get(), CL_MEM_READ_WRITE, bytes, nullptr, status));
}

BufferOwner OpenClDeviceHarness::CreateSubBuffer(cl_mem parent, std::size_t origin, std::size_t bytes,
                                                 cl_int* status) const {
  // The origin counts from the start of the parent, which must not be a sub-buffer itself. OpenCL
  // also wants it aligned to CL_DEVICE_MEM_BASE_ADDR_ALIGN, which is given in bits: 1024 means
  // multiples of 128 bytes.
  const cl_buffer_region region{origin, bytes};
  return BufferOwner(
      clCreateSubBuffer(parent, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, status));
}

cl_int OpenClDeviceHarness::Write(cl_mem buffer, std::size_t offset, const void* data, std::size_t bytes) const {
  // CL_TRUE makes the call wait until the data has been copied, so the caller may reuse or free
  // its memory on return.
  return clEnqueueWriteBuffer(queue_.Get(), buffer, CL_TRUE, offset, bytes, data, 0, nullptr, nullptr);
}

cl_int OpenClDeviceHarness::Read(cl_mem buffer, std::size_t offset, void* data, std::size_t bytes) const {
  return clEnqueueReadBuffer(queue_.Get(), buffer, CL_TRUE, offset, bytes, data, 0, nullptr, nullptr);
}

cl_kernel OpenClDeviceHarness::Kernel(const std::string& name) {
  auto found = kernels_.find(name);
  if (found != kernels_.end()) return found->second.Get();
  cl_int status = CL_SUCCESS;
  KernelOwner kernel(clCreateKernel(program_.Get(), name.c_str(), &status));
  // A failure is not remembered, so the next call with this name tries again. A kernel that was
  // made stays owned by kernels_, and the caller must not release the handle.
  if (status != CL_SUCCESS) return nullptr;
  return kernels_.emplace(name, std::move(kernel)).first->second.Get();
}

std::size_t OpenClDeviceHarness::WorkGroupSize(const std::string& name) {
  cl_kernel kernel = Kernel(name);
  std::size_t size = 0;
  if (kernel == nullptr ||
      clGetKernelWorkGroupInfo(kernel, device_, CL_KERNEL_WORK_GROUP_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS)
    return 0;
  return size;
}

cl_int OpenClDeviceHarness::Launch(const std::string& name, std::size_t globalSize, std::size_t localSize,
                                   const std::vector<KernelArgument>& arguments) {
  cl_kernel kernel = Kernel(name);
  if (kernel == nullptr) return CL_INVALID_KERNEL_NAME;
  cl_uint index = 0;
  for (const KernelArgument& argument : arguments) {
    // OpenCL takes the address and size of the value itself: 4 bytes for a cl_uint, the size of
    // the handle for a cl_mem.
    const cl_int status = std::visit(
        [&](const auto& value) { return clSetKernelArg(kernel, index, sizeof(value), &value); }, argument);
    if (status != CL_SUCCESS) return status;
    ++index;
  }
  // The kernel object keeps its arguments between launches, so a list shorter than last time would
  // run with old values at the end. For OpenCL 1.2 globalSize must be a multiple of localSize:
  // 1024 and 64 give 16 groups.
  const cl_int status =
      clEnqueueNDRangeKernel(queue_.Get(), kernel, 1, nullptr, &globalSize, &localSize, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) return status;
  return clFinish(queue_.Get());
}

}  // namespace quillotron::device_harness
