// Injects faults through the fault-injection shim into whole command-line
// runs on a small GPU made of this machine's OpenCL processor device, and
// prints how many the program found, whether it named the faulty byte, what
// it should have held and what it held, and what the byte held when read
// back. Then runs the plans in turn on clean memory until R distinct seeds
// have run and counts false alarms.
//
//   quillotron_fault_campaign [--seed S] [--per-model N] [--clean-runs R] [--models M] [--model K] [--plan NAME]
//
// The first M fault models (default all), or the K-th alone (from 1), each
// get N injections (default 50)
// against each plan (quick, standard and extended, or only the one --plan
// names), spread in turn over the four test procedures and the whole plan.
// The exit status is 0 when every fault of the models that must be found
// exactly was found exactly and no clean run reported anything, 1
// otherwise, 64 for bad arguments.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fault_models.h"
#include "testing/subprocess.h"

namespace {

namespace fs = std::filesystem;
using quillotron::campaign::DrawFault;
using quillotron::campaign::FaultModel;
using quillotron::campaign::FaultModels;
using quillotron::campaign::kPlans;
using quillotron::campaign::PlanArguments;
using quillotron::campaign::Target;
using quillotron::campaign::Targets;

struct Options {
  std::uint64_t seed = std::random_device{}();
  std::uint64_t perModel = 50;
  std::uint64_t cleanRuns = 30;
  std::uint64_t models = FaultModels().size();
  // From 1: that model alone; 0: the first `models`.
  std::uint64_t model = 0;
  std::vector<const char*> plans{kPlans.begin(), kPlans.end()};
};

bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string text = argv[i + 1];
    if (option == "--plan") {
      const auto plan = std::find(kPlans.begin(), kPlans.end(), text);
      if (plan == kPlans.end()) return false;
      options.plans = {*plan};
      continue;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return false;
    if (option == "--seed") options.seed = value;
    else if (option == "--per-model") options.perModel = value;
    else if (option == "--clean-runs") options.cleanRuns = value;
    else if (option == "--models" && value <= FaultModels().size()) options.models = value;
    else if (option == "--model" && value >= 1 && value <= FaultModels().size()) options.model = value;
    else return false;
  }
  return argc % 2 == 1;
}

// One byte that the shim changed: where, and its value before and after.
struct Change {
  std::uint32_t offset;
  unsigned before;
  unsigned after;
};

struct Report {
  std::uint32_t address;
  unsigned expected;
  unsigned found;
  std::string test;
  // The end of the chunk line after it: "stored", "read error", or empty.
  std::string reread;
};

struct Tally {
  int injected = 0;
  int detected = 0;
  int addressRight = 0;
  int expectedRight = 0;
  int foundRight = 0;
  int neverStruck = 0;
  int stored = 0;
  int readError = 0;
  int Exact() const { return std::min({addressRight, expectedRight, foundRight}); }
  bool AllExact() const { return foundRight == injected && expectedRight == injected && addressRight == injected; }
};

