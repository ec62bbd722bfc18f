#pragma once

// The runs of one card side by side: the runs a report reads, grouped by
// the card that ran them, into a record of its runs, their dates, the hours
// tested, their outcomes, its distinct failing addresses and the places that
// failed in more than one run. A marginal card fails once in many runs; a
// place that fails again and again is one bad chip, which no run shows
// alone.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "events/device_summary.h"

namespace quillotron {

// A region of a chunk, as RegionBadWords lays them out, that held bad words
// in `runs` of the card's runs.
struct RepeatedPlace {
  std::uint64_t chunk = 0, region = 0;
  std::uint64_t runs = 0;
};

struct CardRecord {
  // The card, as its oldest run names it.
  std::string uuid, pciBusId, node, device, name;
  // The card's runs, as indexes into the summaries given, oldest first (by
  // the start's time; runs that tell none last, as given).
  std::vector<std::size_t> runs;
  // The runs' ends' milliseconds added up (a run without an end counts its
  // passes' time), stopping at 2^64 - 1.
  std::uint64_t milliseconds = 0;
  std::map<std::string, std::uint64_t> outcomes;  // OutcomeOf each run: how many runs ended so
  std::uint64_t failingRuns = 0;
  // The distinct failing bytes of all its runs, by their offset within the
  // tested memory; a floor when a run's count is, or past kMostKept.
  std::uint64_t distinctAddresses = 0;
  bool addressesAtLeast = false;
  // The places lit in two runs or more, by chunk, then region.
  std::vector<RepeatedPlace> repeatedPlaces;
};

// The runs grouped by card: by `uuid`; else, on one node, by `pciBusId`;
// else, on one node, by `device` (the --devices number). Nodes whose file
// is empty, missing or unreadable ran no card and have no record. Records in
// the order of their first run among `summaries`. Letters are compared
// without case, as drivers differ in how they write a UUID or an address.
std::vector<CardRecord> CardRecords(const std::vector<DeviceSummary>& summaries);

// "region 37 of chunk 11 failed in 3 of 5 runs: a fixed place, likely one
// chip".
std::string RepeatedPlaceSentence(const RepeatedPlace& place, std::size_t runs);

// The record's hours tested.
double HoursOf(const CardRecord& record);

}  // namespace quillotron
