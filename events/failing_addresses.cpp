#include "events/failing_addresses.h"

#include <algorithm>
#include <optional>

#include "events/event_fields.h"

namespace quillotron {

namespace {

using Json = nlohmann::json;


// One failing byte as an event names it: all of its fields, a byte's
// values within a byte, or nothing.
struct NamedByte {
  std::uint64_t chunk, chunkOffset, testedOffset;
  std::uint8_t expected, found;
};

std::optional<NamedByte> NamedByteOf(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto chunk = CountField(entry, "chunk"), chunkOffset = CountField(entry, "chunkOffset");
  const auto testedOffset = CountField(entry, "testedOffset");
  const auto expected = CountField(entry, "expected"), found = CountField(entry, "found");
  if (!chunk || !chunkOffset || !testedOffset || !expected || !found || *expected > 0xFF || *found > 0xFF)
    return std::nullopt;
  return NamedByte{*chunk, *chunkOffset, *testedOffset, static_cast<std::uint8_t>(*expected),
                   static_cast<std::uint8_t>(*found)};
}

// The bits `bits` of the byte at byte offset `offset` moved to their place
// in its little-endian 32-bit word.
std::uint32_t WordBits(std::uint64_t offset, std::uint8_t bits) {
  return static_cast<std::uint32_t>(bits) << (8 * (offset % 4));
}

}  // namespace

void AbsorbFaultAddresses(FailingAddresses& addresses, const Json& fault) {
  std::vector<NamedByte> named;
  auto list = fault.find("addresses");
  if (list != fault.end() && list->is_array()) {
    for (const Json& entry : *list) {
      if (const auto byte = NamedByteOf(entry)) named.push_back(*byte);
    }
  } else if (const auto lowest = NamedByteOf(fault)) {
    named.push_back(*lowest);
  }
  // A pass names each byte once; a list that repeats one counts it once.
  std::sort(named.begin(), named.end(),
            [](const NamedByte& a, const NamedByte& b) { return a.testedOffset < b.testedOffset; });
  named.erase(std::unique(named.begin(), named.end(),
                          [](const NamedByte& a, const NamedByte& b) { return a.testedOffset == b.testedOffset; }),
              named.end());
  const std::uint64_t count = std::max<std::uint64_t>(CountField(fault, "addressCount").value_or(0), named.size());
  addresses.mostInOnePass = std::max(addresses.mostInOnePass, count);
  auto flag = fault.find("addressesCut");
  if (count > named.size() || (flag != fault.end() && flag->is_boolean() && flag->get<bool>())) addresses.cut = true;
  for (const NamedByte& byte : named) {
    auto place = addresses.kept.find(byte.testedOffset);
    if (place == addresses.kept.end()) {
      if (addresses.kept.size() == FailingAddresses::kMostKept) {
        addresses.cut = true;
        continue;
      }
      place = addresses.kept.emplace(byte.testedOffset, FailingAddress{byte.chunk, byte.chunkOffset, 0, 0, 0}).first;
    }
    FailingAddress& address = place->second;
    address.foundZero |= WordBits(byte.chunkOffset, static_cast<std::uint8_t>(byte.expected & ~byte.found));
    address.foundOne |= WordBits(byte.chunkOffset, static_cast<std::uint8_t>(~byte.expected & byte.found));
    ++address.passes;
  }
}

}  // namespace quillotron
