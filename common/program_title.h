#pragma once

#include <string>

namespace quillotron {

inline constexpr const char* ProgramVersion = "1.2";

// "Quillotron v1.2": the main window's title and the first line of the
// Devices Log and of every run header.
std::string ProgramTitle();

}  // namespace quillotron