class Campaign {
 public:
  Campaign() {
    folder_ = fs::temp_directory_path() / ("quillotron_campaign_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::copy_file(QUILLOTRON_KERNEL_FILE, folder_ / "brcdiff.ogr", fs::copy_options::overwrite_existing);
  }
  ~Campaign() { fs::remove_all(folder_); }

  // Runs `plan` with `corrupt` (none when empty); returns the exit status.
  int Run(const std::string& plan, const std::string& corrupt, std::vector<Change>& changes,
          std::string& output) const {
    const fs::path log = folder_ / "changes.log";
    fs::remove(log);
    std::vector<std::string> environment = {"LD_PRELOAD=" QUILLOTRON_SHIM, "POCL_CACHE_DIR=" QUILLOTRON_POCL_CACHE,
                                            "QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64",
                                            "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32", "QUILLOTRON_SHIM_LOG=" + log.string(),
                                            "QUILLOTRON_LOCK_DIR=" + folder_.string()};
    if (!corrupt.empty()) environment.push_back("QUILLOTRON_SHIM_CORRUPT=" + corrupt);
    std::vector<std::string> command = PlanArguments(plan);
    command.insert(command.begin(), QUILLOTRON_CLI);
    auto result = testing_support::RunProgram(command, environment, folder_.string());
    output = result.output;
    changes.clear();
    std::ifstream in(log);
    for (Change change{}; in >> change.offset >> change.before >> change.after;) changes.push_back(change);
    return result.status;
  }

 private:
  fs::path folder_;
};

// The report line "\t\tError at: 0012D4C0h (at 1 MiB)   expected:01000110b  found:01001110b",
// the header of the pass before it and the re-read at the end of the chunk
// line after it.
std::optional<Report> FindReport(const std::string& output) {
  static const std::string kPrefix = "\t\tError at: ";
  std::istringstream lines(output);
  std::string test;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("\t[test ")) test = line.substr(1, line.find(']'));
    const std::size_t expected = line.find("expected:");
    const std::size_t found = line.find("found:");
    if (!line.starts_with(kPrefix) || expected == std::string::npos || found == std::string::npos) continue;
    std::string chunkLine;
    std::getline(lines, chunkLine);
    const std::size_t reread = chunkLine.find("; re-read: ");
    return Report{static_cast<std::uint32_t>(std::stoul(line.substr(kPrefix.size(), 8), nullptr, 16)),
                  static_cast<unsigned>(std::stoul(line.substr(expected + 9, 8), nullptr, 2)),
                  static_cast<unsigned>(std::stoul(line.substr(found + 6, 8), nullptr, 2)), test,
                  reread == std::string::npos ? std::string() : chunkLine.substr(reread + 11)};
  }
  return std::nullopt;
}

