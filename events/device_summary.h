#pragma once

// A device's run folded from its JSON Lines events, once, for every reader:
// its identity and times, its outcome, its failing passes and bad words,
// which bits failed and where they lay, the memory it tested and its
// bandwidth. The --devices table, the Prometheus file, the report's page
// and its --json lines all read this one summary.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/bandwidth_series.h"
#include "events/failing_addresses.h"
#include "events/temperature_series.h"

namespace quillotron {

// The regions each memory chunk is shaded in, as the fault event's "map"
// counts them: each the chunk's size / 64, rounded up.
inline constexpr std::uint64_t kRegionsPerChunk = 64;
// The most chunks a run claims (device/device_memory.h's kMaxChunks, which
// cli/device_tally_test.cpp compares with it): no chunk list, chunk index or
// map entry past it is one a run writes.
inline constexpr std::uint64_t kMostChunks = 1024;
// The bounds of what a run writes that the report checks beside the chunk
// list: a map's region of a chunk within 2^64 bytes, a pass of at most 49
// days, and no rate past 10^6 GB/s.
inline constexpr std::uint64_t kMostRegionBytes = std::uint64_t{1} << 58;
inline constexpr std::uint64_t kMostPassMilliseconds = std::uint64_t{1} << 32;
inline constexpr double kMostGigabytesPerSecond = 1e6;
// The bounds of a card's health readings: no sensor reads below absolute
// zero or above 1000 °C, no memory clock is past a 32-bit count of MHz, no
// rate of corrected errors past 10^18 an hour.
inline constexpr double kLowestTemperatureC = -273.15;
inline constexpr double kHighestTemperatureC = 1000;
inline constexpr std::uint64_t kMostMemoryClockMHz = 0xFFFFFFFFu;
inline constexpr double kMostCorrectedPerHour = 1e18;

struct FailingPass {
  std::uint64_t loop = 0, test = 0, pass = 0;
  std::string name;  // from the pass event that follows the fault
  std::uint64_t chunk = 0, chunkOffset = 0, testedOffset = 0;
  std::uint64_t expected = 0, found = 0;
  std::uint64_t badWords = 0;
  // The highest failing byte of the pass, where the event tells it: its
  // offset within all tested memory, and within its chunk where the chunk
  // list of the time holds it.
  std::optional<std::uint64_t> highestChunk, highestOffset, highestChunkOffset;
};

// The card's own word on its memory, from its `health` events and the
// end's changes; every reading unknown until an event tells it.
struct HealthSummary {
  std::string source;  // the last reading's: "nvml", "amdgpu"
  std::uint64_t readings = 0;
  // The last reading's, each as that reading told it.
  std::optional<double> temperatureC, memoryTemperatureC;
  std::optional<std::uint64_t> memoryClockMHz;
  std::optional<std::uint64_t> correctedErrors, uncorrectedErrors, badPages;
  std::optional<std::uint64_t> remappedCorrected, remappedUncorrected;
  std::optional<bool> remapPending, remapFailed, retiredPagesPending;
  // During the run: the end's figures, or, for a run without them, the last
  // reading's count less the first's (none where a count went down: the
  // driver loaded again and began its count anew).
  std::optional<std::uint64_t> correctedDuringRun, uncorrectedDuringRun, badPagesAdded;
  std::optional<double> correctedPerHour;
  // The highest of every reading and of the end's.
  std::optional<double> highestTemperatureC, highestMemoryTemperatureC;
  // The end's healthReason: why the card's word failed the run.
  std::string reason;
  TemperatureSeries temperatures;
  // The first reading's counts, for the changes of a run without an end.
  std::optional<std::uint64_t> firstCorrected, firstUncorrected, firstBadPages;
};

// A stretch of tested memory, by its offset within all tested memory, that
// held bad words; the key of DeviceSummary::badSpans.
using MemorySpan = std::pair<std::uint64_t, std::uint64_t>;  // start, length

struct DeviceSummary {
  std::string node;    // the file's name without ".jsonl"
  std::string device;  // "1:2" in a --devices run; empty for one device
  // Whether the node's file held events; a report of the whole node when
  // it is empty, missing or cannot be read (`problem` says why).
  enum class Presence { Events, Empty, Missing, Unreadable } presence = Presence::Events;
  std::string problem;

