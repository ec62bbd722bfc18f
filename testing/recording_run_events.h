#pragma once

// Run events for tests: while it lives, the recorder is `runEvents`, and it
// keeps every event it is told, on the thread that tells it.

#include <string>
#include <utility>
#include <vector>

#include "run/run_events.h"

namespace quillotron::testkit {

class RecordingRunEvents : public RunEvents {
 public:
  RecordingRunEvents() { runEvents = this; }
  ~RecordingRunEvents() override { runEvents = nullptr; }
  RecordingRunEvents(const RecordingRunEvents&) = delete;
  RecordingRunEvents& operator=(const RecordingRunEvents&) = delete;

  void KernelFileRead(const KernelFileUsed& file) override {
    kernelFiles.push_back(file);
    sequence.push_back("kernel file");
  }
  void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) override {
    seeds.push_back(seed);
    chunks = chunkBytes;
    sequence.push_back("start");
  }
  void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) override {
    loopSeeds.push_back(seed);
    sequence.push_back("loop " + std::to_string(loop) + "/" + std::to_string(loops));
  }
  void PassStarted(const PassStart& pass) override {
    passStarts.push_back(pass);
    sequence.push_back("pass " + std::to_string(pass.test) + "." + std::to_string(pass.pass));
  }
  void PassEnded(const PassEnd& pass) override {
    passEnds.push_back(pass);
    sequence.push_back("ended");
  }
  void FaultFound(const FaultReport& fault) override {
    faults.push_back(fault);
    sequence.push_back("fault");
  }
  void ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) override {
    chunks = chunkBytes;
    sequence.push_back("chunks");
  }
  void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override {
    errors.emplace_back(code, message);
    errorDetails.push_back(detail);
    sequence.push_back("error " + std::to_string(code));
  }

  // Each event in order: "kernel file", "start", "loop L/N", "pass T.K" (test T, pass K, from 1),
  // "ended", "fault", "chunks", "error CODE".
  std::vector<std::string> sequence;
  std::vector<KernelFileUsed> kernelFiles;
  std::vector<std::uint32_t> seeds;
  std::vector<std::uint32_t> loopSeeds;
  std::vector<std::uint64_t> chunks;  // the last list: the start's, or the one claimed again
  std::vector<PassStart> passStarts;
  std::vector<PassEnd> passEnds;
  std::vector<FaultReport> faults;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<ErrorDetail> errorDetails;  // beside `errors`, one each
};

}  // namespace quillotron::testkit
