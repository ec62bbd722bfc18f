#pragma once

// The host's twin of the sequential random data that RandomFill writes and
// RandomFillCheck expects (kernels/random_data.cl): the transfer test makes
// the same words on the host, sends them, and checks what the device filled.
// The kernel test (kernels/random_data_words_test.cpp) holds both to the same
// words.

#include <cstdint>

namespace quillotron {

constexpr std::uint32_t RandomDataMix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The key of the data of `seed`.
constexpr std::uint32_t RandomDataKey(std::uint32_t seed) { return RandomDataMix(seed ^ 0xA511E9B3u); }

// The words of odd iterations are the complement of those of even ones.
constexpr std::uint32_t RandomDataFlip(std::uint32_t iteration) { return (iteration & 1u) != 0 ? 0xFFFFFFFFu : 0u; }

// Word `word` of a chunk: a Weyl sequence through a one-multiply scrambler.
constexpr std::uint32_t RandomDataWord(std::uint32_t key, std::uint32_t flip, std::uint32_t word) {
  std::uint32_t x = word * 0x9E3779B9u + key;
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  return x ^ flip;
}

}  // namespace quillotron
