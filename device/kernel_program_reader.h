#pragma once

// Reads the kernel program file and gives back its source, or says why not.

#include <cstdint>
#include <vector>

namespace quillotron {

enum class KernelProgramStatus {
  Ok,
  CannotOpen,
  Damaged,  // a checksum differs: cut, changed, foreign or empty
};

struct KernelProgram {
  KernelProgramStatus status = KernelProgramStatus::CannotOpen;
  // The unscrambled body: the source text and its terminating byte.
  std::vector<unsigned char> body;
};

KernelProgram ReadKernelProgram(const char* path);

}  // namespace quillotron
