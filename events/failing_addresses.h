#pragma once

// The distinct failing bytes of a run, folded from its fault events: each
// byte's place, the bits of its 32-bit word that were found wrong and which
// way, and how many failing passes named it. The check records name the
// lowest failing byte of each work-group of a launch, so these are the
// addresses the records named: a floor of the bytes that failed.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

namespace quillotron {

struct FailingAddress {
  std::uint64_t chunk = 0, chunkOffset = 0;
  // Bits of the byte's 32-bit word (0 = least significant) found 0 where 1
  // was expected, and found 1 where 0 was.
  std::uint32_t foundZero = 0, foundOne = 0;
  std::uint64_t passes = 0;  // failing passes whose records named it
};

struct FailingAddresses {
  // The first kMostKept distinct bytes, by their offset within all tested
  // memory.
  static constexpr std::size_t kMostKept = 4096;
  std::map<std::uint64_t, FailingAddress> kept;
  // More were named than kept, or a pass named more than its event lists:
  // the count is then a floor.
  bool cut = false;
  // The most distinct bytes one pass named, as its event counts them.
  std::uint64_t mostInOnePass = 0;

  // How many distinct bytes the records named, at least.
  std::uint64_t Count() const { return std::max<std::uint64_t>(kept.size(), mostInOnePass); }
  bool AtLeast() const { return cut; }
};

// Takes the addresses of one fault event: its `addresses` list, or, for an
// event without one, its lowest failing byte. Entries with a field missing
// or of the wrong type are passed over.
void AbsorbFaultAddresses(FailingAddresses& addresses, const nlohmann::json& fault);

}  // namespace quillotron
