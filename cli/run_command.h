#pragma once

#include "cli/command_line.h"

namespace quillotron {

// Runs the memory tests as the desktop's Run button does once the user has
// confirmed, printing the execution log as it grows and, with --json, writing
// the run as JSON Lines; returns the exit status. Each device is tested in a
// supervised child process (supervised_run.h), with --devices every chosen
// device at once; the child itself runs with --no-supervisor.
int RunCommand(const CliRequest& request);

}  // namespace quillotron
