#pragma once

// `run --devices`: every chosen device tested at the same time, each in a
// child process of its own (this program, run on that device alone), so
// that a driver that crashes or hangs on one card cannot take the others
// down. The parent writes the children's log lines, each whole and prefixed
// with its device, merges their JSON Lines with the device added, watches
// over the children (child_supervisor.h), and ends with a summary table and
// the most serious of the children's exit statuses.

#include "cli/command_line.h"
#include "cli/run_command.h"
#include "cli/run_output.h"

namespace quillotron {

RunResult RunOnManyDevices(const CliRequest& request, const RunOutput& output);

}  // namespace quillotron
