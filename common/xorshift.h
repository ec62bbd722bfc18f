#pragma once

#include <cstdint>

namespace quillotron {

// One step of Marsaglia's xorshift32 with the shift triple 13, 17, 5: the
// run's seed sequence and the kernel program file's keystream and checksums
// all advance with it.
constexpr std::uint32_t XorShift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace quillotron
