#include "ui/plan_progress.h"

#include "cli/json_lines_writer.h"

namespace quillotron {

int PlanProgress::PlanPassNumber(int test, int pass) const {
  if (test < 1 || test > static_cast<int>(plan->tests.size())) return 0;
  if (pass < 1 || pass > plan->tests[static_cast<size_t>(test - 1)].passes) return 0;
  int number = pass;
  for (int t = 0; t < test - 1; ++t) number += plan->tests[static_cast<size_t>(t)].passes;
  return number;
}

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
      lastPassRate = GigabytesPerSecond(step.bytes, step.milliseconds);
      break;
  }
}

QString PlanProgress::LoopLine() const {
  if (loop == 0 || loops == 1) return {};
  const QString line = QStringLiteral("Loop %1").arg(loop);
  if (planPass == 0) return line;
  return line + QStringLiteral(", test %1 of %2, pass %3 of %4")
      .arg(test)
      .arg(plan->tests.size())
      .arg(planPass)
      .arg(PlanPasses());
}

}  // namespace quillotron
