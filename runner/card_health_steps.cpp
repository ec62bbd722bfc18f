#include "runner/card_health_steps.h"

#include <chrono>
#include <string>

#include "run/health_lines.h"
#include "run/health_verdict.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

CardHealth Read(RunContext& run, HealthWhen when, bool full) {
  const CardHealth reading = run.readHealth(full);
  if (run.events != nullptr) run.events->HealthRead(when, reading);
  return reading;
}

}  // namespace

void ReadCardHealthAtStart(RunContext& run) {
  if (!run.readHealth) return;
  const CardHealth first = Read(run, HealthWhen::Start, true);
  run.health = FirstHealthReading(first);
  run.healthSince = std::chrono::steady_clock::now();
  run.currentLevel = 1;
  PostLogLine(run, HealthStartLine(first));
  if (const std::string reason = StateReason(first); !reason.empty()) PostLogLine(run, HealthStateLine(reason));
}

void ReadCardHealthAfterPass(RunContext& run) {
  if (!run.health) return;
  AddHealthReading(*run.health, Read(run, HealthWhen::Pass, false));
}

void ReadCardHealthAtEnd(RunContext& run) {
  if (!run.health) return;
  if (!run.hung) AddHealthReading(*run.health, Read(run, HealthWhen::End, true));
  DecideHealth(*run.health,
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.healthSince),
               run.options.maxCorrected);
  run.currentLevel = 1;
  PostLogLine(run, HealthEndLine(*run.health));
  if (!run.health->reason.empty()) ReportCardHealthFailure(run, HealthFailureLine(run.health->reason));
}

}  // namespace quillotron
