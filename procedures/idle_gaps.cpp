#include "procedures/idle_gaps.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "common/number_format.h"
#include "procedures/sequential_random_data.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdleGapStopped = 6101;

// The card's memory clock now, from the cheap reading; none where no source
// knows the card or the source does not read the clock. A hung device's
// driver may not answer: it is not asked.
std::optional<std::uint32_t> MemoryClock(const RunContext& run) {
  if (!run.readHealth || run.hung) return std::nullopt;
  return run.readHealth(false).memoryClockMHz;
}

// Sleeps until `gap` has passed, a stop was asked or the run's deadline came,
// whichever is first; returns how long it slept. A stop sets only an atomic
// flag (a signal's handler cannot wake a waiting thread), so the sleep
// looks at it every kIdleStopPoll.
std::chrono::milliseconds LieIdle(const RunContext& run, std::chrono::milliseconds gap) {
  const Clock::time_point start = Clock::now();
  Clock::time_point end = start + gap;
  if (run.deadline) end = std::min(end, std::max(start, *run.deadline));
  while (!stopRequested) {
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kIdleStopPoll));
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::string IdleLine(const IdleSpell& spell) {
  std::string line = "Idle " + FormatFixed(static_cast<double>(spell.milliseconds) / 1000, 1) + " s";
  const auto& before = spell.memoryClockBeforeMHz;
  const auto& after = spell.memoryClockAfterMHz;
  if (!before && !after) return line;
  line += ": memory clock ";
  if (before) line += std::to_string(*before) + " MHz before";
  if (before && after) line += ", ";
  if (after) line += std::to_string(*after) + " MHz after";
  return line;
}

}  // namespace

int RunIdleGapTest(RunContext& run, std::uint32_t seed, const TestResources& resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, kIdleGapStopped);
  IdleSpell spell{};
  spell.memoryClockBeforeMHz = MemoryClock(run);
  spell.milliseconds = static_cast<std::uint32_t>(
      std::min<std::chrono::milliseconds::rep>(LieIdle(run, run.options.idleGap).count(), UINT32_MAX));
  if (stopRequested) return ReportStopped(run, kIdleGapStopped);
  spell.memoryClockAfterMHz = MemoryClock(run);
  if (run.events != nullptr) run.events->IdleSpellEnded(spell);
  PostLogLine(run, IdleLine(spell));
  return RunRandomFillTest(run, seed, resources, hostResults);
}

}  // namespace quillotron
