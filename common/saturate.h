#pragma once

#include <cstdint>
#include <limits>

namespace quillotron {

// OpenCL reports sizes as 64-bit size_t; the program keeps them in 32-bit
// fields, where anything larger reads as the largest value.
constexpr std::uint32_t SaturateToUint32(std::uint64_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(value);
}

}  // namespace quillotron
