#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/devices_json.h"
#include "cli/devices_list.h"
#include "cli/report_command.h"
#include "cli/run_command.h"
#include "cli/status_command.h"
#include "common/program_title.h"
#include "device/card_health_reader.h"
#include "device/devices_report.h"
#include "device/discovery.h"
#include "process/whole_write.h"

using namespace quillotron;

namespace {

// What a command prints is all it does: output that cannot be written
// (a full disk, a closed pipe) is told, with a status of its own, not taken
// for a memory fault's 1 or for success.
int Print(const std::string& text) {
  const int error = WriteWhole(stdout, text);
  if (error == 0) return 0;
  std::fprintf(stderr, "quillotron-cli: cannot write to standard output: %s\n", std::strerror(error));
  return kExitIoError;
}

// Each card's health, read once; a source that fails to start says so on
// standard error, once, and the devices are listed without it.
std::optional<CardHealth> ReadCardHealthOnce(const std::string& pciBusId, std::vector<std::string>& notesTold) {
  std::string note;
  const std::unique_ptr<CardHealthReader> reader = OpenCardHealth(pciBusId, HealthSources{}, note);
  if (!note.empty() && std::find(notesTold.begin(), notesTold.end(), note) == notesTold.end()) {
    (void)WriteWhole(stderr, "quillotron-cli: " + note + "\n");
    notesTold.push_back(note);
  }
  if (!reader) return std::nullopt;
  return reader->Read(true);
}

int PrintDevices(const CliRequest& request) {
  const Discovery found = DiscoverDevices(request.allDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly);
  if (!request.devicesJson && !request.devicesList) return Print(BuildDevicesReport(found));
  // An empty list is an answer, not a failure; the reader is told why.
  if (found.suitable.empty()) {
    (void)WriteWhole(stderr, request.allDevices
                                 ? "quillotron-cli: no suitable OpenCL device to list\n"
                                 : "quillotron-cli: no suitable GPU to list; --all-devices also lists devices that "
                                   "are not GPUs\n");
  }
  if (request.devicesList) return Print(DevicesList(found.suitable));
  std::vector<std::string> notesTold;
  return Print(DevicesJson(found.suitable, [&notesTold](const std::string& pciBusId) {
    return ReadCardHealthOnce(pciBusId, notesTold);
  }));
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
      return Print(request.helpText);
    case CliCommand::Version:
      return Print(ProgramTitle() + "\n");
    case CliCommand::Devices:
      return PrintDevices(request);
    case CliCommand::Run:
      return RunCommand(request);
    case CliCommand::Report:
      return ReportCommand(request);
    case CliCommand::Status:
      return StatusCommand(request);
    case CliCommand::UsageError:
      break;
  }
  std::fprintf(stderr, "quillotron-cli: %s\n%s", request.error.c_str(), request.usage.c_str());
  return kExitUsage;
}
