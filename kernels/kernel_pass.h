#pragma once

// A pass of a fill/check kernel pair as a test procedure launches it, and
// the lowest mismatch of a check as the host finds it.

#include <CL/cl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/mismatch_record.h"

namespace quillotron {

// One fill/check kernel pair with its arguments, as one pass of a test
// launches it. `arguments` follow the chunk and wordCount; the iteration
// goes in at `iterationIndex`; `checkExtras` follow them for the check only.
struct KernelPass {
  std::string fill;
  std::string check;
  std::vector<cl_uint> arguments;
  std::size_t iterationIndex = 0;
  std::vector<cl_uint> checkExtras;
  std::size_t globalSize = 1024;
  std::size_t localSize = 32;
};

inline KernelPass RandomDataPass(cl_uint seed, std::size_t globalSize = 1024) {
  return {"RandomFill", "RandomFillCheck", {seed, 0}, 1, {0}, globalSize, 32};
}

inline KernelPass StripePass(cl_uint stride, cl_uint offset, cl_uint backwards, std::size_t globalSize = 1024) {
  return {"StridingBits", "StridingBitsCheck", {stride, offset, 0, backwards}, 2, {}, globalSize, 32};
}

// The chunk's base, the bytes of the chunks before it, goes in as its two
// 32-bit halves.
inline KernelPass OwnAddressPass(cl_ulong base, std::size_t globalSize = 1024) {
  return {"OwnAddressFill",
          "OwnAddressCheck",
          {static_cast<cl_uint>(base), static_cast<cl_uint>(base >> 32), 0},
          2,
          {},
          globalSize,
          32};
}

inline KernelPass ModuloTwentyPass(cl_uint seed, cl_uint offset, std::size_t globalSize = 1024) {
  return {"ModuloTwentyFill", "ModuloTwentyCheck", {seed, offset, 0}, 2, {}, globalSize, 32};
}

// The pass launched as a GPU is: `globalSize` work-items in groups of
// `localSize`.
inline KernelPass Shaped(KernelPass pass, std::size_t globalSize, std::size_t localSize) {
  pass.globalSize = globalSize;
  pass.localSize = localSize;
  return pass;
}

// The block copy pass with the launch shape and distance rounding the host
// applies for a device that allows `limit` work-items per group.
inline KernelPass CopyPass(cl_uint blockSize, cl_uint groupSize, cl_uint groupCount, cl_uint minDistance,
                           cl_uint maxDistance, cl_uint patternMode, cl_uint seed, cl_uint limit = 1024) {
  const cl_uint global = std::min(limit, groupSize * groupCount) / groupSize * groupSize;
  const cl_uint steps = (minDistance - 1 + global) / global;
  const cl_uint roundedMin = steps * global;
  const cl_uint roundedMax = std::max(maxDistance / global, steps) * global;
  return {"CopyBlocks", "CopyBlocksCheck", {blockSize, roundedMin, roundedMax, seed, patternMode, 0}, 5, {},
          global, groupSize};
}

// Where a check work-item reads, as the fill and check kernels divide a
// chunk of whole units (16 words in stretches, 4 interleaved): each group a
// contiguous span of units; within it each work-item one contiguous
// stretch, or, interleaved, every local-size-th unit from its own on. A
// check reads the first 2 * halfway steps as two halves side by side, in
// blocks of 32 steps, then the rest one by one.
struct CheckShare {
  std::uint64_t first = 0;  // the unit of step 0
  std::uint64_t stride = 1;
  std::uint64_t count = 0;
  std::uint64_t halfway = 0;

  std::uint64_t Unit(std::uint64_t step) const { return first + step * stride; }
};

inline CheckShare CheckShareOf(const KernelPass& pass, std::uint64_t words, bool stretches, std::uint64_t group,
                               std::uint64_t local) {
  const auto spanStart = [](std::uint64_t from, std::uint64_t to, std::uint64_t part, std::uint64_t parts) {
    return from + (to - from) * part / parts;
  };
  const std::uint64_t units = words / (stretches ? 16 : 4);
  const std::uint64_t groups = pass.globalSize / pass.localSize;
  const std::uint64_t from = spanStart(0, units, group, groups);
  const std::uint64_t to = spanStart(0, units, group + 1, groups);
  CheckShare share;
  if (stretches) {
    share.first = spanStart(from, to, local, pass.localSize);
    share.count = spanStart(from, to, local + 1, pass.localSize) - share.first;
  } else {
    share.first = from + local;
    share.stride = pass.localSize;
    share.count = share.first < to ? (to - share.first - 1) / pass.localSize + 1 : 0;
  }
  share.halfway = share.count / 64 * 32;
  return share;
}

// The lowest reported mismatch, ties going to the earlier record, as the
// host scans them.
inline std::optional<MismatchRecord> Lowest(const std::vector<MismatchRecord>& records) {
  std::optional<MismatchRecord> lowest;
  for (const MismatchRecord& record : records) {
    if (record.address == 0 && record.expected == 0 && record.found == 0) continue;
    if (!lowest || record.address < lowest->address) lowest = record;
  }
  return lowest;
}

}  // namespace quillotron
