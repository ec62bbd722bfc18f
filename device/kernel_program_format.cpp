/*
 * Converts kernel source to and from its scrambled file form. Both directions step the same
 * keystream from the same seed, one step per byte, and XOR its low byte into the body, so one
 * undoes the other. Both compute their checksums over the plain bytes, which makes the results
 * comparable.
 */
#include "device/kernel_program_format.h"

namespace quillotron {

namespace {

// Bytes enter the checksums as signed chars widened to 32 bits, so 0x80 to
// 0xFF count as 0xFFFFFF80 to 0xFFFFFFFF.
void AddToChecksums(KernelProgramChecksums& sums, unsigned char plain) {
  auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(plain)));
  sums.additive = XorShift32(sums.additive + widened);
  sums.xorSum = XorShift32(sums.xorSum ^ widened);
}

}  // namespace

KernelProgramChecksums UnscrambleBody(std::span<unsigned char> body) {
  KernelProgramChecksums sums;
  std::uint32_t key = kKeystreamSeed;
  for (unsigned char& byte : body) {
    key = XorShift32(key);
    byte = static_cast<unsigned char>(byte ^ (key & 0xFFu));
    // After the XOR, because the checksums cover the plain byte; ScrambleBody has to add it
    // before.
    AddToChecksums(sums, byte);
  }
  return sums;
}

KernelProgramChecksums ScrambleBody(std::span<unsigned char> body) {
  KernelProgramChecksums sums;
  std::uint32_t key = kKeystreamSeed;
  for (unsigned char& byte : body) {
    key = XorShift32(key);
    AddToChecksums(sums, byte);
    byte = static_cast<unsigned char>(byte ^ (key & 0xFFu));
  }
  return sums;
}

std::vector<unsigned char> PackKernelProgram(std::string_view source) {
  std::vector<unsigned char> body(source.begin(), source.end());
  // The terminating byte is scrambled and counted in the checksums like the text.
  body.push_back(0);
  KernelProgramChecksums sums = ScrambleBody(body);
  std::vector<unsigned char> file;
  for (std::uint32_t word : {sums.additive, sums.xorSum}) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<unsigned char>(word >> shift));
  }
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace quillotron
