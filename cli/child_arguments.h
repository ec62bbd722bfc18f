#pragma once

// The command line of the child that tests one device of a run: the run
// on that device alone, with every other option the user gave, and its JSON
// Lines on the descriptor the parent reads.

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace quillotron {

std::vector<std::string> ChildArguments(const CliRequest& request, const DeviceChoice& device);

}  // namespace quillotron
