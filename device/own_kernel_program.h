#pragma once

// The kernel program file this build packed, known by its SHA-256: the one
// file a run trusts without being told to use another.

#include <string_view>

namespace quillotron {

// 64 lower-case hexadecimal digits, as sha256sum prints them.
std::string_view OwnKernelProgramSha256();

}  // namespace quillotron
