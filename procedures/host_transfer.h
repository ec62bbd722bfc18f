#pragma once

#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// Sends sequential random data of `seed` across the bus both ways, chunk by
// chunk, in slices of kTransferSliceBytes through one staging buffer: the
// device fills the chunk (RandomFill) and the host checks each slice it
// reads back; then the host writes the complement's slices into the chunk
// and the device checks them (RandomFillCheck). Each failing byte is
// re-read from the device at once: for one read wrong on its way to the
// host, a right byte there says it was changed in transit ("readError"), a
// wrong one that the chunk holds it ("stored"); for one written to the
// device, a wrong byte says it landed or stayed wrong in the chunk
// ("stored"), a right one that the check read it wrong on the device
// ("readError"). Returns 0, -1 after a reported mismatch, 6001 when a stop
// was requested, or the code of a failed OpenCL step.
int RunTransferTest(RunContext& run, std::uint32_t seed, TestResources resources, HostResults& hostResults);

// The transfer test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kTransferTest;

// A pass's bytes: in each iteration every chunk is filled and checked by a
// kernel and crosses the bus once each way.
std::uint64_t TransferBytes(const PassTraffic& pass);

}  // namespace quillotron
