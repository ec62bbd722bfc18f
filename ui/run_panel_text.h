#pragma once

// The live panel's figures of a run under way and the lines that tell them,
// apart from the widget that shows them, so that a scripted run can check
// them line by line.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

#include "events/device_summary.h"
#include "ui/plan_progress.h"

namespace quillotron {

struct RunFigures {
  std::uint64_t elapsedMs = 0;
  // None for a run until stopped, or before a pass has ended.
  std::optional<std::uint64_t> leftMs;
  // A duration's time left; none for a run without one.
  std::optional<std::uint64_t> durationLeftMs;
  int pass = 0;        // under way, over the whole plan, from 1; 0 before the first
  int passesDone = 0;  // of the loop under way
  int planPasses = 0;
  std::uint32_t loop = 0;   // from 1; 0 before the first loop started
  std::uint32_t loops = 1;  // 0 until stopped
  std::optional<double> lastGigabytesPerSecond, meanGigabytesPerSecond;
  std::uint64_t failingPasses = 0;
  std::uint64_t addresses = 0;
  bool addressesAtLeast = false;
  std::optional<double> temperatureC, memoryTemperatureC;
};

// The figures of the run that `fold` and `progress` tell, `elapsedMs` after
// its start; `duration` 0 for a run without one. The time left is the
// plan's bytes not yet moved, this loop's and the loops still to come, at
// the mean rate of the passes so far.
RunFigures FiguresOf(const DeviceSummary& fold, const PlanProgress& progress, std::uint64_t elapsedMs,
                     std::chrono::milliseconds duration);

// One text for each line of the panel; empty for a line with nothing to tell.
struct PanelTexts {
  QString time;       // "Elapsed 1 min 05 s, about 3 min 10 s left"
  QString passes;     // "Loop 2 of 3, pass 12 of 51, 21 % done"
  QString bandwidth;  // "Last pass 12.3 GB/s, mean 11.9 GB/s"
  QString errors;     // "Errors: 2 failing passes, 3 distinct addresses"
  bool errorsFound = false;
  QString temperature;  // "Card temperature: 64 C, memory 82 C"
};

PanelTexts PanelTextsOf(const RunFigures& figures);

}  // namespace quillotron
