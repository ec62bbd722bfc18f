#pragma once

namespace quillotron {

// The first step of a run: reads the kernel program file and builds and runs
// it on the chosen device. The file is looked for in the current folder, so
// that a build folder or a user's own file comes first, then in the folder it
// is installed in. Returns 85 when neither holds a file that can be opened,
// 87 when the file found is damaged, otherwise the run's result.
int LoadKernelProgramFile();

}  // namespace quillotron
