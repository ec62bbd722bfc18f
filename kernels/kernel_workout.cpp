// Runs every memory test kernel once per launch shape on small chunks and
// checks that each check passes. Made to run under oclgrind, which watches
// every access for races, out-of-bounds and uninitialised reads; the chunks
// are small because oclgrind interprets each work-item.
//
//   quillotron_kernel_workout [stretches|interleaved]
//
// The argument picks the kernels' memory layout; by default the kernels pick
// it from the compiler's target, which under oclgrind is the interleaved one.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernel_layout.h"
#include "kernels/kernel_pass.h"
#include "testing/opencl_device_harness.h"

namespace quillotron {
namespace {

using device_harness::BufferOwner;
using device_harness::KernelArgument;
using device_harness::OpenClDeviceHarness;

std::vector<KernelArgument> Arguments(const KernelPass& pass, cl_mem chunk, cl_uint words, cl_uint iteration) {
  std::vector<KernelArgument> arguments{chunk, words};
  for (std::size_t i = 0; i < pass.arguments.size(); ++i) {
    arguments.emplace_back(i == pass.iterationIndex ? iteration : pass.arguments[i]);
  }
  return arguments;
}

// Returns whether every launch worked and every check came out clean.
bool RunPass(OpenClDeviceHarness& harness, const char* name, const KernelPass& pass, cl_uint words,
             cl_mem results) {
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool clean = status == CL_SUCCESS;
  for (cl_uint iteration : {0u, 1u}) {
    std::vector<KernelArgument> arguments = Arguments(pass, chunk.Get(), words, iteration);
    clean = clean && harness.Launch(pass.fill, pass.globalSize, pass.localSize, arguments) == CL_SUCCESS;
    arguments.insert(arguments.end(), pass.checkExtras.begin(), pass.checkExtras.end());
    arguments.emplace_back(results);
    clean = clean && harness.Launch(pass.check, pass.globalSize, pass.localSize, arguments) == CL_SUCCESS;
    std::vector<MismatchRecord> records(pass.globalSize);
    clean = clean && harness.Read(results, 0, records.data(), records.size() * sizeof(MismatchRecord)) == CL_SUCCESS;
    clean = clean && !Lowest(records).has_value();
  }
  std::printf("%-40s %s\n", name, clean ? "ok" : "FAILED");
  return clean;
}

bool RunRandomAccess(OpenClDeviceHarness& harness, const char* name, std::size_t globalSize, cl_uint words,
                     cl_uint accesses, cl_mem results) {
  KernelPass read = RandomDataPass(31, 32);
  read.checkExtras = {1};
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool clean = status == CL_SUCCESS;
  for (cl_uint iteration : {0u, 1u}) {
    clean = clean && harness.Launch("RandomFill", 32, 32, {chunk.Get(), words, 31u, iteration}) == CL_SUCCESS;
    clean = clean && harness.Launch("RandomAccessAndCheck", globalSize, 2,
                                    {chunk.Get(), words, accesses, 31u, iteration, results}) == CL_SUCCESS;
    std::vector<MismatchRecord> records(globalSize);
    clean = clean && harness.Read(results, 0, records.data(), records.size() * sizeof(MismatchRecord)) == CL_SUCCESS;
    clean = clean && !Lowest(records).has_value();
    std::vector<KernelArgument> arguments{chunk.Get(), words, 31u, iteration, 1u, results};
    clean = clean && harness.Launch("RandomFillCheck", 32, 32, arguments) == CL_SUCCESS;
    records.resize(32);
    clean = clean && harness.Read(results, 0, records.data(), records.size() * sizeof(MismatchRecord)) == CL_SUCCESS;
    clean = clean && !Lowest(records).has_value();
  }
  std::printf("%-40s %s\n", name, clean ? "ok" : "FAILED");
  return clean;
}

}  // namespace
}  // namespace quillotron

int main(int argc, char** argv) {
  using namespace quillotron;
  const std::string layout = argc > 1 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && LayoutDefinition(layout).empty())) {
    std::fprintf(stderr, "usage: quillotron_kernel_workout [stretches|interleaved]\n");
    return 64;
  }
  std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
  std::stringstream source;
  source << LayoutDefinition(layout);
  source << file.rdbuf();
  device_harness::OpenClDeviceHarness harness(source.str());
  if (harness.status() != CL_SUCCESS) {
    std::printf("kernel program: error %d\n%s\n", harness.status(), harness.buildLog().c_str());
    return 1;
  }
  char deviceName[256] = {};
  clGetDeviceInfo(harness.device(), CL_DEVICE_NAME, sizeof deviceName - 1, deviceName, nullptr);
  std::printf("device: %s, layout: %s\n", deviceName, layout.empty() ? "the target's" : layout.c_str());
  cl_int status = CL_SUCCESS;
  device_harness::BufferOwner results = harness.CreateBuffer(kResultRecords * sizeof(MismatchRecord), &status);
  if (status != CL_SUCCESS) return 1;

  bool clean = true;
  clean &= RunPass(harness, "random data, 64 in groups of 32", RandomDataPass(5, 64), 4 * 64 * 5 + 3, results.Get());
  clean &= RunPass(harness, "random data, 3 words", RandomDataPass(6, 64), 3, results.Get());
  clean &= RunPass(harness, "stride 5, offset 5", StripePass(5, 5, 0, 64), 4 * 64 * 5 + 1, results.Get());
  clean &= RunPass(harness, "stride 11, offset 0, backwards", StripePass(11, 0, 1, 64), 4 * 64 * 5 + 2,
                   results.Get());
  clean &= RunPass(harness, "copies, largest, shrunk", CopyPass(10485760, 31, 2, 15728640, 15728640, 0, 7),
                   4 * 62 * 12 + 3, results.Get());
  clean &= RunPass(harness, "copies, overlapping, groups of 30", CopyPass(300, 30, 2, 20, 600, 0, 8),
                   4 * 60 * 40 + 13, results.Get());
  clean &= RunPass(harness, "copies, sparse, apart", CopyPass(50, 32, 2, 128, 128, 17, 9), 4 * 64 * 12,
                   results.Get());
  clean &= RunPass(harness, "random data, 1024 in groups of 32", RandomDataPass(7), 4 * 1024 * 2 + 3, results.Get());
  clean &= RunPass(harness, "stride 13, offset 13, 1024", StripePass(13, 13, 0), 4 * 1024 * 2 + 1, results.Get());
  clean &= RunPass(harness, "copies, plan, 1024 in groups of 32", CopyPass(14597, 32, 32, 912, 14597, 15, 11),
                   4 * 1024 * 6 + 2, results.Get());
  clean &= RunPass(harness, "copies, plan, 870 in groups of 30", CopyPass(3981, 30, 29, 248, 7962, 0, 12),
                   4 * 870 * 7 + 3, results.Get());
  clean &= RunPass(harness, "copies, plan, 837 in groups of 31",
                   CopyPass(10485760, 31, 27, 15728640, 15728640, 0, 13), 4 * 837 * 5 + 1, results.Get());
  clean &= RunRandomAccess(harness, "random access, 64 in groups of 2", 64, 1001, 3000, results.Get());
  clean &= RunRandomAccess(harness, "random access, 2 in a group", 2, 7, 100, results.Get());

  // A zero block size must be flagged, not carried out, and not count as a mismatch.
  KernelPass zeroBlock = CopyPass(0, 32, 2, 64, 64, 0, 10);
  clean &= RunPass(harness, "copies, zero block size", zeroBlock, 4 * 64 * 3 + 1, results.Get());
  return clean ? 0 : 1;
}
