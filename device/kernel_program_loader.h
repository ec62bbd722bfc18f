#pragma once

#include <string>
#include <vector>

#include "run/run_context.h"

namespace quillotron {

// The first step of a run: reads the kernel program file into `body` (its
// text and one terminating byte) and names it in the log and the events. A file the run options name is read from
// there, whatever its digest. Otherwise the file is looked for in the current folder, so that a build folder comes
// first, then in the program's own folder (RunOptions::programFolder), then in the folder it is installed in, and the
// one found is used only when it is the program's own. Returns 85 when no file can be opened, 87 when the file is
// damaged, 86 when the file found is another than the program's own, otherwise 0.
int LoadKernelProgramFile(RunContext& run, std::vector<unsigned char>& body);

// Whether a run with these options will find a kernel program file to open,
// asked before the device discovery, which can take seconds, so that a run
// without one ends at once: code 0, or 85 with the message the run would
// report. Only the first step of the run reads and trusts the file.
struct KernelProgramCheck {
  int code = 0;
  std::string message;
};
KernelProgramCheck CheckKernelProgramFile(const RunOptions& options);

}  // namespace quillotron
