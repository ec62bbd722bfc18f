#pragma once

namespace quillotron {

// The first step of a run: reads the kernel program file and builds and runs
// it on the chosen device. A file the run options name is read from there,
// whatever its digest. Otherwise the file is looked for in the current
// folder, so that a build folder comes first, then in the folder it is
// installed in, and the one found is used only when it is the program's own.
// Returns 85 when no file can be opened, 87 when the file is damaged, 86 when
// the file found is another than the program's own, otherwise the run's
// result.
int LoadKernelProgramFile();

}  // namespace quillotron
