#pragma once

// The faults of the campaign: for each fault model and each place where it
// is aimed, a random instance as a setting of the fault-injection shim, and
// the plans the campaign runs them against.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quillotron::campaign {

// Four chunks of 16 MiB: a small GPU made of the processor's device.
constexpr std::uint32_t kChunks = 4;
constexpr std::uint32_t kChunkBytes = 16u << 20;

// The plans each model runs against, by the names `quillotron-cli run
// --plan NAME` takes.
constexpr std::array<const char*, 4> kPlans = {"quick", "standard", "extended", "transfer"};

// The idle spells the campaign's runs take (`--idle-gap`); a fault after an
// idle spell needs one of a second less.
constexpr std::uint32_t kIdleGapSeconds = 2;

// The arguments of `quillotron-cli` that run `plan`.
std::vector<std::string> PlanArguments(const std::string& plan);

struct FaultModel {
  const char* name;
  // Whether every procedure that writes the faulty place must find it exactly.
  bool mustBeExact;
};

const std::vector<FaultModel>& FaultModels();

// A test procedure, named by the kernel that writes its chunks and the one
// that checks them, or the whole plan when both are empty.
struct Target {
  const char* name;
  const char* writer;
  const char* checker;
};

const std::vector<Target>& Targets();

// The QUILLOTRON_SHIM_CORRUPT value for one random instance of `model` aimed
// at `target`.
std::string DrawFault(std::size_t model, const Target& target, std::mt19937_64& random);

}  // namespace quillotron::campaign
