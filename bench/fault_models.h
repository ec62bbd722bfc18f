#pragma once

// The faults of the campaign: for each fault model and each place where it
// is aimed, a random instance as a setting of the fault-injection shim.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quillotron::campaign {

// Four chunks of 16 MiB: a small GPU made of the processor's device.
constexpr std::uint32_t kChunks = 4;
constexpr std::uint32_t kChunkBytes = 16u << 20;

struct FaultModel {
  const char* name;
  // Whether every procedure that writes the faulty place must find it exactly.
  bool mustBeExact;
};

const std::vector<FaultModel>& FaultModels();

// A test procedure, named by the kernel that writes its chunks, or the whole
// plan when `writer` is empty.
struct Target {
  const char* name;
  const char* writer;
};

const std::vector<Target>& Targets();

// The QUILLOTRON_SHIM_CORRUPT value for one random instance of `model` aimed
// at `target`.
std::string DrawFault(std::size_t model, const Target& target, std::mt19937_64& random);

}  // namespace quillotron::campaign
