#pragma once

#include "cli/command_line.h"

namespace quillotron {

// Exit statuses of `quillotron-cli run`.
enum RunExit : int {
  kRunOk = 0,
  kRunFoundFault = 1,
  kRunIncomplete = 2,
  kRunStopped = 3,
  kRunNoDevice = 4,
};

// Runs the memory tests as the desktop's Run button does once the user has
// confirmed, printing the execution log as it grows and, with --json, writing
// the run as JSON Lines; returns the exit status.
int RunCommand(const CliRequest& request);

}  // namespace quillotron
