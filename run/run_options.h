#pragma once

// How a run goes through its plan: which plan, how many times, for how long,
// from which seed, and whether a failing pass ends it. A front end sets the options
// before the run starts; the worker only reads them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "run/plan_choice.h"

namespace quillotron {

struct RunOptions {
  PlanChoice plan = PlanChoice::Standard;
  // How many times the whole plan runs; 0 runs it until the user stops the
  // run or the duration ends it.
  std::uint32_t loops = 1;
  // From the start of the first loop: the run ends at the start of the first
  // pass after this much time, with the outcome of what ran. Zero: no limit.
  std::chrono::milliseconds duration{0};
  // The first loop's seed; without it the run clock gives it.
  std::optional<std::uint32_t> seed;
  // A failing pass is reported and the plan goes on; the run still fails.
  bool keepGoing = false;
  // The least time a wait on the device may last before the device counts as
  // hung (the work waited for adds to it, see HangLimit); zero waits forever.
  std::chrono::seconds hangTimeout{60};
  // The kernel program file to use whatever its digest (--kernel-file, for
  // kernel development); empty: the file the search finds, trusted only when
  // it is the program's own.
  std::filesystem::path kernelFile;
};

// Set on the user-interface thread before the worker starts.
void SetRunOptions(const RunOptions& options);
const RunOptions& CurrentRunOptions();

}  // namespace quillotron
