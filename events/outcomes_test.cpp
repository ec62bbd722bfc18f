#include "events/outcomes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quillotron {
namespace {

TEST(Outcomes, MostSeriousExitStatusWins) {
  const std::pair<std::vector<int>, int> cases[] = {
      {{0, 0}, 0}, {{0, 3}, 3}, {{3, 2, 0}, 2}, {{2, 1, 3}, 1}, {{0, 4}, 2}, {{64, 3}, 2}, {{137, 0}, 2}, {{}, 0},
  };
  for (const auto& [statuses, most] : cases) EXPECT_EQ(MostSeriousExit(statuses), most) << ::testing::PrintToString(statuses);
}

TEST(Outcomes, AnOutcomeOrStatusOutsideTheTableIsIncomplete) {
  const std::pair<std::int32_t, std::string> outcomes[] = {
      {OutcomeOk, "ok"}, {OutcomeFailed, "failed"}, {OutcomeStopped, "stopped"}, {OutcomeError, "incomplete"},
      {OutcomeNone, "incomplete"}, {4, "incomplete"},
  };
  for (const auto& [outcome, name] : outcomes) EXPECT_EQ(RowOfOutcome(outcome).name, name) << outcome;
  EXPECT_EQ(RowOfOutcome(OutcomeError).exitStatus, kRunIncomplete);
  EXPECT_EQ(RowOfExit(139).exitStatus, kRunIncomplete);
  EXPECT_EQ(RowOfExit(kRunNoDevice).name, std::string("incomplete"));
}

}  // namespace
}  // namespace quillotron
