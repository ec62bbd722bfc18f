#pragma once

// What kind of memory the device tests, as far as the run's claim and its
// messages care: memory with error correction (ECC) corrects single-bit
// errors before a test sees them and, on an uncorrectable one, the driver
// typically stops the context; memory shared with the host is the host's
// RAM, which the host needs too.

#include <CL/cl.h>

#include <cstdint>
#include <optional>

namespace quillotron {

struct MemoryKind {
  bool errorCorrection = false;
  bool hostUnified = false;
};

// A query that fails counts as no: the run then claims and reports as for
// a discrete card without ECC, as it always did.
MemoryKind ReadMemoryKind(cl_device_id device);

// The device's free memory where its driver tells it (AMD's
// CL_DEVICE_GLOBAL_FREE_MEMORY_AMD); none elsewhere.
std::optional<std::uint64_t> ReadDriverFreeMemory(cl_device_id device);

}  // namespace quillotron
