#pragma once

// The run told as events for programs that follow it: the seed and the
// claimed chunks, each pass with its time and traffic, each fault with where
// it lies and how many words and bits failed, a numbered error. A front end
// that wants them hands a follower to the run it makes; the worker calls it
// on its own thread, in the order the events happen, and never after its
// final record has been posted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "run/bus_time.h"
#include "run/card_health.h"
#include "run/progress_message.h"

namespace quillotron {

struct PassStart {
  int test;    // 1 to tests
  int tests;
  int pass;    // 1 to passes
  int passes;
  std::string name;  // the plan's test name, without leading or trailing blanks
};

struct PassEnd {
  std::uint32_t milliseconds;
  std::uint64_t bytes;  // read plus written by the pass's kernel launches
  // The transfer test's alone: its time on the bus each way.
  std::optional<BusTime> bus{};
};

// An idle spell of the idle-gap test, told when it ends and before the
// burst that follows it: how long the device lay idle and, when a source
// reads the card's memory clock, that clock just before the spell and at
// its end.
struct IdleSpell {
  std::uint32_t milliseconds;
  std::optional<std::uint32_t> memoryClockBeforeMHz;
  std::optional<std::uint32_t> memoryClockAfterMHz;
};

// The lowest failing byte read back from the device once more, right after
// the check that found it and before anything wrote its chunk again: a byte
// that now holds what was expected was read wrong (in transit: bus, signal,
// clocks), one that still differs holds the wrong value.
struct Reread {
  bool stored;        // true: the byte read back still differs from the expected one
  std::uint8_t byte;  // the byte read back
};

// Which way a transfer test's failing byte crossed the bus: written from
// the host into the chunk and checked on the device, or filled on the device
// and checked on the host as it was read back.
enum class TransferDirection { ToDevice, ToHost };

// Where in one chunk a pass met its differing words: how many in each of
// the chunk's kFaultRegions regions, from its start upwards.
struct ChunkFaultMap {
  std::int32_t chunk;         // counted as FaultReport::chunk is
  std::uint32_t regionBytes;  // FaultRegionWords(the chunk's words) * 4
  std::array<std::uint64_t, kFaultRegions> badWords;
};

// A distinct failing byte that a pass's check records named, with the byte
// expected and the byte found when it was first named.
struct FailingByte {
  std::int32_t chunk;          // counted as FaultReport::chunk is
  std::uint32_t chunkOffset;   // byte offset within the chunk
  std::uint64_t testedOffset;  // chunkOffset plus the sizes of all lower chunks
  std::uint8_t expected;
  std::uint8_t found;
};

// How many distinct failing bytes a pass keeps; past them it only says that
// there were more.
inline constexpr std::size_t kMostFailingBytes = 4096;

// The lowest failing byte of a pass and the counts of all its differing
// 32-bit words (a word wrong in both iterations counts twice).
struct FaultReport {
  std::int32_t chunk;        // counted from 0, as the allocation lines count
  std::uint32_t chunkOffset;   // byte offset within the chunk
  std::uint64_t testedOffset;  // chunkOffset plus the sizes of all lower chunks
  std::uint8_t expected;
  std::uint8_t found;
  std::uint64_t badWords;
  std::array<std::uint64_t, 32> bitCounts;  // index 0: least significant bit
  // The chunks with differing words, in chunk order.
  std::vector<ChunkFaultMap> map;
  // The highest failing byte, as chunk and testedOffset give the lowest.
  std::int32_t highestChunk;
  std::uint64_t highestOffset;
  // None when the test does not re-read (its check writes the chunk) or the
  // re-read failed.
  std::optional<Reread> reread{};
  // The distinct failing bytes the pass's records named (one per work-group
  // and launch at most, so a floor of the bytes that failed), the first
  // kMostFailingBytes of them, in rising testedOffset order.
  std::vector<FailingByte> addresses{};
  // How many distinct failing bytes were named, counted up to
  // kMostFailingBytes; addressesCut says that more were.
  std::uint32_t addressCount = 0;
  bool addressesCut = false;
  // The little-endian 32-bit word that holds the lowest failing byte, as it
  // should have been and as it was read.
  std::uint32_t expectedWord = 0;
  std::uint32_t foundWord = 0;
  // The highest failing byte's offset within highestChunk.
  std::uint32_t highestChunkOffset = 0;
  // The transfer test's alone: the way the lowest failing byte crossed.
  std::optional<TransferDirection> direction{};
};

// The kernel program file the run builds its kernels from.
struct KernelFileUsed {
  std::string path;
  std::string sha256;  // 64 lower-case hexadecimal digits
  bool own;            // false: another file than the program's own, as --kernel-file may name
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // Before anything is built from the file, once it was read and trusted.
  virtual void KernelFileRead(const KernelFileUsed& /*file*/) {}
  virtual void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) = 0;
  // Before each loop through the plan, the first included: `loop` counts
  // from 1, `loops` is 0 for a run that loops until it is stopped.
  virtual void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) = 0;
  virtual void PassStarted(const PassStart& pass) = 0;
  // After a pass that ran to its end, failing or not; a fault comes before it.
  virtual void PassEnded(const PassEnd& pass) = 0;
  // The idle spell of the pass under way ended, just before its line is
  // posted.
  virtual void IdleSpellEnded(const IdleSpell& /*spell*/) {}
  // A pass's fault, told just before its report line is posted.
  virtual void FaultFound(const FaultReport& fault) = 0;
  // The memory was claimed again in the chunks listed, after a driver ended
  // a launch early on larger ones; the pass that met it runs again.
  virtual void ChunksClaimedAgain(const std::vector<std::uint64_t>& /*chunkBytes*/) {}
  // The card's own word on its memory, read at `when`: only for a card that
  // a source knows (card_health.h).
  virtual void HealthRead(HealthWhen /*when*/, const CardHealth& /*health*/) {}
  // The run's numbered error, as its log line gives it, told just before that
  // line is posted; the line's record carries `detail` too.
  virtual void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) = 0;
};

}  // namespace quillotron
