#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/devices_json.h"
#include "cli/report_command.h"
#include "cli/run_command.h"
#include "common/program_title.h"
#include "device/devices_report.h"
#include "device/discovery.h"

using namespace quillotron;

namespace {

int PrintDevices(const CliRequest& request) {
  allPlatforms = DiscoverPlatforms(false);
  suitablePlatforms = DiscoverPlatforms(true, request.allDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly);
  std::string report = request.devicesJson ? DevicesJson(suitablePlatforms) : BuildDevicesReport();
  std::fwrite(report.data(), 1, report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the log or the JSON Lines that goes away (the end of a pipe
  // into tee, a dropped ssh session) makes their writes fail, which the run
  // outlives, rather than end the program and the test of every device
  // with it. Its children inherit this across exec.
  std::signal(SIGPIPE, SIG_IGN);
  CliRequest request = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (request.command) {
    case CliCommand::Help:
      std::fputs(request.helpText.c_str(), stdout);
      return 0;
    case CliCommand::Version:
      std::printf("%s\n", ProgramTitle().c_str());
      return 0;
    case CliCommand::Devices:
      return PrintDevices(request);
    case CliCommand::Run:
      return RunCommand(request);
    case CliCommand::Report:
      return ReportCommand(request);
    case CliCommand::UsageError:
      break;
  }
  std::fprintf(stderr, "quillotron-cli: %s\n%s", request.error.c_str(), request.usage.c_str());
  return kExitUsage;
}
