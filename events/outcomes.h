#pragma once

// How a run can end: each outcome's name in the JSON `end` event, its exit
// status and how serious it is when several runs are combined, in one
// table. The single-device run, the run on many devices, its summary and
// the JSON writer read it here; quillotron-fleet keeps a copy that its test
// checks against this table.

#include <cstdint>
#include <vector>

#include "common/run_outcome.h"

namespace quillotron {

// Exit statuses of `quillotron-cli run`.
enum RunExit : int {
  kRunOk = 0,
  kRunFoundFault = 1,
  kRunIncomplete = 2,
  kRunStopped = 3,
  kRunNoDevice = 4,
  // The tests ended, but a write of their record (--json, --prometheus)
  // failed: sysexits' EX_IOERR.
  kRunRecordLost = 74,
};

struct OutcomeRow {
  std::int32_t outcome;  // a RunOutcome; OutcomeNone for a run that could not start
  const char* name;      // the `end` event's "outcome"
  int exitStatus;
  int rank;              // 0 is the most serious
  // A verdict over many devices: its first word when this status decides
  // it, and the words before the devices that ended so (none for OK).
  const char* word;
  const char* places;
};

// Most serious first. Runs that could not complete and runs that could not
// start share a rank: among several devices, both are an error.
inline constexpr OutcomeRow kOutcomes[] = {
    {OutcomeFailed, "failed", kRunFoundFault, 0, "FAILED", "memory fault on"},
    {OutcomeError, "incomplete", kRunIncomplete, 1, "INCOMPLETE", "incomplete on"},
    {OutcomeNone, "incomplete", kRunNoDevice, 1, "NO DEVICE", "no suitable device on"},
    {OutcomeError, "incomplete", kRunRecordLost, 1, "INCOMPLETE", "record lost on"},
    {OutcomeStopped, "stopped", kRunStopped, 2, "STOPPED", "stopped on"},
    {OutcomeOk, "ok", kRunOk, 3, "OK", nullptr},
};

// The row of a final record's outcome; any other counts as incomplete.
const OutcomeRow& RowOfOutcome(std::int32_t outcome);

// The row of an exit status; a status not in the table (a child killed by
// a signal, say) counts as incomplete.
const OutcomeRow& RowOfExit(int exitStatus);

// A run's exit status once its record lost a write: kRunRecordLost, unless
// the run's own status is as serious (a fault, an error) or is not a run's.
int WithRecordLost(int exitStatus);

// The most serious of several runs' exit statuses: 1 when any found a
// fault, else 2 (anything but 0, 1 and 3 counts as an error), else 3, else 0.
int MostSeriousExit(const std::vector<int>& statuses);

}  // namespace quillotron
