/*
 * Turns the shim's environment variables into one ShimConfig. ReadShimConfig asks the Environment
 * callback for a variable's text and hands it to a small parser, which answers with an empty
 * optional or false when the text does not fit. A refused setting is then added to config.errors
 * as "NAME=text", so that parsing goes on with the next variable instead of stopping. The parsers
 * are strict: a number must fill its whole field, and list items are cut at commas by Split before
 * their parts are looked at.
 */
#include "testing/fault_injection/shim_config.h"

#include <charconv>
#include <sstream>

namespace quillotron::shim {

namespace {

// Unsigned decimal that must use up the whole text. from_chars takes no leading sign or space, so
// "-1" and " 5" fail, the comparison of `end` refuses trailing text as in "10s", and a value above
// UINT64_MAX comes back as an error instead of wrapping.
std::optional<std::uint64_t> Number(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Decimal, or hexadecimal after "0x".
std::optional<std::uint64_t> Mask(const std::string& text) {
  if (!text.starts_with("0x")) return Number(text);
  std::uint64_t value = 0;
  // from_chars does not know the "0x" prefix even in base 16: it would read the "0" and stop at
  // the "x". The two characters are therefore skipped by hand, and "0x" with no digits after it is
  // refused.
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size() || text.size() == 2) return std::nullopt;
  return value;
}

// Signed, unlike Number, because the error codes it reads are negative, such as "-5". A leading
// "+" is still refused.
std::optional<std::int32_t> Code(const std::string& text) {
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// getline decides the edge cases: empty text gives no parts at all, "a,,b" gives an empty middle
// part, and a separator at the very end adds no part, so "3," gives just "3". Callers must check
// the number of parts before they index.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

bool ReadFailures(const std::string& text, std::vector<CallFailure>& failures) {
  for (const std::string& item : Split(text, ',')) {
    std::vector<std::string> fields = Split(item, ':');
    // The size test comes first because an empty item, as in "a,,b", splits into no fields, and
    // fields[0] would then be out of bounds.
    if (fields.size() < 2 || fields.size() > 4 || !fields[0].starts_with("cl")) return false;
    CallFailure failure;
    failure.function = fields[0];
    auto occurrence = Number(fields[1]);
    // Occurrences count from 1, so 0 could never match a call.
    if (!occurrence || *occurrence == 0) return false;
    failure.occurrence = *occurrence;
    // With two fields the code keeps the default of CallFailure: "clFinish:3" fails with -5,
    // "clFinish:3:-4" with -4. A kernel name is the fourth field, so it cannot be given without a
    // code.
    if (fields.size() >= 3) {
      auto code = Code(fields[2]);
      if (!code) return false;
      failure.code = *code;
    }
    if (fields.size() == 4) {
      if (fields[3].empty() || fields[0] != "clEnqueueNDRangeKernel") return false;
      failure.kernel = fields[3];
    }
    failures.push_back(failure);
  }
  return true;
}

// Keys may come in any order, and a repeated key overwrites the earlier value. Ranges are checked
// as each key is read, but what a mode needs is checked only after the loop, since "mode" may come
// last or be left out, which means Flip.
std::optional<Corruption> ReadCorruption(const std::string& text) {
  Corruption corruption;
  // Zero is a valid value for these keys, so the field alone cannot tell "given as 0" from "left
  // out". Mask, bytes, stride and count need no such flag: 0 is refused for them, so a 0 after the
  // loop means the key was absent.
  bool hasChunk = false, hasOffset = false, hasBit = false, hasVictim = false, hasAlias = false, hasSource = false;
  for (const std::string& item : Split(text, ',')) {
    size_t equals = item.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string key = item.substr(0, equals);
    std::string value = item.substr(equals + 1);
    if (key == "mode") {
      if (value == "flip") corruption.mode = CorruptMode::Flip;
      else if (value == "stuck0") corruption.mode = CorruptMode::StuckAt0;
      else if (value == "stuck1") corruption.mode = CorruptMode::StuckAt1;
      else if (value == "word") corruption.mode = CorruptMode::Word;
      else if (value == "alias") corruption.mode = CorruptMode::Alias;
      else if (value == "couple") corruption.mode = CorruptMode::Couple;
      else if (value == "ones0") corruption.mode = CorruptMode::AllOnesClears;
      else if (value == "zeros1") corruption.mode = CorruptMode::AllZerosSets;
      else if (value == "neighbour") corruption.mode = CorruptMode::Neighbour;
      else if (value == "chunkalias") corruption.mode = CorruptMode::ChunkAlias;
      else if (value == "readtime") corruption.mode = CorruptMode::ReadTime;
      else if (value == "zero") corruption.mode = CorruptMode::Zero;
      else if (value == "stride")
        corruption.mode = CorruptMode::Stride;
      else if (value == "scatter")
        corruption.mode = CorruptMode::Scatter;
      else if (value == "transfer")
        corruption.mode = CorruptMode::Transfer;
      else return std::nullopt;
      continue;
    }
    if (key == "kernel") {
      corruption.kernel = value;
      continue;
    }
    if (key == "direction") {
      if (value == "toDevice") corruption.direction = TransferWay::ToDevice;
      else if (value == "toHost") corruption.direction = TransferWay::ToHost;
      else return std::nullopt;
      continue;
    }
    if (key == "mask") {
      auto mask = Mask(value);
      // The range is checked before the cast: 0x100000000 would otherwise be cut to 0.
      if (!mask || *mask == 0 || *mask > UINT32_MAX) return std::nullopt;
      corruption.mask = static_cast<std::uint32_t>(*mask);
      continue;
    }
    // The keys left from here on take a decimal number, so keys with text values must be handled
    // above this line.
    auto number = Number(value);
    if (!number) return std::nullopt;
    // A known key with a value out of range matches no branch and ends in the final else, just as
    // an unknown key does. With "bit=8", for example, the test *number < 8 fails, no later branch
    // is for "bit", and the whole setting is refused.
    if (key == "chunk" && *number <= UINT32_MAX) {
      corruption.chunk = static_cast<std::uint32_t>(*number);
      hasChunk = true;
    } else if (key == "offset") {
      corruption.offset = *number;
      hasOffset = true;
    } else if (key == "bit" && *number < 8) {
      corruption.bit = static_cast<std::uint32_t>(*number);
      hasBit = true;
    } else if (key == "launch" && *number > 0) {
      corruption.launch = *number;
    } else if (key == "transfer" && *number > 0) {
      corruption.transfer = *number;
    } else if (key == "alias" && *number >= 2 && *number < 64) {
      corruption.aliasBit = static_cast<std::uint32_t>(*number);
      hasAlias = true;
    } else if (key == "device" && *number > 0 && *number <= UINT32_MAX) {
      corruption.device = static_cast<std::uint32_t>(*number);
    } else if (key == "bytes" && *number > 0) {
      corruption.bytes = *number;
    } else if (key == "stride" && *number > 0) {
      corruption.stride = *number;
    } else if (key == "count" && *number > 0 && *number <= 1000000) {
      corruption.count = *number;
    } else if (key == "after-idle" && *number > 0 && *number <= 86400) {
      corruption.afterIdle = *number;
    } else if (key == "victim") {
      corruption.victim = *number;
      hasVictim = true;
    } else if (key == "distance" && *number > 0 && *number <= UINT32_MAX) {
      corruption.distance = *number;
    } else if (key == "source" && *number <= UINT32_MAX) {
      corruption.source = static_cast<std::uint32_t>(*number);
      hasSource = true;
    } else {
      return std::nullopt;
    }
  }
  if (!hasChunk || !hasOffset) return std::nullopt;
  // Each mode must have the value that describes it. The default case holds the modes that act on
  // a single bit and need just that; a new mode that needs another key must get its own case here,
  // or it will be accepted without it.
  switch (corruption.mode) {
    case CorruptMode::Word: return corruption.mask != 0 ? std::optional(corruption) : std::nullopt;
    case CorruptMode::Alias: return hasAlias ? std::optional(corruption) : std::nullopt;
    case CorruptMode::Couple: return hasVictim && hasBit ? std::optional(corruption) : std::nullopt;
    case CorruptMode::ChunkAlias:
      // A chunk copied onto itself would change nothing, so the source must be another chunk.
      return hasSource && corruption.source != corruption.chunk ? std::optional(corruption) : std::nullopt;
    case CorruptMode::Zero: return corruption.bytes != 0 ? std::optional(corruption) : std::nullopt;
    case CorruptMode::Stride: return hasBit && corruption.stride != 0 ? std::optional(corruption) : std::nullopt;
    case CorruptMode::Scatter: return corruption.count != 0 ? std::optional(corruption) : std::nullopt;
    default: return hasBit ? std::optional(corruption) : std::nullopt;
  }
}

// "N" or "N,device=D", both from 1; with `orExit`, "exit" in place of N
// gives a wait of 0.
std::optional<Hang> ReadWait(const std::string& text, bool orExit) {
  const std::vector<std::string> parts = Split(text, ',');
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  Hang hang;
  if (!orExit || parts[0] != "exit") {
    const auto wait = Number(parts[0]);
    if (!wait || *wait == 0) return std::nullopt;
    hang.wait = *wait;
  }
  if (parts.size() == 2) {
    if (!parts[1].starts_with("device=")) return std::nullopt;
    // 7 is the length of "device=". An empty rest reaches Number as "" and is refused.
    const auto device = Number(parts[1].substr(7));
    if (!device || *device == 0 || *device > UINT32_MAX) return std::nullopt;
    hang.device = static_cast<std::uint32_t>(*device);
  }
  return hang;
}

}  // namespace

ShimConfig ReadShimConfig(Environment environment) {
  ShimConfig config;
  // Only the exact text "1" switches a flag on; other text leaves it off and is not reported as an
  // error.
  auto flag = [&](const char* name) { return environment(name).value_or("") == "1"; };
  auto bytes = [&](const char* name, std::uint64_t unit, std::optional<std::uint64_t>& out) {
    auto text = environment(name);
    if (!text) return;
    auto number = Number(*text);
    // Dividing first keeps the product from wrapping. With a unit of 1048576 the largest number
    // accepted is 17592186044415; one more would be 2^64 bytes, which wraps to 0.
    if (number && *number <= UINT64_MAX / unit) {
      out = *number * unit;
    } else {
      config.errors.push_back(std::string(name) + "=" + *text);
    }
  };

  config.trace = flag("QUILLOTRON_SHIM_TRACE");
  config.asGpu = flag("QUILLOTRON_SHIM_AS_GPU");
  config.failProbeWrites = flag("QUILLOTRON_SHIM_FAIL_PROBE_WRITES");
  bytes("QUILLOTRON_SHIM_GLOBAL_MEM_MIB", 1048576, config.globalMemBytes);
  bytes("QUILLOTRON_SHIM_MAX_ALLOC_MIB", 1048576, config.maxAllocBytes);
  // A unit of 1 takes the number as it stands, here bytes and on the next line a count of buffers.
  bytes("QUILLOTRON_SHIM_REFUSE_BUFFERS_ABOVE", 1, config.refuseBuffersAbove);
  bytes("QUILLOTRON_SHIM_REFUSE_BUFFERS_AFTER", 1, config.refuseBuffersAfter);
  if (auto text = environment("QUILLOTRON_SHIM_COMPUTE_UNITS")) {
    auto units = Number(*text);
    if (units && *units >= 1 && *units <= UINT32_MAX) {
      config.computeUnits = static_cast<std::uint32_t>(*units);
    } else {
      config.errors.push_back("QUILLOTRON_SHIM_COMPUTE_UNITS=" + *text);
    }
  }
  if (auto text = environment("QUILLOTRON_SHIM_FAIL"); text && !ReadFailures(*text, config.failures))
    config.errors.push_back("QUILLOTRON_SHIM_FAIL=" + *text);
  if (auto text = environment("QUILLOTRON_SHIM_HANG")) {
    config.hang = ReadWait(*text, false);
    if (!config.hang) config.errors.push_back("QUILLOTRON_SHIM_HANG=" + *text);
  }
  if (auto text = environment("QUILLOTRON_SHIM_CRASH")) {
    // ReadWait yields a Hang, whose two fields are copied into a Crash. For "exit" the wait stays
    // 0, which cannot be confused with a marker, as a written 0 is refused.
    if (const std::optional<Hang> crash = ReadWait(*text, true)) config.crash = Crash{crash->wait, crash->device};
    if (!config.crash) config.errors.push_back("QUILLOTRON_SHIM_CRASH=" + *text);
  }
  if (auto text = environment("QUILLOTRON_SHIM_BLOCK")) {
    config.block = ReadWait(*text, false);
    if (!config.block) config.errors.push_back("QUILLOTRON_SHIM_BLOCK=" + *text);
  }
  if (auto text = environment("QUILLOTRON_SHIM_CORRUPT")) {
    config.corruption = ReadCorruption(*text);
    if (!config.corruption) config.errors.push_back("QUILLOTRON_SHIM_CORRUPT=" + *text);
  }
  config.logPath = environment("QUILLOTRON_SHIM_LOG").value_or("");
  if (auto text = environment("QUILLOTRON_SHIM_IDENTITY")) {
    if (auto models = ReadIdentityModels(*text)) {
      config.identities = *models;
    } else {
      config.errors.push_back("QUILLOTRON_SHIM_IDENTITY=" + *text);
    }
  }
  config.driver = ReadDriverModelSettings(environment, config.errors);
  return config;
}

}  // namespace quillotron::shim
