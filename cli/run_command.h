#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "events/outcomes.h"

namespace quillotron {

// How a run went, for the exit status and the "end" event.
struct RunResult {
  std::int32_t outcome;  // OutcomeNone when no run started
  int exitStatus;
  std::string message;   // why, when no numbered error tells it
  // The worker still runs (a forced end): the process must end without
  // releasing anything of OpenCL.
  bool workerLeft = false;
  // A write of the --prometheus file failed (told already).
  bool metricsLost = false;
};

// Runs the memory tests as the desktop's Run button does once the user has
// confirmed, printing the execution log as it grows and, with --json, writing
// the run as JSON Lines; returns the exit status. With --devices, runs them
// on every chosen device at once, each in a child process.
int RunCommand(const CliRequest& request);

// Discovers the platforms and devices suitable for a run; when there are
// none, says so on standard error and returns the result of a run that could
// not start (exit status 4), else a result with exit status 0.
RunResult FindSuitablePlatforms(bool allDevices);

}  // namespace quillotron
