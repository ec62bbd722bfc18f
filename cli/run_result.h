#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/health_outcome.h"

namespace quillotron {

// How a run went, for the exit status and the "end" event.
struct RunResult {
  std::int32_t outcome;  // OutcomeNone when no run started
  int exitStatus;
  std::string message;   // why, when no numbered error tells it
  // The worker still runs (a forced end): the process must end without
  // releasing anything of OpenCL.
  bool workerLeft = false;
  // A write of the --prometheus file failed (told already).
  bool metricsLost = false;
  // The device hung: as for workerLeft, and the "end" event tells it.
  bool hung = false;
  // What the card's own word came to (health_verdict.h); none when no source
  // knows the card, or no run in this process ended.
  std::optional<HealthOutcome> health{};
};

}  // namespace quillotron
