// Prints how fast each memory test kernel moves data on the machine's first
// OpenCL device, with the launch shapes the tests use. A rough figure for
// comparing kernel versions, not a test: nothing here passes or fails.
//
//   quillotron_kernel_bandwidth [chunk MiB, default 256]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "testing/opencl_device_harness.h"

namespace {

using quillotron::device_harness::KernelArgument;
using quillotron::device_harness::OpenClDeviceHarness;

constexpr int kRepetitions = 5;

// Median seconds of one launch, or a negative value when a launch failed.
double MedianSeconds(OpenClDeviceHarness& harness, const std::string& kernel, std::size_t global, std::size_t local,
                     const std::vector<KernelArgument>& arguments) {
  std::vector<double> seconds;
  for (int i = 0; i < kRepetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (harness.Launch(kernel, global, local, arguments) != CL_SUCCESS) return -1;
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

void Print(const char* what, double bytes, double seconds) {
  if (seconds < 0) {
    std::printf("%-52s launch failed\n", what);
    return;
  }
  std::printf("%-52s %8.1f ms %8.2f GB/s\n", what, seconds * 1e3, bytes / seconds / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
  std::stringstream source;
  source << file.rdbuf();
  OpenClDeviceHarness harness(source.str());
  if (harness.status() != CL_SUCCESS) {
    std::printf("kernel program: error %d\n%s\n", harness.status(), harness.buildLog().c_str());
    return 1;
  }
  cl_int status = CL_SUCCESS;
  const cl_uint bytes = static_cast<cl_uint>(mib << 20);
  const cl_uint words = bytes / 4;
  auto chunkOwner = harness.CreateBuffer(bytes, &status);
  auto resultsOwner = harness.CreateBuffer(quillotron::kResultRecords * sizeof(quillotron::MismatchRecord), &status);
  if (status != CL_SUCCESS) return 1;
  cl_mem chunk = chunkOwner.Get();
  cl_mem results = resultsOwner.Get();

  char device[256] = {};
  clGetDeviceInfo(harness.device(), CL_DEVICE_NAME, sizeof device - 1, device, nullptr);
  std::printf("%s, chunk %lu MiB, median of %d launches; bytes moved = reads + writes\n", device, mib, kRepetitions);

  Print("RandomFill (1024 in groups of 32)", bytes,
        MedianSeconds(harness, "RandomFill", 1024, 32, {chunk, words, 1u, 0u}));
  Print("RandomFillCheck, checkMode 0", bytes,
        MedianSeconds(harness, "RandomFillCheck", 1024, 32, {chunk, words, 1u, 0u, 0u, results}));
  Print("StridingBits (stride 13)", bytes,
        MedianSeconds(harness, "StridingBits", 1024, 32, {chunk, words, 13u, 3u, 0u, 0u}));
  Print("StridingBitsCheck", bytes,
        MedianSeconds(harness, "StridingBitsCheck", 1024, 32, {chunk, words, 13u, 3u, 0u, 0u, results}));

  // Blocks and distances count 16-byte elements. Copies of 262144 elements
  // over 262144 move half the chunk twice more after the fill; of 3981 over
  // 870 to 7830 (4350 on average), about 0.48 of it.
  Print("CopyBlocks (262144 over 262144, 1024 in 32s)", bytes * 2.0,
        MedianSeconds(harness, "CopyBlocks", 1024, 32, {chunk, words, 262144u, 262144u, 262144u, 5u, 0u, 0u}));
  Print("CopyBlocksCheck", bytes,
        MedianSeconds(harness, "CopyBlocksCheck", 1024, 32,
                      {chunk, words, 262144u, 262144u, 262144u, 5u, 0u, 0u, results}));
  Print("CopyBlocks (3981 over 870..7830, 870 in 30s)", bytes * 1.96,
        MedianSeconds(harness, "CopyBlocks", 870, 30, {chunk, words, 3981u, 870u, 7830u, 6u, 0u, 0u}));
  Print("CopyBlocksCheck", bytes,
        MedianSeconds(harness, "CopyBlocksCheck", 870, 30, {chunk, words, 3981u, 870u, 7830u, 6u, 0u, 0u, results}));

  const cl_uint accesses = 2100152;
  const double seconds = MedianSeconds(harness, "RandomAccessAndCheck", 64, 2,
                                       {chunk, words, accesses, 1u, 0u, results});
  Print("RandomAccessAndCheck (2100152 word reads+writes)", accesses * 8.0, seconds);
  if (seconds > 0) std::printf("%-52s %8.1f million accesses/s\n", "", accesses / seconds / 1e6);
  return 0;
}
