#pragma once

// A check made on the host, as a check kernel makes it on the device: words
// read back from a chunk compared with the sequential random data they
// should hold, each differing word noted as a check record (its lowest
// differing byte) and in the chunk's tally, so that the mismatch frame
// reports them as it reports a kernel's.

#include <cstdint>
#include <span>

#include "common/mismatch_record.h"
#include "procedures/mismatch_frame.h"

namespace quillotron {

class HostCheck {
 public:
  // Checks `chunk`, of `chunkWords` words, for the data of `key` and `flip`
  // (common/random_data_words.h); `records` is the run's copy of the results
  // buffer, free while the host checks.
  HostCheck(HostResults& records, std::int32_t chunk, std::uint32_t chunkWords, std::uint32_t key,
            std::uint32_t flip);

  // Compares the words read back from word `first` of the chunk on, and
  // takes their records into the summary (see ScanMismatches).
  void Compare(std::span<const std::uint32_t> words, std::uint32_t first, MismatchSummary& summary);

  // Adds the chunk's tally of differing words to the summary.
  void Finish(MismatchSummary& summary) const;

 private:
  void TakeRecords(MismatchSummary& summary);

  HostResults& records_;
  std::uint32_t held_ = 0;
  std::int32_t chunk_;
  std::uint32_t chunkWords_;
  std::uint32_t key_;
  std::uint32_t flip_;
  FaultTally tally_{};
};

}  // namespace quillotron
