#pragma once

namespace quillotron {

// The first step of a run: reads the kernel program file from the current
// folder and builds and runs it on the chosen device. Returns 85 when the
// file cannot be opened, 87 when it is damaged, otherwise the run's result.
int LoadKernelProgramFile();

}  // namespace quillotron
