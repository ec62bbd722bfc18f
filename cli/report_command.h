#pragma once

// `quillotron-cli report RUN.jsonl... [--html OUT.html] [--json]`: the page
// of runs' JSON Lines, and each device's summary as a JSON line.

#include "cli/command_line.h"

namespace quillotron {

// Writes the page, then prints the summaries; 0, or kExitUsage, with a line
// on standard error naming the file, when an input cannot be read or the
// page cannot be written, or kExitIoError when standard output cannot be.
int ReportCommand(const CliRequest& request);

}  // namespace quillotron
