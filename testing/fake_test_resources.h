#pragma once

// The OpenCL objects of a run, made through the scripted driver the way the
// memory layer makes them: a queue, every kernel under its real name,
// chunks of chosen sizes and the results buffer. Releases them all when
// it goes away.

#include <CL/cl.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "common/test_resources.h"
#include "testing/fake_opencl.h"

namespace fakecl {

class FakeTestResources {
 public:
  // Every kernel reports `workGroupSize` as its limit. The device is a CPU
  // unless the test says otherwise, so that launches keep their fixed shapes.
  explicit FakeTestResources(const std::vector<size_t>& chunkBytes, std::uint32_t workGroupSize = 1024,
                             quillotron::DeviceFacts device = {.cpu = true, .computeUnits = 2});
  ~FakeTestResources();
  FakeTestResources(const FakeTestResources&) = delete;
  FakeTestResources& operator=(const FakeTestResources&) = delete;

  quillotron::TestResources resources;

  cl_mem Chunk(int index) const { return chunks_[static_cast<size_t>(index)]; }
  cl_mem Results() const { return resources.resultsBuffer; }

 private:
  cl_context context_ = nullptr;
  std::vector<cl_mem> chunks_;
};

extern const char* const kKernelNames[quillotron::kKernelCount];

// A launch's arguments as the program set them, buffers as handles and the
// rest as 32-bit values, ready to compare with a list of expected ones.
using ArgValue = std::variant<cl_mem, cl_uint>;
std::vector<ArgValue> ArgValues(const Launch& launch);

// The launches of one kernel, in order.
std::vector<Launch> LaunchesOf(const std::string& kernel);

}  // namespace fakecl
