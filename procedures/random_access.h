#pragma once

#include <cstdint>
#include <vector>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// Random accesses per iteration over all chunks together.
inline constexpr double kRandomAccesses = 2100152.0;

// Each chunk's share of the random accesses, in proportion to its length.
// The total is taken in 64 bits: a card of 16 GiB or more holds 2^32 words.
std::vector<std::uint32_t> AccessCounts(const std::vector<std::uint32_t>& wordCounts);

// The share of one chunk of `chunkWords` words when all chunks together hold
// `totalWords`, as AccessCounts gives it.
std::uint32_t AccessCount(std::uint32_t chunkWords, std::uint64_t totalWords);

// Loop iterations, nested loops counted, that suffice for the busiest
// work-item of a random access launch of `workItems` work-items making
// `accessCount` accesses on a chunk of `words` words: the kernel takes about
// four per access, this counts five. A driver that ends long loops early
// must let a work-item make this many (the kernel reach check).
std::uint64_t AccessLoopSteps(std::uint32_t accessCount, std::uint32_t words, std::uint32_t workItems);

// How the random access kernel is launched.
struct AccessShape {
  std::uint32_t globalSize;
  std::uint32_t localSize;
};

// On a CPU device 64 work-items in pairs: a short launch that spreads over
// every thread. Random accesses are bound by latency, so any other device
// gets thousands of work-items, each with a batch of reads in flight: groups
// of 64 (a wavefront, or two warps; fewer where the kernel allows fewer),
// four per compute unit and at least 1024 work-items, at most one group per
// result record. `kernelGroupLimit` is the kernel's work-group size.
AccessShape RandomAccessShape(bool cpu, std::uint32_t computeUnits, std::uint32_t kernelGroupLimit);

// Per iteration: fills every chunk with random data, lets the random access
// kernel read and rewrite places spread over all chunks and check what it
// reads, then verifies every chunk. A mismatch seen by the random accesses
// ends the test at once. Returns 0, -1 after a reported mismatch, 5401 when a
// stop was requested, or the code of a failed OpenCL step.
int RunRandomAccessTest(RunContext& run, std::uint32_t seed, TestResources resources, HostResults& hostResults);

// The random access test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kRandomAccessTest;

}  // namespace quillotron