// Whether the report names a byte the shim changed, and with which values.
void Judge(const Report& report, const std::vector<Change>& changes, Tally& tally) {
  bool address = false, expected = false, found = false;
  for (const Change& change : changes) {
    if (change.offset != report.address) continue;
    address = true;
    expected = expected || change.before == report.expected;
    found = found || change.after == report.found;
  }
  tally.addressRight += address;
  tally.expectedRight += expected;
  tally.foundRight += found;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: quillotron_fault_campaign [--seed S] [--per-model N] [--clean-runs R] [--models M] "
                 "[--model K] [--plan NAME]\n");
    return 64;
  }
  std::printf("Fault campaign, seed %llu, %llu injections per model, %llu clean runs\n",
              static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(options.perModel),
              static_cast<unsigned long long>(options.cleanRuns));
  std::mt19937_64 random(options.seed);
  Campaign campaign;
  // Each model keeps its place in FaultModels(), which DrawFault takes.
  std::vector<std::size_t> chosen;
  for (std::size_t m = 0; m < options.models; ++m) {
    if (options.model == 0 || options.model == m + 1) chosen.push_back(m);
  }
  std::vector<FaultModel> models;
  for (std::size_t m : chosen) models.push_back(FaultModels()[m]);
  const auto& targets = Targets();
  // tallies[plan][model][target]
  std::vector<std::vector<std::vector<Tally>>> tallies(
      options.plans.size(), std::vector<std::vector<Tally>>(models.size(), std::vector<Tally>(targets.size())));

  for (std::size_t p = 0; p < options.plans.size(); ++p) {
    for (std::size_t m = 0; m < models.size(); ++m) {
      for (std::uint64_t i = 0; i < options.perModel; ++i) {
        // Each model starts at another target, so that a short campaign still
        // aims at every procedure.
        const std::size_t t = (m + i) % targets.size();
        const std::string corrupt = DrawFault(chosen[m], targets[t], random);
        std::vector<Change> changes;
        std::string output;
        const int status = campaign.Run(options.plans[p], corrupt, changes, output);
        Tally& tally = tallies[p][m][t];
        auto report = FindReport(output);
        std::printf("  %-9s %-24s %-24s %s: ", options.plans[p], models[m].name, targets[t].name, corrupt.c_str());
        if (changes.empty()) {
          ++tally.neverStruck;
          std::printf("never struck (exit %d)\n", status);
          continue;
        }
        ++tally.injected;
        if (status != 1 || !report) {
          std::printf("MISSED (exit %d)\n", status);
          continue;
        }
        ++tally.detected;
        tally.stored += report->reread == "stored";
        tally.readError += report->reread == "read error";
        Tally single;
        Judge(*report, changes, single);
        tally.addressRight += single.addressRight;
        tally.expectedRight += single.expectedRight;
        tally.foundRight += single.foundRight;
        std::printf("found by %s at %u, expected %u found %u%s%s%s\n", report->test.c_str(), report->address,
                    report->expected, report->found,
                    single.addressRight && single.expectedRight && single.foundRight ? "" : " (NOT EXACT)",
                    report->reread.empty() ? "" : ", re-read: ", report->reread.c_str());
        std::fflush(stdout);
      }
    }
  }

  bool targetsHold = true;
  for (std::size_t p = 0; p < options.plans.size(); ++p) {
    std::printf("\nPlan %s\n%-24s %-24s %8s %8s %8s %8s %8s %8s %8s %8s\n", options.plans[p], "Fault model", "Procedure",
                "never", "injected", "detected", "address", "expected", "found", "stored", "readErr");
    for (std::size_t m = 0; m < models.size(); ++m) {
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const Tally& tally = tallies[p][m][t];
        std::printf("%-24s %-24s %8d %8d %8d %8d %8d %8d %8d %8d\n", models[m].name, targets[t].name,
                    tally.neverStruck, tally.injected, tally.detected, tally.addressRight, tally.expectedRight,
                    tally.foundRight, tally.stored, tally.readError);
        if (models[m].mustBeExact && (tally.detected != tally.injected || !tally.AllExact())) targetsHold = false;
      }
    }
  }

  // Model by plan: of the faults that struck, how many were found (and how
  // many of those named the exact byte, both its values) and missed.
  std::printf("\n%-24s", "Fault model");
  for (const char* plan : options.plans) std::printf(" %-28s", plan);
  std::printf("\n");
  for (std::size_t m = 0; m < models.size(); ++m) {
    std::printf("%-24s", models[m].name);
    for (std::size_t p = 0; p < options.plans.size(); ++p) {
      Tally sum;
      for (const Tally& tally : tallies[p][m]) {
        sum.injected += tally.injected;
        sum.detected += tally.detected;
        sum.neverStruck += tally.neverStruck;
        sum.addressRight += tally.addressRight;
        sum.expectedRight += tally.expectedRight;
        sum.foundRight += tally.foundRight;
      }
      const std::string cell = "found " + std::to_string(sum.detected) + " (exact " + std::to_string(sum.Exact()) +
                               "), missed " + std::to_string(sum.injected - sum.detected) +
                               (sum.neverStruck > 0 ? ", idle " + std::to_string(sum.neverStruck) : "");
      std::printf(" %-28s", cell.c_str());
    }
    std::printf("\n");
  }

  int falseAlarms = 0;
  std::set<std::string> seeds;
  // The program seeds a run from the clock, so two runs may share a seed;
  // runs go on until R distinct seeds have run, or 2R runs.
  std::uint64_t cleanRuns = 0;
  for (std::uint64_t r = 0; seeds.size() < options.cleanRuns && r < 2 * options.cleanRuns; ++r) {
    ++cleanRuns;
    std::vector<Change> changes;
    std::string output;
    const int status = campaign.Run(options.plans[r % options.plans.size()], "", changes, output);
    const std::size_t seed = output.find("\tSeed: ");
    if (seed != std::string::npos) seeds.insert(output.substr(seed + 7, output.find('\n', seed) - seed - 7));
    if (status != 0) {
      ++falseAlarms;
      std::printf("clean run %llu ended with %d:\n%s\n", static_cast<unsigned long long>(r + 1), status,
                  output.c_str());
    }
  }
  if (options.cleanRuns > 0) {
    std::printf("\nClean runs: %llu, distinct seeds %zu, false alarms %d\n", static_cast<unsigned long long>(cleanRuns),
                seeds.size(), falseAlarms);
  }
  const bool passed = targetsHold && falseAlarms == 0;
  std::printf("%s\n", passed ? "Targets hold." : "Targets DO NOT hold.");
  return passed ? 0 : 1;
}
