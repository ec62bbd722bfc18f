/*
 * Turns a folded device summary into the text a run ends with. EndSummaryText adds labelled rows
 * in a fixed order, and the helpers above it each word one value. An empty string or an empty
 * optional from a helper means that its row is left out. DiagnosisLine asks the same Diagnose as
 * the full summary, so the short status and the long text agree on the kind. The report is only
 * read here, so it must have absorbed its events before the call.
 */
#include "events/end_summary.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "common/number_format.h"
#include "events/diagnosis.h"

namespace quillotron {

namespace {

// The most addresses the summary names one by one.
constexpr std::size_t kNamedAddresses = 4;

// Only a count of exactly 1 takes the singular, so zero reads "0 loops".
std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return FormatThousands(count) + " " + (count == 1 ? one : many);
}

// "bit 5", "bits 3, 4".
std::string BitsOf(std::uint32_t bits) {
  std::string list;
  for (int bit = 0; bit < 32; ++bit) {
    // The shift binds tighter than the mask, so this tests one bit at a time from the lowest up:
    // 0x18 gives "3, 4".
    if ((bits >> bit & 1u) == 0) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(bit);
  }
  // An empty mask would leave "bits " with nothing after it, so callers pass only masks that are
  // not zero.
  return (std::popcount(bits) == 1 ? "bit " : "bits ") + list;
}

std::string PlaceOf(std::uint64_t testedOffset, const FailingAddress& address) {
  return FormatPlace(testedOffset, address.chunk, address.chunkOffset);
}

// The total is the larger of the two counts, so an address seen in 3 passes of a log that counted
// only 2 reads "3 of 3", not "3 of 2".
std::string SeenIn(const FailingAddress& address, const DeviceSummary& report) {
  return "in " + FormatThousands(address.passes) + " of " +
         Counted(std::max(report.passes, address.passes), "pass", "passes");
}

std::string Line(const char* name, const std::string& value) {
  std::string line = name;
  line += ':';
  // Padding brings the value to column 13: "Device:" has 7 characters and gets 6 spaces. A label
  // too long for that still keeps one space before its value.
  line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
  return line + value + "\n";
}

std::string DeviceText(const DeviceSummary& report, const std::string& deviceId) {
  std::string where = deviceId;
  // The separator depends on what is already there, so a missing device id or bus id leaves no
  // stray comma.
  if (!report.pciBusId.empty()) where += (where.empty() ? "PCI " : ", PCI ") + report.pciBusId;
  if (!report.uuid.empty()) where += (where.empty() ? "UUID " : ", UUID ") + report.uuid;
  const std::string name = report.name.empty() ? "unknown device" : report.name;
  return where.empty() ? name : name + " (" + where + ")";
}

std::string TestedText(const DeviceSummary& report) {
  if (!report.testedBytes) return "nothing: the run claimed no memory";
  // Shifting by 20 rounds down to whole MiB: 536,870,912 bytes read as 512.
  std::string text = FormatThousands(*report.testedBytes >> 20) + " MiB";
  if (const auto share = TestedShareOf(report)) {
    // The share is capped so that the line never claims more than 100.0 % of the memory.
    text += ", " + FormatFixed(std::min(*share, 1.0) * 100, 1) + " % of the " +
            FormatThousands(report.globalMemory >> 20) + " MiB the driver reports";
  }
  return text;
}

// At most one cause follows the outcome, and the order decides which: a hang hides an error code,
// which hides a health reason, which hides a plain message.
std::string OutcomeText(const DeviceSummary& report) {
  std::string text = OutcomeOf(report);
  if (report.hung) return text + ": the device hung";
  if (report.errorCode) return text + ": error " + std::to_string(*report.errorCode) + ", " + report.errorMessage;
  if (report.health && !report.health->reason.empty()) return text + ": " + report.health->reason;
  if (!report.message.empty()) return text + ": " + report.message;
  return text;
}

std::string DiagnosisText(const Diagnosis& diagnosis) {
  std::string text = std::string(DiagnosisWords(diagnosis.kind)) + ". " + diagnosis.finding;
  // Comparing the optional with true leaves out both other cases: a byte that read back right and
  // a byte that was not read again.
  if (diagnosis.stored == true)
    text += " Read again, the failing byte still differed: the error is stored in the memory.";
  return text + " " + diagnosis.advice;
}

// For a clean run of many loops or of a duration.
std::string CleanTimeText(const DeviceSummary& report) {
  // A planned count of 0 stands for a run without a fixed end, which qualifies even if it stopped
  // within its first loop.
  const bool repeated = report.loops > 1 || report.plannedLoops == std::uint64_t{0};
  if (report.faults > 0 || !repeated || report.passMilliseconds == 0) return {};
  return "no error in " + FormatDuration(report.passMilliseconds) +
         " of testing: a fault that shows at least once every " +
         FormatDuration(RuledOutMilliseconds(report.passMilliseconds)) + " would have shown with 95 % probability";
}

}  // namespace

