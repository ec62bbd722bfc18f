#pragma once

// Run events for tests: while it lives, the recorder follows the events of
// the run it is given, and it keeps every event it is told, on the thread
// that tells it. Given the run's receiver, it also keeps where each event
// fell among the run's lines.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "run/run_context.h"
#include "run/run_events.h"
#include "testing/recording_receiver.h"

namespace quillotron::testkit {

class RecordingRunEvents : public RunEvents {
 public:
  explicit RecordingRunEvents(RunContext& run) : run_(run) { run_.events = this; }
  RecordingRunEvents(RunContext& run, const RecordingReceiver& lines) : RecordingRunEvents(run) { lines_ = &lines; }
  ~RecordingRunEvents() override { run_.events = nullptr; }
  RecordingRunEvents(const RecordingRunEvents&) = delete;
  RecordingRunEvents& operator=(const RecordingRunEvents&) = delete;

  void KernelFileRead(const KernelFileUsed& file) override {
    kernelFiles.push_back(file);
    Told("kernel file");
  }
  void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) override {
    seeds.push_back(seed);
    chunks = chunkBytes;
    Told("start");
  }
  void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) override {
    loopSeeds.push_back(seed);
    Told("loop " + std::to_string(loop) + "/" + std::to_string(loops));
  }
  void PassStarted(const PassStart& pass) override {
    passStarts.push_back(pass);
    Told("pass " + std::to_string(pass.test) + "." + std::to_string(pass.pass));
  }
  void PassEnded(const PassEnd& pass) override {
    passEnds.push_back(pass);
    Told("ended");
  }
  void IdleSpellEnded(const IdleSpell& spell) override {
    idleSpells.push_back(spell);
    Told("idle");
  }
  void FaultFound(const FaultReport& fault) override {
    faults.push_back(fault);
    Told("fault");
  }
  void ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) override {
    chunks = chunkBytes;
    Told("chunks");
  }
  void HealthRead(HealthWhen when, const CardHealth& health) override {
    healthReads.emplace_back(when, health);
    Told(when == HealthWhen::Start ? "health start" : when == HealthWhen::Pass ? "health pass" : "health end");
  }
  void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override {
    errors.emplace_back(code, message);
    errorDetails.push_back(detail);
    Told("error " + std::to_string(code));
  }

  // Each event in order: "kernel file", "start", "loop L/N", "pass T.K" (test T, pass K, from 1),
  // "ended", "idle", "fault", "chunks", "health start", "health pass", "health end", "error CODE".
  std::vector<std::string> sequence;
  std::vector<KernelFileUsed> kernelFiles;
  std::vector<std::uint32_t> seeds;
  std::vector<std::uint32_t> loopSeeds;
  std::vector<std::uint64_t> chunks;  // the last list: the start's, or the one claimed again
  std::vector<PassStart> passStarts;
  std::vector<PassEnd> passEnds;
  std::vector<FaultReport> faults;
  std::vector<IdleSpell> idleSpells;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<ErrorDetail> errorDetails;  // beside `errors`, one each
  std::vector<std::pair<HealthWhen, CardHealth>> healthReads;
  // Beside `sequence`, one each when a receiver was given: how many records
  // had reached it when the event was told.
  std::vector<std::size_t> linesBefore;

 private:
  void Told(std::string event) {
    sequence.push_back(std::move(event));
    if (lines_ != nullptr) linesBefore.push_back(lines_->Count());
  }

  RunContext& run_;
  const RecordingReceiver* lines_ = nullptr;
};

}  // namespace quillotron::testkit
