#pragma once

#include <QString>

#include <cstdint>

#include "run/plan_choice.h"
#include "run/run_options.h"

namespace quillotron {

// What the user chose for the runs to come, as the command line's options
// take it, kept between sessions.
struct RunSettings {
  // As --memory-limit takes it ("1024", "4G", "90%"); empty for no limit.
  QString memoryLimit = {};
  PlanChoice plan = PlanChoice::Standard;
  // How many times the plan runs when it is not repeated until stopped.
  std::uint32_t loops = 1;
  // As --duration takes it ("8h", "2h30m"); empty for no limit.
  QString duration = {};
  bool keepGoing = false;
  // The lists offer processor devices beside the GPUs.
  bool processorDevices = false;
  bool operator==(const RunSettings&) const = default;
};

// The largest number of loops the window offers, as --loops takes it.
inline constexpr std::uint32_t kMostLoops = 1000000;

// The settings of the last session. A stored value that is not one the
// window could have saved (the file is anyone's to edit) is left at its
// default.
RunSettings LoadRunSettings();
void SaveRunSettings(const RunSettings& settings);

// Empty, or what is wrong with the memory limit or the duration, naming the
// text: "Memory limit \"0\" is less than 32 MiB".
QString RunSettingsProblem(const RunSettings& settings);

// The options of a run on a device of `globalMemSize` bytes. A plan repeated
// until stopped, or run once for a duration, loops until the user stops it
// or the duration ends it; more loops and a duration end at whichever comes
// first.
// Settings with a problem run without the value that has it.
RunOptions OptionsOf(const RunSettings& settings, bool repeatUntilStopped, std::uint64_t globalMemSize);

// The memory limit in bytes on that device; 0 for none.
std::uint64_t MemoryLimitOf(const RunSettings& settings, std::uint64_t globalMemSize);

}  // namespace quillotron
