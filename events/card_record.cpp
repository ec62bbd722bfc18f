/*
 * Groups the runs of many summaries into one record per card and works out what those runs share.
 * CardRecords hands each run's index to a record through a key map, sorts the indexes by time,
 * copies the card's names from the oldest run and lets Fold add up time, outcomes, addresses and
 * places. Records hold indexes rather than copies, so they mean something only beside the same
 * summaries in the same order.
 */
#include "events/card_record.h"

#include <algorithm>
#include <limits>
#include <set>

namespace quillotron {

namespace {

// Changes A to Z alone, so the result does not depend on the locale and other bytes pass as they
// are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The one key of a card. A tag before each kind keeps a node's name from
// ever equalling a UUID, and a NUL between the node and the id keeps
// "a" + "b:c" apart from "a:b" + "c".
std::string CardKey(const DeviceSummary& run) {
  if (!run.uuid.empty()) return "uuid\n" + Lower(run.uuid);
  // A PCI address is unique only within one machine, hence the node. The NUL is built by count,
  // since a literal "\0" appended as a C string would add nothing.
  if (!run.pciBusId.empty()) return "pci\n" + run.node + std::string(1, '\0') + Lower(run.pciBusId);
  return "device\n" + run.node + std::string(1, '\0') + run.device;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void OrderByTime(std::vector<std::size_t>& runs, const std::vector<DeviceSummary>& summaries) {
  // ISO 8601 times of one zone order as text; a run that tells none goes last.
  std::stable_sort(runs.begin(), runs.end(), [&](std::size_t a, std::size_t b) {
    const std::string& first = summaries[a].time;
    const std::string& second = summaries[b].time;
    // Two runs without a time compare as equal, which keeps the order strict and lets the stable
    // sort leave them as given.
    if (first.empty() || second.empty()) return !first.empty() && second.empty();
    return first < second;
  });
}

void Fold(CardRecord& record, const std::vector<DeviceSummary>& summaries) {
  std::set<std::uint64_t> addresses;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> lit;
  for (const std::size_t index : record.runs) {
    const DeviceSummary& run = summaries[index];
    record.milliseconds = SaturatingAdd(record.milliseconds, run.milliseconds.value_or(run.passMilliseconds));
    const std::string outcome = OutcomeOf(run);
    ++record.outcomes[outcome];
    record.failingRuns += outcome == "failed";
    record.addressesAtLeast = record.addressesAtLeast || run.addresses.AtLeast();
    record.distinctAddresses = std::max(record.distinctAddresses, run.addresses.Count());
    for (const auto& kept : run.addresses.kept) {
      // With the set full, an address already in it is still matched; a new one can't be told
      // apart from others left out, so the count becomes a floor.
      if (addresses.size() == FailingAddresses::kMostKept && !addresses.contains(kept.first)) {
        record.addressesAtLeast = true;
        continue;
      }
      addresses.insert(kept.first);
    }
    if (run.faults == 0) continue;
    const auto regions = RegionBadWords(run);
    for (std::uint64_t chunk = 0; chunk < regions.size(); ++chunk) {
      for (std::uint64_t region = 0; region < kRegionsPerChunk; ++region) {
        // Counts runs, not words: a run visits each place once, so it adds at most one however
        // many words failed there.
        if (regions[chunk][region] > 0) ++lit[{chunk, region}];
      }
    }
  }
  // The union of the kept addresses can be larger than the count of any single run.
  record.distinctAddresses = std::max<std::uint64_t>(record.distinctAddresses, addresses.size());
  for (const auto& [place, runs] : lit) {
    if (runs >= 2) record.repeatedPlaces.push_back({place.first, place.second, runs});
  }
}

}  // namespace

std::vector<CardRecord> CardRecords(const std::vector<DeviceSummary>& summaries) {
  std::vector<CardRecord> records;
  std::map<std::string, std::size_t> byKey;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const DeviceSummary& run = summaries[i];
    if (run.presence != DeviceSummary::Presence::Events) continue;
    // The size before insertion is the index the new record will get; for a known key try_emplace
    // changes nothing.
    const auto [found, added] = byKey.try_emplace(CardKey(run), records.size());
    if (added) records.emplace_back();
    records[found->second].runs.push_back(i);
  }
  for (CardRecord& record : records) {
    OrderByTime(record.runs, summaries);
    // front() exists, as a record is created together with its first run.
    const DeviceSummary& oldest = summaries[record.runs.front()];
    record.uuid = oldest.uuid;
    record.pciBusId = oldest.pciBusId;
    record.node = oldest.node;
    record.device = oldest.device;
    record.name = oldest.name;
    Fold(record, summaries);
  }
  return records;
}

std::string RepeatedPlaceSentence(const RepeatedPlace& place, std::size_t runs) {
  return "region " + std::to_string(place.region) + " of chunk " + std::to_string(place.chunk) + " failed in " +
         std::to_string(place.runs) + " of " + std::to_string(runs) + " runs: a fixed place, likely one chip";
}

// There are 3.6e6 milliseconds in an hour: 10,800,000 give 3.0.
double HoursOf(const CardRecord& record) { return static_cast<double>(record.milliseconds) / 3.6e6; }

}  // namespace quillotron
