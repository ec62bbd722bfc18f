#pragma once

// What the host has available for a device whose memory is the host's (an
// integrated GPU, an APU): the kernel's estimate of the memory it can give
// without swapping, MemAvailable in /proc/meminfo.

#include <cstdint>
#include <optional>

namespace quillotron {

// MemAvailable from `path` in bytes; none when the file cannot be read or
// has no such line (kernels before 3.14).
std::optional<std::uint64_t> HostAvailableMemory(const char* path = "/proc/meminfo");

}  // namespace quillotron
