#pragma once

// How a run goes through its plan: which plan, how many times, for how long,
// from which seed, and whether a failing pass ends it. A front end chooses
// them when it makes the run; the worker only reads them.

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
  // The folder of the program's own executable, where the search looks
  // after the current folder and before the installed one, so that a build
  // or an unpacked copy finds its file from wherever it is started; empty:
  // not looked in.
  std::filesystem::path programFolder;
  // Claims as if the device had at most this much global memory (and could
  // allocate no more than that at once); 0 for no limit.
  std::uint64_t memoryLimit = 0;
  // Each iteration of a memory test begins with this pause, which leaves the
  // device and the user interface a moment between the heavy launches. Unit
  // tests, which run thousands of iterations against a scripted driver,
  // shorten it; the program never does.
  std::chrono::milliseconds iterationPause{20};
  // How long the device lies idle before each burst of the idle-gap test
  // (--idle-gap): long enough for a card's memory clock to drop to its idle
  // step, so that the burst meets the clock coming back. Tests shorten it.
  std::chrono::milliseconds idleGap{15000};
  // Where the card's health is read from sysfs (--sysfs): /sys, or the
  // host's as a container mounts it.
  std::filesystem::path sysfs = "/sys";
  // More corrected memory errors than this during the run fail it
  // (--max-corrected); without it they are only counted.
  std::optional<std::uint64_t> maxCorrected;
};

}  // namespace quillotron
