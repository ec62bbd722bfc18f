#pragma once

// The OpenCL objects of one run, handed by value from the memory layer down
// to every test. The record holds handles only; the layers that created them
// own and release them.

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <span>

namespace quillotron {

// A kernel of the run and the largest work-group it may be launched with on
// the chosen device, as the driver reported it.
struct KernelEntry {
  cl_kernel kernel = nullptr;
  std::uint32_t workGroupSize = 0;
};

// Positions of the kernels in TestResources::kernels.
enum KernelIndex : int {
  kRandomFill,
  kRandomFillCheck,
  kStridingBits,
  kStridingBitsCheck,
  kCopyBlocks,
  kCopyBlocksCheck,
  kRandomAccessAndCheck,
  kOwnAddressFill,
  kOwnAddressCheck,
  kStressBlocksAndCheck,
  kMovingInversionsFill,
  kMovingInversionsCheck,
  kModuloTwentyFill,
  kModuloTwentyCheck,
  kKernelCount,
};

// The kernels' names in the kernel program, in the order of KernelIndex.
inline constexpr std::array<const char*, kKernelCount> kKernelNames = {
    "RandomFill", "RandomFillCheck",    "StridingBits",         "StridingBitsCheck",
    "CopyBlocks", "CopyBlocksCheck", "RandomAccessAndCheck",
    "OwnAddressFill", "OwnAddressCheck", "StressBlocksAndCheck",
    "MovingInversionsFill", "MovingInversionsCheck", "ModuloTwentyFill", "ModuloTwentyCheck",
};

// What the launch shapes are chosen from: whether the driver reports the
// device as a CPU (any other type gets the shapes and layout of a GPU), and
// how many compute units it has.
struct DeviceFacts {
  bool cpu = false;
  std::uint32_t computeUnits = 0;
};

struct TestResources {
  cl_command_queue queue = nullptr;
  DeviceFacts device;
  std::array<KernelEntry, kKernelCount> kernels{};
  // Every chunk of the run, in the order the memory layer claimed them; the
  // memory layer keeps the handles alive for the whole test sequence.
  std::span<const cl_mem> chunks;
  cl_mem resultsBuffer = nullptr;
};

}  // namespace quillotron
