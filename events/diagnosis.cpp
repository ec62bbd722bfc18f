#include "events/diagnosis.h"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <vector>

namespace quillotron {

namespace {

std::uint32_t WrongBits(const FailingAddress& address) { return address.foundZero | address.foundOne; }

// A handful of addresses, each with the same bits wrong, and no more bad
// words than those addresses can count.
bool OneCell(const DeviceSummary& report) {
  const FailingAddresses& addresses = report.addresses;
  if (addresses.AtLeast() || addresses.kept.empty() || addresses.Count() > kCellAddresses) return false;
  const std::uint32_t bits = WrongBits(addresses.kept.begin()->second);
  for (const auto& [offset, address] : addresses.kept) {
    if (WrongBits(address) != bits) return false;
  }
  const std::uint64_t faults = std::max<std::uint64_t>(report.faults, 1);
  return report.badWords <= faults * addresses.Count() * kCellWordsPerPass;
}

// The regions with bad words, in the order of all tested memory, by their
// index over every chunk's kRegionsPerChunk regions.
std::vector<std::uint64_t> LitRegions(const std::vector<std::array<std::uint64_t, kRegionsPerChunk>>& regions) {
  std::vector<std::uint64_t> lit;
  for (std::uint64_t chunk = 0; chunk < regions.size(); ++chunk) {
    for (std::uint64_t region = 0; region < kRegionsPerChunk; ++region) {
      if (regions[chunk][region] > 0) lit.push_back(chunk * kRegionsPerChunk + region);
    }
  }
  return lit;
}

// One or two bit positions carry most of the wrong bits, at more addresses
// than a cell has, in more than one region.
bool OneDataBit(const DeviceSummary& report, std::size_t litRegions) {
  std::array<std::uint64_t, 32> counts = report.bitCounts;
  std::sort(counts.begin(), counts.end(), std::greater<>());
  const long double all = std::accumulate(counts.begin(), counts.end(), 0.0L);
  if (all == 0) return false;
  const long double topTwo = static_cast<long double>(counts[0]) + counts[1];
  return topTwo >= kDataBitShare * all && report.addresses.Count() > kCellAddresses && litRegions > 1;
}

// The failing regions touch one another, and the failing passes found, on
// average, a dense share of their words bad.
bool DenseSpan(const DeviceSummary& report, const std::vector<std::uint64_t>& lit) {
  if (lit.empty() || lit.back() - lit.front() + 1 != lit.size()) return false;
  long double words = 0;
  for (const std::uint64_t place : lit) {
    const std::uint64_t chunk = place / kRegionsPerChunk;
    const std::uint64_t region = place % kRegionsPerChunk;
    const std::uint64_t bytes = report.chunks[chunk];
    const std::uint64_t start = std::min(RegionEnd(bytes, region), region * RegionBytes(bytes));
    words += static_cast<long double>(RegionEnd(bytes, region) - start) / 4;
  }
  if (words == 0) return false;
  const long double perPass = static_cast<long double>(report.badWords) / std::max<std::uint64_t>(report.faults, 1);
  return perPass >= kDenseSpanShare * words;
}

struct Reading {
  DiagnosisKind kind;
  const char* name;
  const char* words;
  const char* finding;
  const char* advice;
};

constexpr Reading kReadings[] = {
    {DiagnosisKind::SingleCell, "singleCell", "single cell",
     "One cell of the memory is bad: the same bits fail at one or a handful of addresses.",
     "Return the card, or have its driver retire the page that holds the cell, and test again."},
    {DiagnosisKind::DataBit, "dataBit", "data bit",
     "The same one or two bits fail at many addresses across regions: a data line or one memory chip's pin.",
     "Return the card: a failing data line or chip cannot be worked around."},
    {DiagnosisKind::Region, "region", "region",
     "A dense span of memory fails: a row, bank or channel region of one chip.",
     "Return the card: one part of its memory is failing."},
    {DiagnosisKind::Scattered, "scattered", "scattered",
     "Errors at many addresses, bits and regions: the memory is unstable.",
     "Check the card's cooling, clocks and power (undo any overclock) and test again; return it if the errors stay."},
};

const Reading& ReadingOf(DiagnosisKind kind) {
  for (const Reading& reading : kReadings) {
    if (reading.kind == kind) return reading;
  }
  return kReadings[3];
}

DiagnosisKind KindOf(const DeviceSummary& report) {
  if (OneCell(report)) return DiagnosisKind::SingleCell;
  const std::vector<std::uint64_t> lit = LitRegions(RegionBadWords(report));
  if (OneDataBit(report, lit.size())) return DiagnosisKind::DataBit;
  if (DenseSpan(report, lit)) return DiagnosisKind::Region;
  return DiagnosisKind::Scattered;
}

}  // namespace

std::optional<Diagnosis> Diagnose(const DeviceSummary& report) {
  if (report.faults == 0) return std::nullopt;
  const Reading& reading = ReadingOf(KindOf(report));
  Diagnosis diagnosis{reading.kind, reading.finding, reading.advice, std::nullopt};
  if (report.rereadStored > 0) {
    diagnosis.stored = true;
  } else if (report.rereadReadError > 0) {
    // What was read wrong was stored right: no cell or line of the chip to blame.
    diagnosis.stored = false;
    diagnosis.advice =
        "Read again, the failing bytes held what was expected: the errors arose on reading (the memory's bus, its "
        "clocks or voltage), not in the cells; check the card's cooling, clocks and power and test again.";
  }
  return diagnosis;
}

const char* DiagnosisName(DiagnosisKind kind) { return ReadingOf(kind).name; }

const char* DiagnosisWords(DiagnosisKind kind) { return ReadingOf(kind).words; }

}  // namespace quillotron
