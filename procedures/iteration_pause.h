#pragma once

// Each iteration of a memory test begins with a short pause, which leaves the
// device and the user interface a moment between the heavy launches.

#include <chrono>

namespace quillotron {

inline constexpr std::chrono::milliseconds kIterationPause{20};

void PauseBeforeIteration();

// Unit tests, which run thousands of iterations against a scripted driver,
// shorten the pause; the program never calls this.
void SetIterationPause(std::chrono::milliseconds pause);

}  // namespace quillotron
