#pragma once

// Every run of the command line tests its devices in child processes (this
// program, run on one device alone with --no-supervisor), so that a driver
// that crashes, or blocks in any call, cannot take the run down with it: the
// parent watches over the children (child_supervisor.h) and gives a child
// that ended without its `end` the one it gets, as incomplete or hung.
//
// On one device, the parent passes the child's log, standard error and JSON
// Lines on as they are, so that the run reads as if it ran here. With
// --devices, every chosen device runs at the same time: the parent writes
// each child's log lines whole and prefixed with its device, merges their
// JSON Lines with the device added, and ends with a summary table and the
// most serious of the children's exit statuses.

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run_result.h"
#include "cli/run_output.h"
#include "device/discovery.h"

namespace quillotron {

// The devices a run tests, as it was asked; `refusal` says why none when
// there are none (no suitable device, or one named that is not there).
struct ChosenDevices {
  std::vector<DeviceChoice> devices;
  RunResult refusal{};
  // With --devices: the lines that say which devices 'all' skipped or left
  // out, to log once the log is open.
  std::string notes;
  // What the devices were chosen from: a choice numbers a suitable platform
  // and one of its devices.
  Discovery discovery;
};

// Discovers the platforms and chooses the devices: the one that --platform
// and --device name or the preferred one, or those of --devices.
ChosenDevices ChooseDevices(const CliRequest& request);

// Tests the chosen devices, each in a child process.
RunResult RunSupervised(const CliRequest& request, const RunOutput& output, const ChosenDevices& chosen);

}  // namespace quillotron
