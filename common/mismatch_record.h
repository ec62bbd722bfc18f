#pragma once

// What the check kernels write into the results buffer: one record per
// work-group (the lowest address any of its work-items found), then one tally
// of every word that differed. The kernel source declares the same
// little-endian layouts; the packer writes kResultRecords, kFaultRegions and
// each kernel's slot of FinishCounts into the kernels' `#define`s
// (kernels/kernel_source_join.cpp), so that they are typed here alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/test_resources.h"

namespace quillotron {

struct MismatchRecord {
  std::uint32_t address;        // byte address of the failing location
  std::uint8_t expected;        // the byte that should have been there
  std::uint8_t found;           // the byte that was read
  std::uint8_t reserved;
  std::uint8_t parameterError;  // record 0 only: the check could not carry out its arguments
  // The whole little-endian 32-bit word that holds the failing byte, as it
  // should have been and as it was read: the bits wrong beside that byte.
  std::uint32_t expectedWord;
  std::uint32_t foundWord;
};

static_assert(std::is_standard_layout_v<MismatchRecord>);
static_assert(sizeof(MismatchRecord) == 16);
static_assert(offsetof(MismatchRecord, address) == 0);
static_assert(offsetof(MismatchRecord, expected) == 4);
static_assert(offsetof(MismatchRecord, found) == 5);
static_assert(offsetof(MismatchRecord, reserved) == 6);
static_assert(offsetof(MismatchRecord, parameterError) == 7);
static_assert(offsetof(MismatchRecord, expectedWord) == 8);
static_assert(offsetof(MismatchRecord, foundWord) == 12);

// The most work-groups a check launch may have: 64 KiB of records, read back
// after every check launch.
inline constexpr int kResultRecords = 4096;

// How many regions a check counts a chunk's bad words in.
inline constexpr int kFaultRegions = 64;

// The words of each of a chunk's regions: the chunk's words / kFaultRegions,
// rounded up (where they do not divide, the regions at the end are shorter
// or empty).
inline constexpr std::uint32_t FaultRegionWords(std::uint32_t chunkWords) {
  return chunkWords == 0 ? 1 : (chunkWords - 1) / kFaultRegions + 1;
}

// The counts of differing words, added up by every work-item of a check
// launch that met one (atomically, and only then, so a clean check costs
// nothing). It follows the records in the results buffer; the host reads it
// after a launch that reported a mismatch and clears it again.
struct FaultTally {
  std::uint32_t badWords;
  // bitCounts[b]: how many differing words had bit b (0 = least significant
  // bit of the 32-bit word) wrong.
  std::array<std::uint32_t, 32> bitCounts;
  // regionBadWords[r]: how many of them lay in region r of the chunk.
  std::array<std::uint32_t, kFaultRegions> regionBadWords;
  // The byte offset of the highest differing byte; meaningful only when
  // badWords is not 0.
  std::uint32_t highestAddress;
};

static_assert(std::is_standard_layout_v<FaultTally>);
static_assert(sizeof(FaultTally) == 392);
static_assert(offsetof(FaultTally, bitCounts) == 4);
static_assert(offsetof(FaultTally, regionBadWords) == 132);
static_assert(offsetof(FaultTally, highestAddress) == 388);

// How many work-items of each kernel got through all their work, in the
// order of TestResources::kernels, added up by every launch since the host
// last read and cleared them (one atomic per work-group, at its end). It
// follows the tally; a launch whose count falls short of its work-items was
// ended early by the driver, and its records say nothing of the memory.
struct FinishCounts {
  std::array<std::uint32_t, kKernelCount> byKernel;
};

static_assert(std::is_standard_layout_v<FinishCounts>);

inline constexpr std::size_t kFaultTallyOffset = kResultRecords * sizeof(MismatchRecord);
inline constexpr std::size_t kFinishCountsOffset = kFaultTallyOffset + sizeof(FaultTally);
inline constexpr std::size_t kResultsBufferBytes = kFinishCountsOffset + sizeof(FinishCounts);

// The host's copy of the results buffer, shared by every test of a run.
using HostResults = std::array<MismatchRecord, kResultRecords>;

}  // namespace quillotron
