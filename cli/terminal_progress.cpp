#include "cli/terminal_progress.h"

#include <algorithm>

namespace quillotron {

TerminalProgress::TerminalProgress(TerminalLine& line, int planPasses)
    : line_(line), start_(std::chrono::steady_clock::now()) {
  state_.passesPerLoop = planPasses;
}

void TerminalProgress::Show() {
  state_.elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
  line_.Show(ProgressLine(state_, line_.Width()));
}

void TerminalProgress::Tick() {
  std::lock_guard lock(mutex_);
  Show();
}

void TerminalProgress::RunStarted(std::uint32_t, const std::vector<std::uint64_t>&) {}

void TerminalProgress::LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t) {
  std::lock_guard lock(mutex_);
  state_.loop = loop;
  state_.loops = loops;
  state_.pass = 0;
  state_.passesEnded = 0;
  Show();
}

void TerminalProgress::PassStarted(const PassStart&) {
  std::lock_guard lock(mutex_);
  state_.pass = std::min(state_.pass + 1, state_.passesPerLoop);
  Show();
}

void TerminalProgress::PassEnded(const PassEnd& pass) {
  std::lock_guard lock(mutex_);
  ++state_.passesEnded;
  state_.lastGigabytesPerSecond =
      static_cast<double>(pass.bytes) / std::max<std::uint32_t>(pass.milliseconds, 1) / 1e6;
  Show();
}

void TerminalProgress::FaultFound(const FaultReport&) {}

void TerminalProgress::HealthRead(HealthWhen, const CardHealth& health) {
  std::lock_guard lock(mutex_);
  state_.temperatureC = health.temperatureC;
  state_.memoryTemperatureC = health.memoryTemperatureC;
  // The line is shown only once the run has started its first loop.
  if (state_.loop != 0) Show();
}

void TerminalProgress::ErrorReported(int, const std::string&, const ErrorDetail&) {}

}  // namespace quillotron
