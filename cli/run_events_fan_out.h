#pragma once

// Hands each of a run's events to every follower in turn (the JSON Lines
// writer, the terminal's progress line), since the core tells one.

#include <vector>

#include "run/run_events.h"

namespace quillotron {

class RunEventsFanOut : public RunEvents {
 public:
  // Followers stay the caller's and must outlive the run.
  void Add(RunEvents* follower);

  void KernelFileRead(const KernelFileUsed& file) override;
  void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) override;
  void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) override;
  void PassStarted(const PassStart& pass) override;
  void PassEnded(const PassEnd& pass) override;
  void IdleSpellEnded(const IdleSpell& spell) override;
  void FaultFound(const FaultReport& fault) override;
  void ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) override;
  void HealthRead(HealthWhen when, const CardHealth& health) override;
  void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override;

 private:
  std::vector<RunEvents*> followers_;
};

}  // namespace quillotron
