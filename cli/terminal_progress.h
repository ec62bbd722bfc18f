#pragma once

// The progress line of a run on one device: its state follows the run's
// events (on the worker's thread) and the clock, and it is shown on a
// TerminalLine.

#include <chrono>
#include <mutex>

#include "cli/progress_line.h"
#include "cli/terminal_line.h"
#include "run/run_events.h"

namespace quillotron {

class TerminalProgress : public RunEvents {
 public:
  // Shows the line on `line`, which must outlive this, for a plan of
  // `planPasses` passes.
  TerminalProgress(TerminalLine& line, int planPasses);

  // Shows the line again, for the time that passed.
  void Tick();

  void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) override;
  void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) override;
  void PassStarted(const PassStart& pass) override;
  void PassEnded(const PassEnd& pass) override;
  void FaultFound(const FaultReport& fault) override;
  void HealthRead(HealthWhen when, const CardHealth& health) override;
  void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override;

 private:
  void Show();

  std::mutex mutex_;
  TerminalLine& line_;
  const std::chrono::steady_clock::time_point start_;
  ProgressState state_;
};

}  // namespace quillotron
