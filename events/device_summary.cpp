/*
 * Folds the JSON events of one run, one at a time, into a DeviceSummary, and derives outcome,
 * bandwidth, tested share and a map of bad regions from it. AbsorbEvent has EventPossible check an
 * event's numbers before anything is stored, then passes it to the function for its kind. Events
 * must come in the order they were written: the chunk list of a start or chunks event places the
 * faults after it, and a fault waits for its pass event to get a name. Faults leave spans of
 * tested memory in badSpans, which RegionBadWords spreads over the regions of the last chunk list.
 */
#include "events/device_summary.h"

#include <algorithm>
#include <limits>

#include "events/event_fields.h"
#include "events/tested_share.h"

namespace quillotron {

namespace {

using Json = nlohmann::json;


// Treats an absent count as zero; callers that must tell the two apart use CountField itself.
std::uint64_t CountOr0(const Json& object, const char* field) { return CountField(object, field).value_or(0); }


// Where chunk `chunk` begins in all tested memory; none past the list.
std::optional<std::uint64_t> ChunkStart(const std::vector<std::uint64_t>& chunks, std::uint64_t chunk) {
  // With chunks of 100 and 50 bytes, chunk 1 starts at 100 and chunk 2 has no start. The sum below
  // can't wrap, since a list is stored only after ChunksPossible accepted it.
  if (chunk >= chunks.size()) return std::nullopt;
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < chunk; ++i) start += chunks[i];
  return start;
}

// A list that ChunksPossible let through: its sum is a count.
std::uint64_t Sum(const std::vector<std::uint64_t>& counts) {
  std::uint64_t sum = 0;
  for (const std::uint64_t count : counts) sum += count;
  return sum;
}

// A list of counts, or none.
std::optional<std::vector<std::uint64_t>> Counts(const Json& object, const char* field) {
  auto list = object.find(field);
  if (list == object.end() || !list->is_array()) return std::nullopt;
  std::vector<std::uint64_t> counts;
  for (const Json& value : *list) {
    // One unfit entry voids the whole list: skipping it would shift the later counts to the wrong
    // chunk, region or bit. An empty array is still a list, not none.
    if (!value.is_number_unsigned()) return std::nullopt;
    counts.push_back(value.get<std::uint64_t>());
  }
  return counts;
}

// Counts add up over a whole file; at the top of their type they stay there.
std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b) {
  // Compares with the room left above b, as a + b itself could wrap before the test.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A chunk list a run can write: at most kMostChunks chunks, none larger than
// the device's memory (when the start told it), all of them within 2^64
// bytes, so that every offset in the tested memory is a count.
bool ChunksPossible(const std::vector<std::uint64_t>& chunks, std::uint64_t globalMemory) {
  if (chunks.size() > kMostChunks) return false;
  std::uint64_t total = 0;
  for (const std::uint64_t chunk : chunks) {
    // A globalMemory of 0 means the size is unknown and sets no limit. The chunk is held against
    // the room left, so total never wraps.
    if ((globalMemory > 0 && chunk > globalMemory) || chunk > std::numeric_limits<std::uint64_t>::max() - total)
      return false;
    total += chunk;
  }
  return true;
}

// A span already in the map goes on adding up even when the map is full; only new spans are
// dropped then, and spansCut tells that the map is incomplete.
void AddSpan(DeviceSummary& report, const MemorySpan& span, std::uint64_t badWords) {
  auto found = report.badSpans.find(span);
  if (found != report.badSpans.end()) {
    found->second = AddCapped(found->second, badWords);
  } else if (report.badSpans.size() < DeviceSummary::kMostSpans) {
    report.badSpans.emplace(span, badWords);
  } else {
    report.spansCut = true;
  }
}

// An absent value passes. The bound itself is excluded, so callers with an inclusive limit add 1,
// while 256 for an exit status lets 0 to 255 through.
bool BelowOr(const std::optional<std::uint64_t>& value, std::uint64_t bound) { return !value || *value < bound; }

// A number of the field, or none (a field of another type counts as absent).
std::optional<double> Number(const Json& object, const char* field) {
  auto value = object.find(field);
  if (value == object.end() || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// None means the event did not tell, which a plain bool would confuse with false.
std::optional<bool> Flag(const Json& object, const char* field) {
  auto value = object.find(field);
  if (value == object.end() || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Both limits are allowed, and a reading that was not given passes.
bool TemperatureOr(const std::optional<double>& celsius) {
  return !celsius || (*celsius >= kLowestTemperatureC && *celsius <= kHighestTemperatureC);
}

// The end's object of the run's health changes, or nullptr.
const Json* EndHealth(const Json& event) {
  auto health = event.find("health");
  return health != event.end() && health->is_object() ? &*health : nullptr;
}

// The error counts need no limit here: they are not summed, and Rise subtracts only when the last
// count is not below the first.
bool HealthPossible(const Json& event) {
  return TemperatureOr(Number(event, "temperatureC")) && TemperatureOr(Number(event, "memoryTemperatureC")) &&
         BelowOr(CountField(event, "memoryClockMHz"), kMostMemoryClockMHz + 1);
}

bool EndHealthPossible(const Json& event) {
  const Json* health = EndHealth(event);
  if (health == nullptr) return true;
  const auto perHour = Number(*health, "correctedPerHour");
  return TemperatureOr(Number(*health, "highestTemperatureC")) &&
         TemperatureOr(Number(*health, "highestMemoryTemperatureC")) &&
         (!perHour || (*perHour >= 0 && *perHour <= kMostCorrectedPerHour));
}

// Whether every number of the event that the report uses as an index, a size
// or a sum lies within what a run writes.
bool EventPossible(const DeviceSummary& report, const std::string& kind, const Json& event) {
  if (kind == "start") {
    // The memory size comes from this same event, since the report has not taken it over yet; a
    // later chunks event is held against the stored one.
    std::uint64_t globalMemory = 0;
    if (auto card = event.find("device"); card != event.end() && card->is_object())
      globalMemory = CountOr0(*card, "globalMemory");
    const auto chunks = Counts(event, "chunks");
    return !chunks || ChunksPossible(*chunks, globalMemory);
  }
  if (kind == "chunks") {
    const auto chunks = Counts(event, "chunks");
    return !chunks || ChunksPossible(*chunks, report.globalMemory);
  }
  if (kind == "fault") {
    // This limits the index to what a run could have, not to the present list. A chunk past that
    // list passes, and its fault is then counted without a place in memory.
    if (!BelowOr(CountField(event, "chunk"), kMostChunks) || !BelowOr(CountField(event, "highestChunk"), kMostChunks)) return false;
    auto map = event.find("map");
    if (map == event.end() || !map->is_array()) return true;
    for (const Json& entry : *map) {
      if (!entry.is_object()) continue;
      const auto badWords = Counts(entry, "badWords");
      // With the region size and the number of regions both limited, the product AbsorbMap forms
      // from them is limited too.
      if (!BelowOr(CountField(entry, "chunk"), kMostChunks) || !BelowOr(CountField(entry, "regionBytes"), kMostRegionBytes + 1) ||
          (badWords && badWords->size() > kRegionsPerChunk))
        return false;
    }
    return true;
  }
  if (kind == "pass") {
    // The rate is checked because AbsorbPass works out the bytes from it when the event gives
    // none.
    auto rate = event.find("gigabytesPerSecond");
    return BelowOr(CountField(event, "milliseconds"), kMostPassMilliseconds + 1) &&
           (rate == event.end() || !rate->is_number() ||
            (rate->get<double>() >= 0 && rate->get<double>() <= kMostGigabytesPerSecond));
  }
  if (kind == "error") {
    auto code = event.find("code");
    return code == event.end() || !code->is_number_integer() ||
           (code->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
            code->get<std::int64_t>() <= std::numeric_limits<int>::max());
  }
  if (kind == "end") return BelowOr(CountField(event, "exitStatus"), 256) && EndHealthPossible(event);
  if (kind == "health") return HealthPossible(event);
  // An event of an unknown kind passes; AbsorbEvent then leaves the report as it is and still
  // returns true.
  return true;
}

void AbsorbStart(DeviceSummary& report, const Json& event) {
  report.started = true;
  if (auto card = event.find("device"); card != event.end() && card->is_object()) {
    report.name = TextField(*card, "name");
    report.boardName = TextField(*card, "boardName");
    report.pciBusId = TextField(*card, "pciBusId");
    report.uuid = TextField(*card, "uuid");
    report.driver = TextField(*card, "driver");
    report.globalMemory = CountOr0(*card, "globalMemory");
    auto ecc = card->find("errorCorrection");
    // A missing or non-boolean field reads as no error correction.
    report.errorCorrection = ecc != card->end() && ecc->is_boolean() && ecc->get<bool>();
  }
  if (auto platform = event.find("platform"); platform != event.end() && platform->is_object())
    report.platform = TextField(*platform, "name");
  report.version = TextField(event, "version");
  report.host = TextField(event, "host");
  report.plan = TextField(event, "plan");
  report.seed = CountOr0(event, "seed");
  report.time = TextField(event, "time");
  // Without a readable list the old one is cleared, so faults that follow find no chunk and get no
  // place.
  report.chunks = Counts(event, "chunks").value_or(std::vector<std::uint64_t>());
  report.testedBytes = CountField(event, "testedBytes");
  // The run's own total stands above the sum. The list is looked up again because an empty list
  // means 0 bytes tested, while an absent one leaves the amount unknown.
  if (!report.testedBytes && Counts(event, "chunks")) report.testedBytes = Sum(report.chunks);
}

// The "map" of a fault: the bad words of each region of each chunk that had
// any. False when the event has none, or one that cannot be read.
bool AbsorbMap(DeviceSummary& report, const Json& event) {
  auto map = event.find("map");
  if (map == event.end() || !map->is_array()) return false;
  for (const Json& entry : *map) {
    if (!entry.is_object()) continue;
    const auto chunk = CountField(entry, "chunk");
    const auto regionBytes = CountField(entry, "regionBytes");
    const auto badWords = Counts(entry, "badWords");
    // An entry that lacks a field is left out and the others still count. A region size of 0 would
    // put all regions at the chunk's start.
    if (!chunk || !regionBytes || *regionBytes == 0 || !badWords) continue;
    const auto start = ChunkStart(report.chunks, *chunk);
    if (!start) continue;
    const std::uint64_t chunkBytes = report.chunks[*chunk];
    for (std::uint64_t region = 0; region < badWords->size(); ++region) {
      const std::uint64_t offset = region * *regionBytes;
      if ((*badWords)[region] == 0 || offset >= chunkBytes) continue;
      // The last region may be shorter: in a chunk of 1000 bytes with regions of 300, region 3
      // starts at 900 and is 100 long.
      const std::uint64_t length = std::min(*regionBytes, chunkBytes - offset);
      AddSpan(report, {*start + offset, length}, (*badWords)[region]);
    }
  }
  // An array counts as a map even when none of its entries could be placed; AbsorbFault then adds
  // no span of its own.
  return true;
}

void AbsorbFault(DeviceSummary& report, const Json& event) {
  ++report.faults;
  FailingPass pass{.loop = CountOr0(event, "loop"),
                   .test = CountOr0(event, "test"),
                   .pass = CountOr0(event, "pass"),
                   .name = {},
                   .chunk = CountOr0(event, "chunk"),
                   .chunkOffset = CountOr0(event, "chunkOffset"),
                   .testedOffset = CountOr0(event, "testedOffset"),
                   .expected = CountOr0(event, "expected"),
                   .found = CountOr0(event, "found"),
                   .badWords = CountOr0(event, "badWords"),
                   .highestChunk = CountField(event, "highestChunk"),
                   .highestOffset = CountField(event, "highestOffset"),
                   .highestChunkOffset = std::nullopt};
  // The event tells the highest byte within all tested memory only; the
  // chunk list the fault was found in places it within its chunk.
  if (pass.highestChunk && pass.highestOffset) {
    // The offset is compared with the start before subtracting, as the difference is unsigned.
    // With chunks of 100 and 50 bytes, a highest offset of 120 in chunk 1 becomes 20; one outside
    // its chunk stays unknown.
    if (const auto start = ChunkStart(report.chunks, *pass.highestChunk);
        start && *pass.highestOffset >= *start && *pass.highestOffset - *start < report.chunks[*pass.highestChunk])
      pass.highestChunkOffset = *pass.highestOffset - *start;
  }
  report.badWords = AddCapped(report.badWords, pass.badWords);
  AbsorbFaultAddresses(report.addresses, event);
  if (const std::string reread = TextField(event, "reread"); reread == "stored") {
    report.rereadStored = AddCapped(report.rereadStored, 1);
  } else if (reread == "readError") {
    report.rereadReadError = AddCapped(report.rereadReadError, 1);
  }
  // Counts are added bit by bit, so a list of another length is ignored whole.
  if (auto bits = Counts(event, "bitCounts"); bits && bits->size() == report.bitCounts.size()) {
    for (std::size_t bit = 0; bit < bits->size(); ++bit)
      report.bitCounts[bit] = AddCapped(report.bitCounts[bit], (*bits)[bit]);
  }
  // Without a map, all the pass's bad words are put in the region of its
  // lowest failing byte, the one place known.
  if (!AbsorbMap(report, event)) {
    if (const auto start = ChunkStart(report.chunks, pass.chunk);
        start && pass.chunkOffset < report.chunks[pass.chunk]) {
      const std::uint64_t regionBytes = RegionBytes(report.chunks[pass.chunk]);
      // The division drops the remainder and so finds the region's start: offset 606216 with
      // regions of 16384 bytes is in region 37, which starts at 606208.
      const std::uint64_t offset = pass.chunkOffset / regionBytes * regionBytes;
      const std::uint64_t length = std::min(regionBytes, report.chunks[pass.chunk] - offset);
      // At least one bad word, so that a fault that told no count still marks its region.
      AddSpan(report, {*start + offset, length}, std::max<std::uint64_t>(pass.badWords, 1));
    }
  }
  // Only the first kKeptPasses are kept in detail; the totals above have already counted this one.
  // The move comes last because pass is read until here.
  if (report.failingPasses.size() < DeviceSummary::kKeptPasses) report.failingPasses.push_back(std::move(pass));
}

void AbsorbPass(DeviceSummary& report, const Json& event) {
  ++report.passes;
  const std::uint64_t loop = CountOr0(event, "loop");
  const std::uint64_t milliseconds = CountOr0(event, "milliseconds");
  double bytes = static_cast<double>(CountOr0(event, "bytes"));
  // One GB/s is 1e6 bytes per millisecond, so 2 GB/s over 500 ms gives 1e9 bytes. A pass of 0 ms
  // counts as 1, as the bandwidth series counts it.
  if (!CountField(event, "bytes")) {
    auto rate = event.find("gigabytesPerSecond");
    if (rate != event.end() && rate->is_number())
      bytes = rate->get<double>() * 1e6 * static_cast<double>(std::max<std::uint64_t>(milliseconds, 1));
  }
  report.bandwidth.Add(milliseconds, bytes, loop);
  report.passBytes = AddCapped(report.passBytes, CountOr0(event, "bytes"));
  report.passMilliseconds = AddCapped(report.passMilliseconds, milliseconds);
  // A fault event comes just before its pass's event, which names the test.
  if (!report.failingPasses.empty()) {
    FailingPass& last = report.failingPasses.back();
    // Once the list is full, its last entry may belong to an older pass, so loop, test and pass
    // must all match before the name is given. A name already set stays.
    if (last.name.empty() && last.loop == loop && last.test == CountOr0(event, "test") &&
        last.pass == CountOr0(event, "pass"))
      last.name = TextField(event, "name");
  }
}

// The last count less the first; none when either is unknown or the count
// went down.
std::optional<std::uint64_t> Rise(const std::optional<std::uint64_t>& first, const std::optional<std::uint64_t>& last) {
  if (!first || !last || *last < *first) return std::nullopt;
  return *last - *first;
}

void AbsorbHealth(DeviceSummary& report, const Json& event) {
  // Created by the first reading, so a report without health stays distinct from one whose
  // readings told nothing.
  HealthSummary& health = report.health ? *report.health : report.health.emplace();
  health.readings = AddCapped(health.readings, 1);
  health.source = TextField(event, "source");
  // The current values are replaced by each reading, even by none, so they show what the latest
  // one told and not a mix of several.
  health.temperatureC = Number(event, "temperatureC");
  health.memoryTemperatureC = Number(event, "memoryTemperatureC");
  health.memoryClockMHz = CountField(event, "memoryClockMHz");
  health.correctedErrors = CountField(event, "correctedErrors");
  health.uncorrectedErrors = CountField(event, "uncorrectedErrors");
  health.badPages = CountField(event, "badPages");
  const auto rows = event.find("remappedRows");
  // A named object, as the reference below needs something that outlives its own line. Being
  // empty, it turns all four row fields into none.
  const Json noRows = Json::object();
  const Json& remapped = rows != event.end() && rows->is_object() ? *rows : noRows;
  health.remappedCorrected = CountField(remapped, "corrected");
  health.remappedUncorrected = CountField(remapped, "uncorrected");
  health.remapPending = Flag(remapped, "pending");
  health.remapFailed = Flag(remapped, "failed");
  health.retiredPagesPending = Flag(event, "retiredPagesPending");
  // The base is the first reading that tells the count, not simply the first reading; until one
  // does, the rise stays unknown.
  if (!health.firstCorrected) health.firstCorrected = health.correctedErrors;
  if (!health.firstUncorrected) health.firstUncorrected = health.uncorrectedErrors;
  if (!health.firstBadPages) health.firstBadPages = health.badPages;
  // Worked out anew from the base at each reading: 3 at first and 7 now give 4. A reading without
  // the count makes the rise unknown again until the next one that has it.
  health.correctedDuringRun = Rise(health.firstCorrected, health.correctedErrors);
  health.uncorrectedDuringRun = Rise(health.firstUncorrected, health.uncorrectedErrors);
  health.badPagesAdded = Rise(health.firstBadPages, health.badPages);
  health.highestTemperatureC = Hotter(health.highestTemperatureC, health.temperatureC);
  health.highestMemoryTemperatureC = Hotter(health.highestMemoryTemperatureC, health.memoryTemperatureC);
  // Read after a pass, the reading belongs to the time the passes have run.
  health.temperatures.Add(report.bandwidth.Milliseconds(), health.temperatureC, health.memoryTemperatureC);
}

// The end's word on the run's health: its changes, counted by the run
// itself from every reading, stand above those the fold worked out.
void AbsorbEndHealth(DeviceSummary& report, const Json& event) {
  const Json* changes = EndHealth(event);
  const std::string reason = TextField(event, "healthReason");
  // Returns before health is created, so an end that says nothing of it does not make the report
  // look as if it had readings.
  if (changes == nullptr && reason.empty()) return;
  HealthSummary& health = report.health ? *report.health : report.health.emplace();
  health.reason = reason;
  if (changes == nullptr) return;
  if (const std::string source = TextField(*changes, "source"); !source.empty()) health.source = source;
  // A count the end leaves out keeps the value worked out from the readings. This must run after
  // the last reading, since AbsorbHealth would overwrite these changes.
  if (const auto count = CountField(*changes, "correctedErrors")) health.correctedDuringRun = count;
  if (const auto count = CountField(*changes, "uncorrectedErrors")) health.uncorrectedDuringRun = count;
  if (const auto count = CountField(*changes, "badPagesAdded")) health.badPagesAdded = count;
  health.correctedPerHour = Number(*changes, "correctedPerHour");
  health.highestTemperatureC = Hotter(health.highestTemperatureC, Number(*changes, "highestTemperatureC"));
  health.highestMemoryTemperatureC =
      Hotter(health.highestMemoryTemperatureC, Number(*changes, "highestMemoryTemperatureC"));
}

}  // namespace

// Gives the size that splits a chunk into at most kRegionsPerChunk regions. With 64 regions, 1 MiB
// gives 16384 bytes each, and 100 bytes give 2, so the later regions lie past the end. An empty
// chunk gives 1, as callers divide by the result.
std::uint64_t RegionBytes(std::uint64_t chunkBytes) {
  // Rounded up without adding first: a chunk near 2^64 bytes would wrap.
  return std::max<std::uint64_t>(chunkBytes / kRegionsPerChunk + (chunkBytes % kRegionsPerChunk != 0), 1);
}

// Regions past the end of a small chunk end at chunkBytes and are empty: with 100 bytes in regions
// of 2, region 49 ends at 100, and so does region 50. The rest is compared before adding, so the
// end can't pass the chunk's.
std::uint64_t RegionEnd(std::uint64_t chunkBytes, std::uint64_t region) {
  const std::uint64_t regionBytes = RegionBytes(chunkBytes);
  const std::uint64_t start = region * regionBytes;
  return start >= chunkBytes ? chunkBytes : start + std::min(regionBytes, chunkBytes - start);
}

// Takes one event, in file order. False means that a number lay outside what a run can write, and
// that the report was left untouched.
bool AbsorbEvent(DeviceSummary& report, const Json& event) {
  const std::string kind = TextField(event, "event");
  if (!EventPossible(report, kind, event)) return false;
  if (kind == "start") {
    AbsorbStart(report, event);
  } else if (kind == "loop") {
    ++report.loops;
    report.plannedLoops = CountField(event, "loops");
  } else if (kind == "chunks") {
    // The last list counts: the driver may have taken chunks back.
    auto chunks = Counts(event, "chunks");
    // The sum must be taken before the list is moved from. Without a readable list the tested
    // amount becomes unknown, but the old list stays to place faults.
    report.testedBytes = chunks ? std::optional(Sum(*chunks)) : std::nullopt;
    if (chunks) report.chunks = std::move(*chunks);
  } else if (kind == "pass") {
    AbsorbPass(report, event);
  } else if (kind == "fault") {
    AbsorbFault(report, event);
  } else if (kind == "error") {
    auto code = event.find("code");
    if (code != event.end() && code->is_number_integer()) report.errorCode = code->get<std::int64_t>();
    report.errorMessage = TextField(event, "message");
  } else if (kind == "end") {
    auto outcome = event.find("outcome");
    // An end without an outcome is "unknown", which keeps it apart from "unfinished", the word
    // EndOutcome uses when no outcome was ever stored.
    report.outcome = outcome != event.end() && outcome->is_string() ? outcome->get<std::string>() : "unknown";
    report.exitStatus = CountField(event, "exitStatus");
    report.milliseconds = CountField(event, "milliseconds");
    report.message = TextField(event, "message");
    auto hung = event.find("hung");
    report.hung = hung != event.end() && hung->is_boolean() && hung->get<bool>();
    AbsorbEndHealth(report, event);
  } else if (kind == "health") {
    AbsorbHealth(report, event);
  }
  return true;
}

// What became of the file is asked first, since a node whose file held no events has no outcome
// and would otherwise read as "unfinished".
std::string EndOutcome(const DeviceSummary& report) {
  if (report.presence == DeviceSummary::Presence::Missing) return "missing";
  if (report.presence == DeviceSummary::Presence::Empty) return "empty";
  if (report.presence == DeviceSummary::Presence::Unreadable) return "unreadable";
  return report.outcome.value_or("unfinished");
}

// A fault outweighs the end's own word: a run that broke off or ended in an error after a fault
// counts as failed.
std::string OutcomeOf(const DeviceSummary& report) {
  return report.presence == DeviceSummary::Presence::Events && report.faults > 0 ? "failed" : EndOutcome(report);
}

// Bytes per millisecond divided by 1e6 are GB/s: 1e9 bytes in 500 ms give 2. No pass time gives
// none rather than a division by zero.
std::optional<double> GigabytesPerSecond(const DeviceSummary& report) {
  if (report.passMilliseconds == 0) return std::nullopt;
  return static_cast<double>(report.passBytes) / static_cast<double>(report.passMilliseconds) / 1e6;
}

// None when either size is unknown, so that an unknown share is not shown as 0.
std::optional<double> TestedShareOf(const DeviceSummary& report) {
  if (!report.testedBytes || report.globalMemory == 0) return std::nullopt;
  return TestedShare(*report.testedBytes, report.globalMemory);
}

// Lays the spans over the regions of the last chunk list and gives each region its part of their
// bad words. Chunks and spans are walked together in order of their start, so earlier chunks are
// not searched again for each span.
std::vector<std::array<std::uint64_t, kRegionsPerChunk>> RegionBadWords(const DeviceSummary& report, bool* cut) {
  std::vector<std::array<std::uint64_t, kRegionsPerChunk>> regions(report.chunks.size());
  std::uint64_t shares = 0;
  std::uint64_t chunkStart = 0;
  std::size_t chunk = 0;
  // Spans come in order of their start; a span from before the driver took
  // chunks back may cover parts of several regions, or lie past the memory
  // tested at the end (then it is not drawn).
  for (const auto& [span, badWords] : report.badSpans) {
    const auto [start, length] = span;
    // Can't wrap: a span lies within a chunk of an accepted list, whose total fits in 64 bits.
    const std::uint64_t end = start + length;
    // Moves past chunks that end at or before this span's start. As later spans start no earlier,
    // those chunks are done for good.
    while (chunk < report.chunks.size() && chunkStart + report.chunks[chunk] <= start)
      chunkStart += report.chunks[chunk++];
    // The inner loop walks on copies, as a span may reach into several chunks while the next span
    // may still start in the first of them.
    std::uint64_t at = chunkStart;
    for (std::size_t c = chunk; c < report.chunks.size() && at < end; at += report.chunks[c++]) {
      const std::uint64_t regionBytes = RegionBytes(report.chunks[c]);
      // From here the bounds are offsets within chunk c, cut to the part of the span inside it.
      const std::uint64_t from = std::max(start, at) - at;
      const std::uint64_t to = std::min(end, at + report.chunks[c]) - at;
      for (std::uint64_t region = from / regionBytes; region < kRegionsPerChunk && region * regionBytes < to;
           ++region) {
        // Exactly kMostRegionShares shares are given out, which limits the work when many spans
        // cover many regions. The next one ends the walk, and the regions filled so far are
        // returned with cut set.
        if (shares++ == kMostRegionShares) {
          if (cut != nullptr) *cut = true;
          return regions;
        }
        const std::uint64_t overlap =
            std::min(to, RegionEnd(report.chunks[c], region)) - std::max(from, region * regionBytes);
        // Words are split by bytes covered: 10 bad words in a span of 200 bytes, 50 of them in
        // this region, give 2.5, cut to 2. The product is formed in floating point because it can
        // exceed 64 bits. The length is not 0, as AddSpan is called only with spans of at least
        // one byte.
        const auto share = static_cast<std::uint64_t>(static_cast<long double>(badWords) * overlap / length);
        // A region the span touches gets at least 1, so rounding does not hide it; the regions
        // together may therefore differ from the span's own count.
        regions[c][region] = AddCapped(regions[c][region], std::max<std::uint64_t>(share, 1));
      }
    }
  }
  return regions;
}

}  // namespace quillotron
