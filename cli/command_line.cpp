#include "cli/command_line.h"

namespace quillotron {

CliRequest ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return {CliCommand::UsageError, "no command given"};
  const std::string& first = args.front();
  CliCommand command = CliCommand::UsageError;
  if (first == "-h" || first == "--help" || first == "help") {
    command = CliCommand::Help;
  } else if (first == "-V" || first == "--version") {
    command = CliCommand::Version;
  } else if (first == "devices") {
    command = CliCommand::Devices;
  } else if (!first.empty() && first.front() == '-') {
    return {CliCommand::UsageError, "unknown option '" + first + "'"};
  } else {
    return {CliCommand::UsageError, "unknown command '" + first + "'"};
  }
  if (args.size() > 1) return {CliCommand::UsageError, "unexpected argument '" + args[1] + "'"};
  return {command, {}};
}

std::string UsageText() { return "Usage: quillotron-cli [--help] [--version] devices\n"; }

std::string HelpText() {
  return "Usage: quillotron-cli COMMAND\n"
         "Tests the memory of graphics cards through OpenCL.\n"
         "\n"
         "Commands:\n"
         "  devices        print the Devices Log: every OpenCL platform and device\n"
         "                 with its properties, then the devices suitable for a test\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n";
}

}  // namespace quillotron
