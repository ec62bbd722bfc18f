#include "procedures/kernel_launch.h"

#include <algorithm>

#include "common/chunk_size.h"

namespace quillotron {

cl_int SetKernelArguments(cl_kernel kernel, const std::vector<KernelArgument>& arguments) {
  cl_int first = CL_SUCCESS;
  cl_uint index = 0;
  for (const KernelArgument& argument : arguments) {
    const cl_int status = std::visit(
        [&](const auto& value) { return clSetKernelArg(kernel, index, sizeof value, &value); }, argument);
    if (first == CL_SUCCESS) first = status;
    ++index;
  }
  return first;
}

cl_int EnqueueKernel(cl_command_queue queue, cl_kernel kernel, std::uint32_t globalSize, std::uint32_t localSize) {
  const size_t global = globalSize;
  const size_t local = localSize;
  return clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
}

bool RefusedForMemory(RunContext& run, cl_int status, KernelIndex kernel, std::size_t slot, std::size_t chunkCount) {
  const bool refused = status == CL_MEM_OBJECT_ALLOCATION_FAILURE || (status == CL_OUT_OF_RESOURCES && chunkCount > 1);
  if (refused) run.refusedChunk = {kernel, static_cast<int>(slot), status};
  return refused;
}

std::uint32_t GroupLimit(const KernelEntry& first, const KernelEntry& second) {
  return std::min(first.workGroupSize, second.workGroupSize);
}

std::uint32_t ThreadLimit(const KernelEntry& first, const KernelEntry& second) {
  return std::min(GroupLimit(first, second), kPlanLaunchLimit);
}

std::vector<std::uint32_t> WordCounts(const TestResources& resources) {
  std::vector<std::uint32_t> words;
  words.reserve(resources.chunks.size());
  for (cl_mem chunk : resources.chunks) words.push_back(ChunkSize(chunk) / 4);
  return words;
}

}  // namespace quillotron
