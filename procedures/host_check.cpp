#include "procedures/host_check.h"

#include <bit>

#include "common/random_data_words.h"

namespace quillotron {

HostCheck::HostCheck(HostResults& records, std::int32_t chunk, std::uint32_t chunkWords, std::uint32_t key,
                     std::uint32_t flip)
    : records_(records), chunk_(chunk), chunkWords_(chunkWords), key_(key), flip_(flip) {}

void HostCheck::Compare(std::span<const std::uint32_t> words, std::uint32_t first, MismatchSummary& summary) {
  const std::uint32_t regionWords = FaultRegionWords(chunkWords_);
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    const std::uint32_t word = first + i;
    const std::uint32_t expected = RandomDataWord(key_, flip_, word);
    const std::uint32_t difference = expected ^ words[i];
    if (difference == 0) continue;
    // Little-endian words: the lowest differing byte is the one of the
    // lowest differing bit, as the check kernels name it.
    const auto lowByte = static_cast<std::uint32_t>(std::countr_zero(difference)) / 8;
    const auto highByte = static_cast<std::uint32_t>(31 - std::countl_zero(difference)) / 8;
    records_[held_++] = MismatchRecord{word * 4 + lowByte,
                                       static_cast<std::uint8_t>(expected >> (8 * lowByte)),
                                       static_cast<std::uint8_t>(words[i] >> (8 * lowByte)),
                                       0,
                                       0,
                                       expected,
                                       words[i]};
    if (held_ == kResultRecords) TakeRecords(summary);
    ++tally_.badWords;
    for (std::uint32_t bit = 0; bit < 32; ++bit) tally_.bitCounts[bit] += (difference >> bit) & 1u;
    ++tally_.regionBadWords[word / regionWords];
    tally_.highestAddress = word * 4 + highByte;
  }
  TakeRecords(summary);
}

void HostCheck::Finish(MismatchSummary& summary) const { AddFaultTally(tally_, chunk_, chunkWords_, summary); }

void HostCheck::TakeRecords(MismatchSummary& summary) {
  ScanMismatches(records_, held_, chunk_, summary);
  held_ = 0;
}

}  // namespace quillotron
