#include "cli/command_line.h"

#include <charconv>
#include <limits>

namespace quillotron {

namespace {

// A whole number from 1 to `max`, digits only.
std::optional<std::uint64_t> PositiveNumber(const std::string& text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value == 0 || value > max) return std::nullopt;
  return value;
}

CliRequest Request(CliCommand command) {
  CliRequest request;
  request.command = command;
  return request;
}

CliRequest Usage(std::string error) {
  CliRequest request = Request(CliCommand::UsageError);
  request.error = std::move(error);
  return request;
}

CliRequest ParseRun(const std::vector<std::string>& args) {
  CliRequest request = Request(CliCommand::Run);
  for (size_t i = 1; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> value;
    if (size_t equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--all-devices" && !value) {
      request.allDevices = true;
      continue;
    }
    if (option != "--platform" && option != "--device" && option != "--memory-limit" && option != "--json")
      return Usage(option.starts_with("-") ? "unknown option '" + option + "'" : "unexpected argument '" + option + "'");
    if (!value) {
      if (i + 1 == args.size()) return Usage("option '" + option + "' needs a value");
      value = args[++i];
    }
    if (option == "--json") {
      // A forgotten path would otherwise make the next option a file's name.
      if (value->empty() || (value->starts_with("-") && *value != "-"))
        return Usage("--json takes a file's path or '-', not '" + *value + "'");
      request.jsonPath = *value;
    } else if (option == "--memory-limit") {
      auto mib = PositiveNumber(*value, std::numeric_limits<std::uint64_t>::max() >> 20);
      if (!mib) return Usage("--memory-limit takes a positive whole number of MiB, not '" + *value + "'");
      request.memoryLimitMiB = *mib;
    } else {
      auto number = PositiveNumber(*value, std::numeric_limits<int>::max());
      if (!number) return Usage(option + " takes a number counted from 1, not '" + *value + "'");
      (option == "--platform" ? request.platform : request.device) = static_cast<int>(*number);
    }
  }
  return request;
}

}  // namespace

CliRequest ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("no command given");
  const std::string& first = args.front();
  if (first == "run") return ParseRun(args);
  CliCommand command = CliCommand::UsageError;
  if (first == "-h" || first == "--help" || first == "help") {
    command = CliCommand::Help;
  } else if (first == "-V" || first == "--version") {
    command = CliCommand::Version;
  } else if (first == "devices") {
    command = CliCommand::Devices;
  } else if (!first.empty() && first.front() == '-') {
    return Usage("unknown option '" + first + "'");
  } else {
    return Usage("unknown command '" + first + "'");
  }
  if (args.size() > 1) return Usage("unexpected argument '" + args[1] + "'");
  return Request(command);
}

std::string UsageText() {
  return "Usage: quillotron-cli [--help] [--version] devices\n"
         "       quillotron-cli run [--platform N] [--device M] [--all-devices] [--memory-limit MIB]\n"
         "                          [--json PATH]\n";
}

std::string HelpText() {
  return "Usage: quillotron-cli COMMAND [OPTIONS]\n"
         "Tests the memory of graphics cards through OpenCL.\n"
         "\n"
         "Commands:\n"
         "  devices               print the Devices Log: every OpenCL platform and device\n"
         "                        with its properties, then the devices suitable for a test\n"
         "  run                   run the memory tests on one device and print the\n"
         "                        execution log as the run goes\n"
         "\n"
         "Options of run:\n"
         "  --platform N          the N-th suitable platform (default: the first)\n"
         "  --device M            the M-th suitable device of that platform\n"
         "                        (default: the platform's default device)\n"
         "  --all-devices         offer devices of any type, such as a processor's\n"
         "                        OpenCL device, not only GPUs\n"
         "  --memory-limit MIB    claim as if the device had at most MIB MiB of memory\n"
         "  --json PATH           also write the run as JSON Lines to PATH, one event\n"
         "                        per line (see docs/json-lines.md); with '-', write\n"
         "                        them to standard output and the log to standard error\n"
         "\n"
         "Options:\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "\n"
         "Ctrl+C stops a run at the start of the next test pass; a second Ctrl+C\n"
         "ends the program at once.\n"
         "\n"
         "Exit status of run: 0 all tests OK, 1 a memory fault was found, 2 the run\n"
         "could not be completed, 3 stopped by the user, 4 no suitable device or no\n"
         "such platform or device, 64 a usage error or a --json file that cannot be\n"
         "opened for writing.\n";
}

}  // namespace quillotron
