#include "ui/plan_progress.h"

#include "run/test_sequence.h"

namespace quillotron {

namespace {

// `test` and `pass` count from 1; 0 for a position outside the plan.
int PlanPassNumber(int test, int pass) {
  if (test < 1 || test > kPlanTestCount) return 0;
  if (pass < 1 || pass > kPlanTests[static_cast<size_t>(test - 1)].passes) return 0;
  int number = pass;
  for (int t = 0; t < test - 1; ++t) number += kPlanTests[static_cast<size_t>(t)].passes;
  return number;
}

}  // namespace

int PlanProgress::PlanPasses() { return PlanPassNumber(kPlanTestCount, kPlanTests.back().passes); }

void PlanProgress::Apply(const PlanStep& step) {
  switch (step.kind) {
    case PlanStep::Kind::LoopStarted:
      loop = step.loop;
      loops = step.loops;
      test = 0;
      planPass = 0;
      passesDone = 0;
      break;
    case PlanStep::Kind::PassStarted: {
      const int number = PlanPassNumber(step.test, step.pass);
      if (number == 0) break;
      test = step.test;
      planPass = number;
      break;
    }
    case PlanStep::Kind::PassEnded:
      passesDone = planPass;
      break;
  }
}

QString PlanProgress::LoopLine() const {
  if (loop == 0 || loops == 1) return {};
  const QString line = QStringLiteral("Loop %1").arg(loop);
  if (planPass == 0) return line;
  return line + QStringLiteral(", test %1 of %2, pass %3 of %4")
      .arg(test)
      .arg(kPlanTestCount)
      .arg(planPass)
      .arg(PlanPasses());
}

}  // namespace quillotron
