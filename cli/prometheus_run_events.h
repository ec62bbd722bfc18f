#pragma once

// A run on one device told to its Prometheus textfile as it goes.

#include <string>

#include "cli/prometheus_textfile.h"
#include "run/run_events.h"

namespace quillotron {

class PrometheusRunEvents : public RunEvents {
 public:
  // `textfile` stays the caller's and must outlive the run.
  PrometheusRunEvents(PrometheusTextfile& textfile, std::string device);

  void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) override;
  void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) override;
  void PassStarted(const PassStart&) override {}
  void PassEnded(const PassEnd& pass) override;
  void FaultFound(const FaultReport& fault) override;
  void ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) override;
  void ErrorReported(int, const std::string&, const ErrorDetail&) override {}

 private:
  PrometheusTextfile& textfile_;
  const std::string device_;
};

}  // namespace quillotron