  // From the start event.
  bool started = false;
  std::string name, boardName, pciBusId, uuid, platform, driver;
  std::string version, host, plan;  // the program's version, the machine's name, the plan's
  std::uint64_t globalMemory = 0;
  bool errorCorrection = false;
  std::uint64_t seed = 0;
  std::string time;  // when the run began, as the start event tells it
  std::vector<std::uint64_t> chunks;  // the last list: the driver may take chunks back
  // The memory the run tests: the start's "testedBytes" (the sum of its
  // chunks for a run that tells none), then the sum of each "chunks" list;
  // none before the start, or when the last list is no list of counts.
  std::optional<std::uint64_t> testedBytes;

  // From the end event, when there is one.
  std::optional<std::string> outcome;
  std::optional<std::uint64_t> exitStatus;
  std::optional<std::uint64_t> milliseconds;  // how long the run lasted
  std::string message;
  bool hung = false;
  // The error event's number and line.
  std::optional<std::int64_t> errorCode;
  std::string errorMessage;

  std::uint64_t passes = 0;
  std::uint64_t loops = 0;
  // The loops the run was to make, as its loop events tell them: 0 for a
  // run that loops until it is stopped or its --duration is over.
  std::optional<std::uint64_t> plannedLoops;
  BandwidthSeries bandwidth;
  // Read and written by every pass, over their time, as the passes tell
  // them (a pass of 0 ms counts 0 here, 1 in `bandwidth`).
  std::uint64_t passBytes = 0;
  std::uint64_t passMilliseconds = 0;

  std::uint64_t faults = 0;
  std::uint64_t badWords = 0;
  std::array<std::uint64_t, 32> bitCounts{};
  std::map<MemorySpan, std::uint64_t> badSpans;  // bad words of each span
  FailingAddresses addresses;
  // Failing passes whose lowest failing byte, read back once more, still
  // differed (stored), or held the expected byte (seen only on reading).
  std::uint64_t rereadStored = 0, rereadReadError = 0;
  // Places enough for every region of a list of 1,024 chunks; the bad words
  // of a place past them count in `badWords`, not on the map.
  static constexpr std::size_t kMostSpans = std::size_t{1} << 16;
  bool spansCut = false;
  // The first kKeptPasses failing passes; `faults` counts them all.
  static constexpr std::size_t kKeptPasses = 200;
  std::vector<FailingPass> failingPasses;

  // None when the file held no `health` event and its end no `health`.
  std::optional<HealthSummary> health;
};

// Takes one event of the device's run into its report. Fields of the wrong
// type count as absent. False, with nothing taken, for an event whose
// numbers no run writes (docs/report.md, "What is read"): a chunk list
// past 1,024 chunks, a chunk larger than the device's memory or chunks past
// 2^64 bytes in all, a chunk index past 1,024, a map's region past the 64 of
// a chunk, an exit status past 255, an error code past an int, a pass
// past the bounds above, or a health reading past its bounds.
bool AbsorbEvent(DeviceSummary& report, const nlohmann::json& event);

// The end's outcome ("unknown" for one that is no text), "unfinished"
// (events but no end), "empty", "missing" or "unreadable".
std::string EndOutcome(const DeviceSummary& report);

// "failed" (a fault, whatever the end says), else EndOutcome.
std::string OutcomeOf(const DeviceSummary& report);

// Over all the passes' time; none before a pass has taken any.
std::optional<double> GigabytesPerSecond(const DeviceSummary& report);

// TestedShare of the tested bytes; none when the run or the device tells
// no count.
std::optional<double> TestedShareOf(const DeviceSummary& report);

// The bad words of each region of each chunk of the last chunk list, the
// spans spread over the regions they cover. A span of a coarse list spreads
// over many regions of a fine one; past kMostRegionShares shares in all the
// rest is not drawn, and `cut`, when given, is set.
inline constexpr std::uint64_t kMostRegionShares = std::uint64_t{1} << 23;
std::vector<std::array<std::uint64_t, kRegionsPerChunk>> RegionBadWords(const DeviceSummary& report,
                                                                        bool* cut = nullptr);

// The bytes of one region of a chunk of `chunkBytes`.
std::uint64_t RegionBytes(std::uint64_t chunkBytes);

// Where region `region` of a chunk of `chunkBytes` ends, within the chunk.
std::uint64_t RegionEnd(std::uint64_t chunkBytes, std::uint64_t region);

}  // namespace quillotron
