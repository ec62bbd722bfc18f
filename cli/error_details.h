#pragma once

// What the driver said about a run's numbered error, for standard error: the
// OpenCL call's result by name and a build log, which the execution log
// leaves out.

#include <string>

#include "run/progress_message.h"

namespace quillotron {

// The error's line again with the detail below it, each line of a build log
// indented; empty for an error without detail.
//   quillotron-cli: Error 5240: Error starting copyBlocks kernel!
//   quillotron-cli: OpenCL status: CL_OUT_OF_RESOURCES
std::string ErrorDetailText(const std::string& errorLine, const ErrorDetail& detail);

}  // namespace quillotron
