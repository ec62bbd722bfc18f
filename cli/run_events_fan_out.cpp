#include "cli/run_events_fan_out.h"

namespace quillotron {

void RunEventsFanOut::Add(RunEvents* follower) { followers_.push_back(follower); }

void RunEventsFanOut::RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) {
  for (RunEvents* follower : followers_) follower->RunStarted(seed, chunkBytes);
}

void RunEventsFanOut::LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) {
  for (RunEvents* follower : followers_) follower->LoopStarted(loop, loops, seed);
}

void RunEventsFanOut::PassStarted(const PassStart& pass) {
  for (RunEvents* follower : followers_) follower->PassStarted(pass);
}

void RunEventsFanOut::PassEnded(const PassEnd& pass) {
  for (RunEvents* follower : followers_) follower->PassEnded(pass);
}

void RunEventsFanOut::FaultFound(const FaultReport& fault) {
  for (RunEvents* follower : followers_) follower->FaultFound(fault);
}

void RunEventsFanOut::KernelFileRead(const KernelFileUsed& file) {
  for (RunEvents* follower : followers_) follower->KernelFileRead(file);
}

void RunEventsFanOut::ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) {
  for (RunEvents* follower : followers_) follower->ChunksClaimedAgain(chunkBytes);
}

void RunEventsFanOut::IdleSpellEnded(const IdleSpell& spell) {
  for (RunEvents* follower : followers_) follower->IdleSpellEnded(spell);
}

void RunEventsFanOut::HealthRead(HealthWhen when, const CardHealth& health) {
  for (RunEvents* follower : followers_) follower->HealthRead(when, health);
}

void RunEventsFanOut::ErrorReported(int code, const std::string& message, const ErrorDetail& detail) {
  for (RunEvents* follower : followers_) follower->ErrorReported(code, message, detail);
}

}  // namespace quillotron
