#pragma once

// `quillotron-cli status RESULT [--max-age TIME] [--sysfs DIR]`: Node
// Problem Detector's custom plugin. Reads the last result and what its
// cards say now, prints one line and exits 0, 1 or 2 (status_message.h),
// within NPD's timeout: no OpenCL, and a bounded read of the result.

#include "cli/command_line.h"

namespace quillotron {

// The newest result: RESULT itself, or the *.jsonl file of the folder
// RESULT that was modified last (of two as new, the later name).
int StatusCommand(const CliRequest& request);

}  // namespace quillotron
