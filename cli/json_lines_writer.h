#pragma once

// The run as JSON Lines (docs/json-lines.md), for programs that follow it:
// one JSON object per line, each line flushed as it is written so that a
// monitor reading the file sees it at once. The worker thread writes the
// run's events and the main thread the last one, "end".

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/discovery.h"
#include "events/device_summary.h"
#include "run/health_outcome.h"
#include "run/plan_choice.h"
#include "run/run_events.h"

namespace quillotron {

inline constexpr int kJsonLinesSchema = 1;

// `text` with each byte that is not part of valid UTF-8 replaced by U+FFFD,
// as the writer replaces it in its lines: for other files that must hold
// UTF-8 (the Prometheus textfile's label values).
std::string ValidUtf8(const std::string& text);

// A pass's 10^9 bytes per second, to three decimals, as its "pass" event
// tells it.
double GigabytesPerSecond(std::uint64_t bytes, std::uint32_t milliseconds);

// What the "end" event tells.
struct RunEnd {
  std::int32_t outcome;  // the final record's RunOutcome; OutcomeNone for a run that never started
  int exitStatus;
  std::int64_t milliseconds;
  // Why the run ended without a numbered error telling it: no device to run
  // on, or the final record's own text. Empty otherwise.
  std::string message;
  // The device hung (error 474): the run ended without waiting for it.
  bool hung = false;
  // What the card's readings came to over the run; none when no source
  // knows the card.
  std::optional<HealthOutcome> health{};
};

class JsonLinesWriter : public RunEvents {
 public:
  // Writes to `out`, which stays open and the caller's; with none, writes
  // nothing and only folds the events.
  explicit JsonLinesWriter(std::FILE* out);

  // The platform and device of the run and its start, for the start event;
  // called before the run starts.
  void SetDevice(const PlatformInfo& platform, const DeviceInfo& device, std::time_t start);
  // The plan the run follows, for the start event (the standard one until
  // told); called before the run starts.
  void SetPlan(PlanChoice plan);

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
  // The run's last line: the writer writes nothing after it, even for a
  // worker that a forced end left running.
  void RunEnded(const RunEnd& end);
  // Another program's event, as it is: a child's, in a run on many devices.
  void WriteEvent(const nlohmann::ordered_json& event);

  // The errno of the first line that could not be written, or 0. After it
  // the writer writes nothing more, so that the file holds whole lines.
  int WriteError() const;

  // The events written so far, folded as a reader of the file folds them.
  DeviceSummary Fold() const;

 private:
  // Builds and writes one line under the lock; never throws into the run.
  template <typename Build>
  void Emit(Build build) noexcept;

  mutable std::mutex mutex_;
  std::FILE* out_;
  int writeError_ = 0;
  bool ended_ = false;
  std::string platformName_;
  std::string platformVersion_;
  std::string deviceName_;
  std::string deviceVersion_;
  std::string driverVersion_;
  std::uint64_t globalMemory_ = 0;
  DeviceIdentity identity_;
  bool errorCorrection_ = false;
  std::time_t start_ = 0;
  PlanChoice plan_ = PlanChoice::Standard;
  KernelFileUsed kernelFile_{};
  // The sum of the chunks the run tests now: the start's, or the last
  // chunks event's; none before the run started.
  std::optional<std::uint64_t> testedBytes_;
  // The loop and the pass under way, which its end and its faults belong to.
  std::uint32_t loop_ = 1;
  PassStart pass_{};
  std::uint64_t failingPasses_ = 0;
  DeviceSummary fold_;
};

}  // namespace quillotron
