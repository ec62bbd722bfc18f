#pragma once

// What the user asked for on the command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillotron {

enum class CliCommand { Help, Version, Devices, Run, UsageError };

struct CliRequest {
  CliCommand command = CliCommand::UsageError;
  std::string error;  // for UsageError: what was wrong
  // For Run; the platform and device count from 1, as the lists show them.
  std::optional<int> platform;
  std::optional<int> device;
  bool allDevices = false;
  std::optional<std::uint64_t> memoryLimitMiB;
  // Where the run goes as JSON Lines: a file's path, or "-" for standard
  // output.
  std::optional<std::string> jsonPath;
};

CliRequest ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string HelpText();

// sysexits' status for a command used the wrong way.
inline constexpr int kExitUsage = 64;

}  // namespace quillotron
