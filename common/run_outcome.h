#pragma once

// How a run ended, as the last record of a run tells it and the supervisor
// of a child that tested a device tells it for one that could not.

#include <cstdint>

namespace quillotron {

// Non-zero only in the last record of a run; it tells the receiver that the
// run has ended and how.
enum RunOutcome : std::int32_t {
  OutcomeNone = 0,
  OutcomeOk = 1,
  OutcomeFailed = 2,
  OutcomeError = 3,
  OutcomeStopped = 5,
};

}  // namespace quillotron
