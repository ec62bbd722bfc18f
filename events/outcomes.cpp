#include "events/outcomes.h"

namespace quillotron {

namespace {

const OutcomeRow& Incomplete() { return kOutcomes[1]; }

static_assert(kOutcomes[1].exitStatus == kRunIncomplete);

}  // namespace

const OutcomeRow& RowOfOutcome(std::int32_t outcome) {
  for (const OutcomeRow& row : kOutcomes) {
    if (row.outcome == outcome) return row;
  }
  return Incomplete();
}

const OutcomeRow& RowOfExit(int exitStatus) {
  for (const OutcomeRow& row : kOutcomes) {
    if (row.exitStatus == exitStatus) return row;
  }
  return Incomplete();
}

int WithRecordLost(int exitStatus) {
  return RowOfExit(exitStatus).rank > RowOfExit(kRunRecordLost).rank ? kRunRecordLost : exitStatus;
}

int MostSeriousExit(const std::vector<int>& statuses) {
  const OutcomeRow* most = &RowOfExit(kRunOk);
  for (int status : statuses) {
    const OutcomeRow& row = RowOfExit(status);
    if (row.rank < most->rank) most = &row;
  }
  // Of the rows that share its rank, "could not complete" speaks for all.
  return most->rank == Incomplete().rank ? kRunIncomplete : most->exitStatus;
}

}  // namespace quillotron
