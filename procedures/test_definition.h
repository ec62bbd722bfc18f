#pragma once

// A memory test as one definition, beside its host procedure: its kernels,
// each with the codes of its creation's errors and its launch before the
// memory is claimed, the bytes one of its passes moves, and whether its
// checks re-read the lowest failing byte. The plans list definitions
// (runner/test_plans.cpp); the device layer creates and warms up the kernels
// of every definition (test_definitions.h).

#include <CL/cl.h>

#include <cstdint>
#include <span>
#include <vector>

#include "common/test_resources.h"
#include "procedures/kernel_launch.h"

namespace quillotron {

// Every pass runs two iterations.
inline constexpr std::uint64_t kPassIterations = 2;

// One kernel of a test. Its creation's errors are "Failed to create <name>
// kernel!" (createCode) and "Error: Could not get work group size!"
// (workGroupCode).
struct TestKernel {
  KernelIndex kernel;
  int createCode;
  int workGroupCode;
  // Its arguments for a launch of `workItems` work-items on `chunk` of
  // `words` words before the claim, as a pass of the plan gives them; the
  // results buffer follows them.
  std::vector<KernelArgument> (*warmUpArguments)(cl_mem chunk, std::uint32_t words, std::uint32_t workItems);
};

// What decides the bytes a pass moves.
struct PassTraffic {
  // The claimed chunks' total.
  std::uint64_t totalBytes;
  const std::vector<std::uint64_t>& chunkBytes;
  // A block copy pass's share of each chunk that its copy kernel reads and
  // writes once more (see CopiedShare); 0 for every other test.
  double copiedShare;
};

struct TestDefinition {
  std::span<const TestKernel> kernels;
  // The bytes a pass reads plus writes through its kernel launches.
  std::uint64_t (*passBytes)(const PassTraffic& pass);
  // Whether a check re-reads the lowest failing byte it found: only a check
  // that does not write its chunk may.
  bool rereads;
};

// A fill writes every chunk once and a check reads it once, in each
// iteration: the traffic of a fill-and-check test.
std::uint64_t FillAndCheckBytes(const PassTraffic& pass);

}  // namespace quillotron
