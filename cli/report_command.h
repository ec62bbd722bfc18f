#pragma once

// `quillotron-cli report RUN.jsonl... --html OUT.html`: the page of runs'
// JSON Lines.

#include "cli/command_line.h"

namespace quillotron {

// Writes the page; 0, or kExitUsage, with a line on standard error naming
// the file, when an input cannot be read or the page cannot be written.
int ReportCommand(const CliRequest& request);

}  // namespace quillotron
