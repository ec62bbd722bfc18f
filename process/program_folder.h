#pragma once

// The folder that holds the running program's executable, as the kernel
// reads it: where a build or an unpacked copy keeps the files that came with
// the program, whatever folder it was started from.

#include <filesystem>

namespace quillotron {

// Empty when the kernel cannot tell it (no /proc, or the executable was
// removed meanwhile).
std::filesystem::path ProgramFolder();

}  // namespace quillotron
