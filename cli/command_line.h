#pragma once

// What the user asked for on the command line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_values.h"
#include "runner/test_plans.h"

namespace quillotron {

enum class CliCommand { Help, Version, Devices, Run, Report, Status, UsageError };

struct CliRequest {
  CliCommand command = CliCommand::UsageError;
  // For UsageError: what was wrong, and the usage of the command it was
  // given to with where to read more.
  std::string error;
  std::string usage;
  // For Help: the help of the command it was asked for.
  std::string helpText;
  // For Devices: the devices a run may be given as JSON Lines, or one line
  // each (`devicesList`), instead of the Devices Log; with `allDevices`, of
  // any type.
  bool devicesJson = false;
  bool devicesList = false;
  // For Run; the platform and device count from 1, as the lists show them.
  std::optional<int> platform;
  std::optional<int> device;
  bool allDevices = false;
  std::optional<MemoryLimit> memoryLimit;
  // Where the run goes as JSON Lines: a file's path, or "-" for standard
  // output.
  std::optional<std::string> jsonPath;
  // Where the run's metrics go, for node_exporter's textfile collector.
  std::optional<std::string> prometheusPath;
  std::optional<PlanChoice> plan;  // the standard plan when none is given
  std::optional<std::uint32_t> loops;  // 0: until stopped
  std::optional<std::chrono::seconds> duration;
  std::optional<std::uint32_t> seed;
  bool keepGoing = false;
  // The least time a wait for the device may last; 0: no limit.
  std::optional<std::chrono::seconds> hangTimeout;
  // How long the idle-gap test leaves the device idle before each burst.
  std::optional<std::chrono::seconds> idleGap;
  // --devices: every suitable device at once (`everyDevice`), or the ones
  // listed; neither for a run on one device.
  bool everyDevice = false;
  std::vector<DeviceChoice> devices;
  // Test the one device in this process rather than in a supervised child.
  bool noSupervisor = false;
  // End the log without the summary: the parent of a child prints it.
  bool noSummary = false;
  // The kernel program file to use whatever its digest, for kernel
  // development; without it, the search finds the program's own.
  std::optional<std::string> kernelFile;
  // Where sysfs is, for the card's health on amdgpu (--sysfs); /sys when
  // not given.
  std::optional<std::string> sysfs;
  // More corrected memory errors than this during the run fail it.
  std::optional<std::uint64_t> maxCorrected;

  // For Report: the runs' JSON Lines files and folders, the page's path
  // (empty for none), and whether each device's summary goes to standard
  // output as a JSON line.
  std::vector<std::string> reportInputs;
  std::string reportHtmlPath;
  bool reportJson = false;

  // For Status: the last result's file, or a folder of them, and how old
  // it may be; the card's health read from `sysfs` as a run's is.
  std::string statusResult;
  std::chrono::seconds statusMaxAge = std::chrono::hours(7 * 24);

  bool ManyDevices() const { return everyDevice || !devices.empty(); }
};

CliRequest ParseCommandLine(const std::vector<std::string>& args);

// sysexits' status for a command used the wrong way.
inline constexpr int kExitUsage = 64;

// sysexits' status for output that could not be written (EX_IOERR).
inline constexpr int kExitIoError = 74;

}  // namespace quillotron
