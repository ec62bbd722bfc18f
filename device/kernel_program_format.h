#pragma once

// The kernel program file: two 32-bit checksums, then the kernel source
// scrambled with an xorshift keystream. The program and the tool that packs
// the kernels share these definitions, so the two always agree.
//
//   offset 0: additive checksum of the plain body (little-endian)
//   offset 4: xor checksum of the plain body (little-endian)
//   offset 8: the body, scrambled: the source text and one terminating byte

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/xorshift.h"

namespace quillotron {

inline constexpr const char* kKernelProgramFileName = "brcdiff.ogr";
inline constexpr std::size_t kKernelProgramHeaderSize = 8;

inline constexpr std::uint32_t kKeystreamSeed = 0x51C0FFEEu;
inline constexpr std::uint32_t kAdditiveChecksumStart = 0x0DDBA11Du;
inline constexpr std::uint32_t kXorChecksumStart = 0x7E57AB1Eu;

struct KernelProgramChecksums {
  std::uint32_t additive = kAdditiveChecksumStart;
  std::uint32_t xorSum = kXorChecksumStart;

  bool operator==(const KernelProgramChecksums&) const = default;
};

// Unscrambles the body in place; returns the checksums of the plain bytes.
KernelProgramChecksums UnscrambleBody(std::span<unsigned char> body);

// Scrambles a plain body in place; returns the checksums of the plain bytes.
KernelProgramChecksums ScrambleBody(std::span<unsigned char> body);

// The whole file for this source text: header, then the scrambled source and
// a terminating zero byte.
std::vector<unsigned char> PackKernelProgram(std::string_view source);

}  // namespace quillotron
