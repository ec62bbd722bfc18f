#include "cli/prometheus_run_events.h"

namespace quillotron {

PrometheusRunEvents::PrometheusRunEvents(PrometheusTextfile& textfile, std::string device)
    : textfile_(textfile), device_(std::move(device)) {}

void PrometheusRunEvents::RunStarted(std::uint32_t, const std::vector<std::uint64_t>& chunkBytes) {
  textfile_.Chunks(device_, chunkBytes);
}

// A loop's start is the end of the one before it.
void PrometheusRunEvents::LoopStarted(std::uint32_t loop, std::uint32_t, std::uint32_t) {
  if (loop > 1) textfile_.LoopEnded(device_);
}

void PrometheusRunEvents::PassEnded(const PassEnd& pass) {
  textfile_.PassEnded(device_, pass.bytes, pass.milliseconds);
}

void PrometheusRunEvents::FaultFound(const FaultReport& fault) { textfile_.FaultFound(device_, fault.badWords); }

void PrometheusRunEvents::ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) {
  textfile_.Chunks(device_, chunkBytes);
}

}  // namespace quillotron
