#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "runner/test_plans.h"

namespace quillotron {

// One step of a run through the plan, as the run's events tell it.
struct PlanStep {
  enum class Kind { LoopStarted, PassStarted, PassEnded };
  Kind kind;
  std::uint32_t loop = 0;   // LoopStarted: counted from 1
  std::uint32_t loops = 0;  // LoopStarted: 0 until stopped
  int test = 0;             // PassStarted: counted from 1
  int pass = 0;             // PassStarted: counted from 1 within the test
  std::uint32_t milliseconds = 0;  // PassEnded: the pass's time
  std::uint64_t bytes = 0;         // PassEnded: read plus written by the pass
};

// Where a run stands in its plan: the loop, the pass counted over the whole
// plan, and how many of the current loop's passes have ended.
class PlanProgress {
 public:
  explicit PlanProgress(const TestPlan& plan = PlanOf(PlanChoice::Standard)) : plan(&plan) {}

  // The plan's passes over all its tests.
  int PlanPasses() const { return quillotron::PlanPasses(*plan); }

  void Apply(const PlanStep& step);

  // For a run that repeats the plan: "Loop 3" as the loop starts, then
  // "Loop 3, test 2 of 8, pass 5 of 51" from its first pass on. Empty for a
  // run that goes through the plan once.
  QString LoopLine() const;

  // The pass under way, counted over the whole plan from 1; 0 before the
  // loop's first.
  int Pass() const { return planPass; }

  // The passes of the current loop that have ended, 0 to PlanPasses().
  int PassesDone() const { return passesDone; }

  // The loop under way, from 1 (0 before the first), and the loops the run
  // makes, 0 until stopped.
  std::uint32_t Loop() const { return loop; }
  std::uint32_t Loops() const { return loops; }

  // The last pass that ended, in GB/s; none before one has.
  std::optional<double> LastPassGigabytesPerSecond() const { return lastPassRate; }

  const TestPlan& Plan() const { return *plan; }

 private:
  // `test` and `pass` count from 1; 0 for a position outside the plan.
  int PlanPassNumber(int test, int pass) const;

  const TestPlan* plan;
  std::uint32_t loop = 0;
  std::uint32_t loops = 1;
  int test = 0;
  int planPass = 0;
  int passesDone = 0;
  std::optional<double> lastPassRate;
};

}  // namespace quillotron