// Whole division drops the remainder: 3,000 ms give 1,000, and anything below 3 ms gives 0.
std::uint64_t RuledOutMilliseconds(std::uint64_t milliseconds) { return milliseconds / 3; }

std::string WrongBitsText(const FailingAddress& address) {
  // Bits seen wrong in both directions are taken out of the two stuck masks, so each bit is named
  // once. With 0x81 found zero and 0x82 found one, bit 7 flips, bit 0 is stuck at 0 and bit 1 at
  // 1.
  const std::uint32_t both = address.foundZero & address.foundOne;
  std::vector<std::string> parts;
  if (const std::uint32_t zero = address.foundZero & ~both; zero != 0) parts.push_back(BitsOf(zero) + " stuck at 0");
  if (const std::uint32_t one = address.foundOne & ~both; one != 0) parts.push_back(BitsOf(one) + " stuck at 1");
  if (both != 0) parts.push_back(BitsOf(both) + " flipping");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string AddressesText(const DeviceSummary& report) {
  const FailingAddresses& addresses = report.addresses;
  // The code below dereferences the first and last kept entries, so an empty set has to leave
  // here.
  if (addresses.kept.empty()) return {};
  const std::string count =
      (addresses.AtLeast() ? "at least " : "") + Counted(addresses.Count(), "address", "addresses");
  auto named = [&](const auto& entry) {
    return PlaceOf(entry.first, entry.second) + ", " + WrongBitsText(entry.second) + ", " +
           SeenIn(entry.second, report);
  };
  if (addresses.Count() == 1)
    return count + " (" + PlaceOf(addresses.kept.begin()->first, addresses.kept.begin()->second) + "), " +
           WrongBitsText(addresses.kept.begin()->second) + ", " + SeenIn(addresses.kept.begin()->second, report);
  // A cut list goes to the span form even when few addresses were kept, because naming them one by
  // one would look complete.
  if (!addresses.AtLeast() && addresses.kept.size() <= kNamedAddresses) {
    std::string text = count + ": ";
    for (auto entry = addresses.kept.begin(); entry != addresses.kept.end(); ++entry)
      text += (entry == addresses.kept.begin() ? "" : "; ") + named(*entry);
    return text;
  }
  // The entries are ordered by tested offset, so the first and the last are the ends of the kept
  // span.
  const auto& lowest = *addresses.kept.begin();
  const auto& highest = *addresses.kept.rbegin();
  // Among equals max_element returns the first, the lowest address. When no address was seen in
  // more than one pass, all tie, which is why the label below can say "the lowest".
  const auto most = std::max_element(addresses.kept.begin(), addresses.kept.end(),
                                     [](const auto& a, const auto& b) { return a.second.passes < b.second.passes; });
  return count + " from " + PlaceOf(lowest.first, lowest.second) + " to " + PlaceOf(highest.first, highest.second) +
         (most->second.passes > 1 ? "; the most seen: " : "; the lowest: ") + named(*most);
}

std::string DiagnosisLine(const DeviceSummary& report) {
  const auto diagnosis = Diagnose(report);
  if (!diagnosis) return {};
  const FailingAddresses& addresses = report.addresses;
  return std::string("Diagnosis: ") + DiagnosisWords(diagnosis->kind) + ", " +
         (addresses.AtLeast() ? "at least " : "") + Counted(addresses.Count(), "address", "addresses") + "\n";
}

std::string EndSummaryText(const DeviceSummary& report, const std::string& deviceId) {
  std::string text = "Summary of the run\n";
  text += Line("Device", DeviceText(report, deviceId));
  if (!report.plan.empty()) text += Line("Plan", report.plan);
  text += Line("Tested", TestedText(report));
  text += Line("Ran", Counted(report.loops, "loop", "loops") + ", " + Counted(report.passes, "pass", "passes"));
  text += Line("Outcome", OutcomeText(report));
  if (report.faults > 0) {
    // As in SeenIn, the total is raised to the failing passes if fewer passes were counted.
    text += Line("Failing", FormatThousands(report.faults) + " of " +
                                Counted(std::max(report.passes, report.faults), "pass", "passes") + ", " +
                                Counted(report.badWords, "bad word", "bad words"));
    if (const std::string addresses = AddressesText(report); !addresses.empty()) text += Line("Addresses", addresses);
  }
  if (const auto diagnosis = Diagnose(report)) text += Line("Diagnosis", DiagnosisText(*diagnosis));
  if (const auto rate = GigabytesPerSecond(report))
    text += Line("Bandwidth", FormatFixed(*rate, 2) + " GB/s over all passes");
  if (report.milliseconds)
    text += Line("Wall time", FormatDuration(*report.milliseconds) + ", the claim of the memory included");
  if (const std::string clean = CleanTimeText(report); !clean.empty()) text += Line("Clean time", clean);
  return text;
}

}  // namespace quillotron
