#pragma once

// What the user asked for on the command line.

#include <string>
#include <vector>

namespace quillotron {

enum class CliCommand { Help, Version, Devices, UsageError };

struct CliRequest {
  CliCommand command = CliCommand::UsageError;
  std::string error;  // for UsageError: what was wrong
};

CliRequest ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string HelpText();

// sysexits' status for a command used the wrong way.
inline constexpr int kExitUsage = 64;

}  // namespace quillotron
