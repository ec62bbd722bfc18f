#include "cli/child_arguments.h"

#include "process/child_process.h"

namespace quillotron {

std::vector<std::string> ChildArguments(const CliRequest& request, const DeviceChoice& device) {
  std::vector<std::string> arguments = {"quillotron-cli",  "run",
                                        "--platform",      std::to_string(device.platform),
                                        "--device",        std::to_string(device.device),
                                        "--no-supervisor", "--no-summary"};
  if (request.allDevices) arguments.push_back("--all-devices");
  // A share goes as a share: the child's device is the one it is a share of.
  if (request.memoryLimit) arguments.insert(arguments.end(), {"--memory-limit", MemoryLimitText(*request.memoryLimit)});
  if (request.plan) arguments.insert(arguments.end(), {"--plan", std::string(PlanOf(*request.plan).name)});
  if (request.loops) arguments.insert(arguments.end(), {"--loops", std::to_string(*request.loops)});
  if (request.duration) arguments.insert(arguments.end(), {"--duration", DurationText(*request.duration)});
  if (request.seed) arguments.insert(arguments.end(), {"--seed", std::to_string(*request.seed)});
  if (request.keepGoing) arguments.push_back("--keep-going");
  if (request.hangTimeout)
    arguments.insert(arguments.end(), {"--hang-timeout", std::to_string(request.hangTimeout->count())});
  if (request.idleGap) arguments.insert(arguments.end(), {"--idle-gap", std::to_string(request.idleGap->count())});
  if (request.kernelFile) arguments.insert(arguments.end(), {"--kernel-file", *request.kernelFile});
  if (request.sysfs) arguments.insert(arguments.end(), {"--sysfs", *request.sysfs});
  if (request.maxCorrected)
    arguments.insert(arguments.end(), {"--max-corrected", std::to_string(*request.maxCorrected)});
  arguments.insert(arguments.end(), {"--json", "/dev/fd/" + std::to_string(kChildJsonFd)});
  return arguments;
}

}  // namespace quillotron
