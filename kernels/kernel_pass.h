#pragma once

// A pass of a fill/check kernel pair as a test procedure launches it, and
// the lowest mismatch of a check as the host finds it.

#include <CL/cl.h>

#include <algorithm>
#include <cstddef>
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
