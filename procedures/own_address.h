#pragma once

#include <cstdint>
#include <vector>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// Where each chunk begins in all the tested memory: the bytes of the chunks
// claimed before it.
std::vector<std::uint64_t> ChunkBases(const TestResources& resources);

// Writes into every 64-bit word of every chunk its own offset in all the
// tested memory, then its complement, and verifies each, so that two places
// of memory that are one show, within a chunk or across chunks. Returns 0,
// -1 after a reported mismatch, 5601 when a stop was requested, or the code
// of a failed OpenCL step.
int RunOwnAddressTest(RunContext& run, TestResources resources, HostResults& hostResults);

// The own address test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kOwnAddressTest;

}  // namespace quillotron
