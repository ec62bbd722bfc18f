#pragma once

// What the report keeps of one device's run, read from its JSON Lines
// events: its identity, its outcome, where its bad words lay, which bits
// failed, its bandwidth and its failing passes.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/report_bandwidth.h"

namespace quillotron {

// The regions each memory chunk is shaded in, as the fault event's "map"
// counts them: each the chunk's size / 64, rounded up.
inline constexpr std::uint64_t kRegionsPerChunk = 64;
// The bounds of what a run writes that the report checks beside the chunk
// list: a map's region of a chunk within 2^64 bytes, a pass of at most 49
// days, and no rate past 10^6 GB/s.
inline constexpr std::uint64_t kMostRegionBytes = std::uint64_t{1} << 58;
inline constexpr std::uint64_t kMostPassMilliseconds = std::uint64_t{1} << 32;
inline constexpr double kMostGigabytesPerSecond = 1e6;

struct FailingPass {
  std::uint64_t loop = 0, test = 0, pass = 0;
  std::string name;  // from the pass event that follows the fault
  std::uint64_t chunk = 0, chunkOffset = 0, testedOffset = 0;
  std::uint64_t expected = 0, found = 0;
  std::uint64_t badWords = 0;
  // The highest failing byte of the pass, where the event tells it.
  std::optional<std::uint64_t> highestChunk, highestOffset;
};

// A stretch of tested memory, by its offset within all tested memory, that
// held bad words; the key of DeviceReport::badSpans.
using MemorySpan = std::pair<std::uint64_t, std::uint64_t>;  // start, length

struct DeviceReport {
  std::string node;    // the file's name without ".jsonl"
  std::string device;  // "1:2" in a --devices run; empty for one device
  // Whether the node's file held events; a report of the whole node when
  // it is empty, missing or cannot be read (`problem` says why).
  enum class Presence { Events, Empty, Missing, Unreadable } presence = Presence::Events;
  std::string problem;

  // From the start event.
  bool started = false;
  std::string name, boardName, pciBusId, uuid, platform, driver;
  std::uint64_t globalMemory = 0;
  bool errorCorrection = false;
  std::uint64_t seed = 0;
  std::vector<std::uint64_t> chunks;  // the last list: the driver may take chunks back

  // From the end event, when there is one.
  std::optional<std::string> outcome;
  std::optional<std::uint64_t> exitStatus;
  std::string message;
  bool hung = false;
  // The error event's number and line.
  std::optional<std::int64_t> errorCode;
  std::string errorMessage;

  std::uint64_t passes = 0;
  std::uint64_t loops = 0;
  BandwidthSeries bandwidth;

  std::uint64_t faults = 0;
  std::uint64_t badWords = 0;
  std::array<std::uint64_t, 32> bitCounts{};
  std::map<MemorySpan, std::uint64_t> badSpans;  // bad words of each span
  // Places enough for every region of a list of 1,024 chunks; the bad words
  // of a place past them count in `badWords`, not on the map.
  static constexpr std::size_t kMostSpans = std::size_t{1} << 16;
  bool spansCut = false;
  // The first kKeptPasses failing passes; `faults` counts them all.
  static constexpr std::size_t kKeptPasses = 200;
  std::vector<FailingPass> failingPasses;
};

// Takes one event of the device's run into its report. Fields of the wrong
// type count as absent. False, with nothing taken, for an event whose
// numbers no run writes (docs/report.md, "What is read"): a chunk list
// past 1,024 chunks, a chunk larger than the device's memory or chunks past
// 2^64 bytes in all, a chunk index past 1,024, a map's region past the 64 of
// a chunk, an exit status past 255, an error code past an int, or a pass
// past the bounds above.
bool AbsorbEvent(DeviceReport& report, const nlohmann::json& event);

// "failed" (a fault, whatever the end says), the end's outcome, "unfinished"
// (events but no end), "empty", "missing" or "unreadable".
std::string OutcomeOf(const DeviceReport& report);

// The bad words of each region of each chunk of the last chunk list, the
// spans spread over the regions they cover. A span of a coarse list spreads
// over many regions of a fine one; past kMostRegionShares shares in all the
// rest is not drawn, and `cut`, when given, is set.
inline constexpr std::uint64_t kMostRegionShares = std::uint64_t{1} << 23;
std::vector<std::array<std::uint64_t, kRegionsPerChunk>> RegionBadWords(const DeviceReport& report,
                                                                        bool* cut = nullptr);

// The bytes of one region of a chunk of `chunkBytes`.
std::uint64_t RegionBytes(std::uint64_t chunkBytes);

// Where region `region` of a chunk of `chunkBytes` ends, within the chunk.
std::uint64_t RegionEnd(std::uint64_t chunkBytes, std::uint64_t region);

}  // namespace quillotron
