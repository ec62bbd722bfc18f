#pragma once

// Reads the kernel program file and gives back its source, or says why not.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillotron {

enum class KernelProgramStatus {
  Ok,
  CannotOpen,  // missing, unreadable, or not a regular file
  Damaged,     // a checksum differs: cut, changed, foreign, or no source in it
};

struct KernelProgram {
  KernelProgramStatus status = KernelProgramStatus::CannotOpen;
  // The unscrambled body: the source text and its terminating byte.
  std::vector<unsigned char> body;
  // Where FindKernelProgram read the file; empty when it opened none.
  std::filesystem::path folder;
  // The SHA-256 of the file's bytes (common/sha256.h), by which the run tells
  // the program's own file from another; empty when none was read whole.
  std::string sha256;
};

// Files larger than this are not a kernel program of ours; they are refused
// before they are read whole, so a huge file cannot exhaust the memory.
inline constexpr std::size_t kMaxKernelProgramFileSize = 16u << 20;

KernelProgram ReadKernelProgram(const char* path);

// The same for the file's bytes already in memory.
KernelProgram DecodeKernelProgram(std::vector<unsigned char> file);

// Reads the kernel program file from the first of `folders` where one can be
// opened. A damaged file ends the search there: a file the user put first
// must not be passed over in silence for another one.
KernelProgram FindKernelProgram(const std::vector<std::filesystem::path>& folders);

}  // namespace quillotron
