// Shows what a corruption of the fault shim does to one word, on this
// machine's first OpenCL device: fills two chunks of 1 MiB, the first with
// the word A (its word 22, 20 words above word 2, with N), the second with
// B, launches a kernel named NAME on the chunk C (0 or 1) that copies word 2
// of its chunk to word 100, and prints word 2 of both chunks after the launch
// and the word the kernel read:
//
//   quillotron_shim_probe NAME A B [N [C]]
//   "chunk 0: 0000abcd  chunk 1: 0000abcd  read: 00001111"
//
// Exit status 0, or 1 when an OpenCL call failed.

#include <CL/cl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/opencl_owner.h"

namespace {

using quillotron::BufferOwner;
using quillotron::ContextOwner;
using quillotron::KernelOwner;
using quillotron::ProgramOwner;
using quillotron::QueueOwner;

constexpr size_t kChunkBytes = 1u << 20;

std::uint32_t Word(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)); }

bool Fill(cl_command_queue queue, cl_mem chunk, std::vector<std::uint32_t>& words) {
  return clEnqueueWriteBuffer(queue, chunk, CL_TRUE, 0, kChunkBytes, words.data(), 0, nullptr, nullptr) == CL_SUCCESS;
}

bool ReadWord(cl_command_queue queue, cl_mem chunk, size_t index, std::uint32_t& word) {
  return clEnqueueReadBuffer(queue, chunk, CL_TRUE, index * 4, 4, &word, 0, nullptr, nullptr) == CL_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: quillotron_shim_probe NAME A B [N [C]]\n");
    return 64;
  }
  const std::string name = argv[1];
  std::vector<std::uint32_t> first(kChunkBytes / 4, Word(argv[2]));
  std::vector<std::uint32_t> second(kChunkBytes / 4, Word(argv[3]));
  if (argc > 4) first[22] = Word(argv[4]);
  const bool onSecond = argc > 5 && Word(argv[5]) == 1;

  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
      clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
    return 1;
  cl_int status = CL_SUCCESS;
  const ContextOwner context(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status));
  const QueueOwner queue(clCreateCommandQueue(context.Get(), device, 0, &status));
  const BufferOwner chunk0(clCreateBuffer(context.Get(), CL_MEM_READ_WRITE, kChunkBytes, nullptr, &status));
  const BufferOwner chunk1(clCreateBuffer(context.Get(), CL_MEM_READ_WRITE, kChunkBytes, nullptr, &status));
  if (!queue || !chunk0 || !chunk1) return 1;
  if (!Fill(queue.Get(), chunk0.Get(), first) || !Fill(queue.Get(), chunk1.Get(), second)) return 1;

  const std::string source =
      "kernel void " + name + "(global uint* chunk) { if (get_global_id(0) == 0u) chunk[100] = chunk[2]; }";
  const char* text = source.c_str();
  const ProgramOwner program(clCreateProgramWithSource(context.Get(), 1, &text, nullptr, &status));
  if (!program || clBuildProgram(program.Get(), 1, &device, "", nullptr, nullptr) != CL_SUCCESS) return 1;
  const KernelOwner kernel(clCreateKernel(program.Get(), name.c_str(), &status));
  cl_mem target = onSecond ? chunk1.Get() : chunk0.Get();
  const size_t global = 64;
  if (!kernel || clSetKernelArg(kernel.Get(), 0, sizeof target, &target) != CL_SUCCESS ||
      clEnqueueNDRangeKernel(queue.Get(), kernel.Get(), 1, nullptr, &global, nullptr, 0, nullptr, nullptr) !=
          CL_SUCCESS ||
      clFinish(queue.Get()) != CL_SUCCESS)
    return 1;

  std::uint32_t word0 = 0, word1 = 0, read = 0;
  if (!ReadWord(queue.Get(), chunk0.Get(), 2, word0) || !ReadWord(queue.Get(), chunk1.Get(), 2, word1) ||
      !ReadWord(queue.Get(), target, 100, read))
    return 1;
  std::printf("chunk 0: %08x  chunk 1: %08x  read: %08x\n", word0, word1, read);
  return 0;
}
