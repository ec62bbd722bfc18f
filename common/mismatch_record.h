#pragma once

// The record a check kernel writes per work-item into the results buffer.
// The kernel source declares the same 8-byte little-endian layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quillotron {

struct MismatchRecord {
  std::uint32_t address;        // byte address of the failing location
  std::uint8_t expected;        // the byte that should have been there
  std::uint8_t found;           // the byte that was read
  std::uint8_t reserved;
  std::uint8_t parameterError;  // record 0 only: the check could not carry out its arguments
};

static_assert(std::is_standard_layout_v<MismatchRecord>);
static_assert(sizeof(MismatchRecord) == 8);
static_assert(offsetof(MismatchRecord, address) == 0);
static_assert(offsetof(MismatchRecord, expected) == 4);
static_assert(offsetof(MismatchRecord, found) == 5);
static_assert(offsetof(MismatchRecord, reserved) == 6);
static_assert(offsetof(MismatchRecord, parameterError) == 7);

inline constexpr int kResultRecords = 1024;

// The host's copy of the results buffer, shared by every test of a run.
using HostResults = std::array<MismatchRecord, kResultRecords>;

}  // namespace quillotron
