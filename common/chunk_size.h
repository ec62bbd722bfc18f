#pragma once

#include <CL/cl.h>

#include <cstdint>

namespace quillotron {

// The buffer's size in bytes, saturated to 32 bits; 0 when the driver cannot
// tell it (a null slot included).
std::uint32_t ChunkSize(cl_mem buffer);

}  // namespace quillotron
