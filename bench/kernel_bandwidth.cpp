// Measures how close the memory test kernels come to the device's own memory
// bandwidth. One invocation measures the device with clpeak, then runs each
// kernel alone on chunks of 256 MiB and 1 GiB with the launch shapes and the
// layout the tests use on that device, then times one whole run with a 1 GiB
// claim. Then it measures the transfers between host and device with clpeak
// and times the transfer test's bus (one run of its plan with a 1 GiB
// claim). Prints a table, with each kernel's launch shape and the bytes each
// of its work-items keeps in flight by design, the bus's rates each way
// beside clpeak's, and, with --json, writes the same figures to a file.
// Nothing here passes or fails.
//
//   quillotron_kernel_bandwidth [--platform N] [--device M] [--repetitions R] [--json PATH]
//
// N and M count from 0 in the driver's order, as clpeak counts them; the
// default is the first device of the first platform (PoCL on this machine).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/clpeak_figures.h"
#include "common/kernel_layout.h"
#include "common/mismatch_record.h"
#include "device/device_facts.h"
#include "procedures/block_copy.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_shape.h"
#include "procedures/random_access.h"
#include "procedures/stress_blocks.h"
#include "runner/pass_traffic.h"
#include "testing/opencl_device_harness.h"
#include "testing/subprocess.h"

namespace {

using quillotron::bench::ClpeakFigures;
using quillotron::bench::ClpeakTransfer;
using quillotron::device_harness::KernelArgument;
using quillotron::device_harness::OpenClDeviceHarness;

using Clock = std::chrono::steady_clock;

struct Options {
  unsigned platform = 0;
  unsigned device = 0;
  int repetitions = 5;
  std::string json;
};

bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string text = argv[i + 1];
    if (option == "--json") {
      options.json = text;
      continue;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return false;
    if (option == "--platform") options.platform = value;
    else if (option == "--device") options.device = value;
    else if (option == "--repetitions" && value > 0) options.repetitions = static_cast<int>(value);
    else return false;
  }
  return argc % 2 == 1;
}

// One kernel as a test launches it, the bytes one launch reads and writes,
// and the bytes of the independent accesses one work-item has outstanding at
// a time by the kernel's design.
struct KernelCase {
  std::string label;
  std::string kernel;
  std::size_t global;
  std::size_t local;
  std::vector<KernelArgument> arguments;
  double bytes;
  std::size_t inFlight;
  // A second launch of the kernel in each timed repetition, for a kernel
  // that leaves the chunk as the next launch does not expect it (a moving
  // inversion's upward sweep, which the downward one undoes); empty for none.
  std::vector<KernelArgument> thenArguments = {};
};

struct Figure {
  std::string label;
  std::uint64_t chunkMiB;
  std::size_t global;
  std::size_t local;
  std::size_t inFlight;
  double seconds;  // negative when a launch failed
  double bytes;
  double GigabytesPerSecond() const { return seconds > 0 ? bytes / seconds / 1e9 : 0; }
};

double MedianSeconds(OpenClDeviceHarness& harness, const KernelCase& c, int repetitions) {
  std::vector<double> seconds;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    if (harness.Launch(c.kernel, c.global, c.local, c.arguments) != CL_SUCCESS) return -1;
    if (!c.thenArguments.empty() && harness.Launch(c.kernel, c.global, c.local, c.thenArguments) != CL_SUCCESS)
      return -1;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// The device of platform N, device M (from 0); null when there is none.
cl_device_id FindDevice(unsigned platform, unsigned device) {
  cl_uint count = 0;
  if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || platform >= count) return nullptr;
  std::vector<cl_platform_id> platforms(count);
  if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) return nullptr;
  if (clGetDeviceIDs(platforms[platform], CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || device >= count)
    return nullptr;
  std::vector<cl_device_id> devices(count);
  if (clGetDeviceIDs(platforms[platform], CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS)
    return nullptr;
  return devices[device];
}

std::uint32_t GroupLimit(OpenClDeviceHarness& harness, const char* first, const char* second) {
  return static_cast<std::uint32_t>(std::min(harness.WorkGroupSize(first), harness.WorkGroupSize(second)));
}

std::uint32_t Limit(OpenClDeviceHarness& harness, const char* first, const char* second) {
  return std::min(GroupLimit(harness, first, second), quillotron::kPlanLaunchLimit);
}

// The kernels on one chunk, in the shapes of their tests: fill and check,
// own address, stress, moving inversions and Modulo-20 as the host shapes
// them for the device and the chunk; the block
// copies of the plan's first pass (large copies) and of its most fragmented
// one (small, overlapping copies) with the host's rounding; random access
// min(limit, 64) in groups of 2, each access counted as one read and one
// write of its word. In flight per work-item: a fill stores one unit per
// step and waits for none; a check reads two blocks of 32 units side by
// side; a copy moves one unit at a time; a random access work-item reads a
// batch of 32 words; a stress round reads a block of 32 units, then writes
// it; a moving inversion sweep reads a batch of 32 units in stretches, 8
// interleaved. A unit is 64 bytes in stretches and 16 interleaved. The
// stress runs on RandomFill's data, in an even count of rounds, so that
// every launch finds the data it expects; own address follows, on a base
// past 4 GiB. The moving inversions run as a pass does: fill, the final
// check over what the fill wrote, then the upward and downward sweeps timed
// together, each reading and writing the chunk once. The Modulo-20 fill
// writes the chunk once and then all but a twentieth of it again.
std::vector<KernelCase> Cases(OpenClDeviceHarness& harness, const quillotron::DeviceFacts& device, cl_mem chunk,
                              cl_mem results, std::uint64_t bytes) {
  const auto words = static_cast<cl_uint>(bytes / 4);
  const double size = static_cast<double>(bytes);
  const quillotron::LaunchShape fill =
      quillotron::FillCheckShape(device, GroupLimit(harness, "RandomFill", "RandomFillCheck"), words);
  const quillotron::LaunchShape stripes =
      quillotron::FillCheckShape(device, GroupLimit(harness, "StridingBits", "StridingBitsCheck"), words);
  const std::size_t unit = device.cpu ? 64 : 16;
  const std::size_t checkUnits = 2 * 32;
  const std::size_t accessBatch = 32 * 4;
  const std::uint32_t copyLimit = Limit(harness, "CopyBlocks", "CopyBlocksCheck");
  const quillotron::CopyPassArguments& bigPass = quillotron::kPlanCopyPasses[0];
  const quillotron::CopyPassArguments& smallPass = quillotron::kPlanCopyPasses[8];
  const auto big = quillotron::ShapeCopyBlocks(copyLimit, bigPass.groupSize, bigPass.groupCount, bigPass.minDistance,
                                               bigPass.maxDistance);
  const auto small = quillotron::ShapeCopyBlocks(copyLimit, smallPass.groupSize, smallPass.groupCount,
                                                 smallPass.minDistance, smallPass.maxDistance);
  const double bigShare = quillotron::CopiedShare(bigPass, copyLimit);
  const double smallShare = quillotron::CopiedShare(smallPass, copyLimit);
  const auto bigBlock = static_cast<cl_uint>(bigPass.blockSize);
  const auto smallBlock = static_cast<cl_uint>(smallPass.blockSize);
  const std::size_t access = std::min<std::size_t>(harness.WorkGroupSize("RandomAccessAndCheck"), 64);
  const auto accesses = static_cast<cl_uint>(quillotron::AccessCounts({words})[0]);
  const quillotron::LaunchShape own =
      quillotron::FillCheckShape(device, GroupLimit(harness, "OwnAddressFill", "OwnAddressCheck"), words);
  const quillotron::LaunchShape stress =
      quillotron::FillCheckShape(device, GroupLimit(harness, "StressBlocksAndCheck", "StressBlocksAndCheck"), words);
  const cl_uint rounds = std::max<cl_uint>(quillotron::StressRoundsPerLaunch(device) / 2 * 2, 2);
  const quillotron::LaunchShape inversions = quillotron::FillCheckShape(
      device, GroupLimit(harness, "MovingInversionsFill", "MovingInversionsCheck"), words);
  const quillotron::LaunchShape modulo =
      quillotron::FillCheckShape(device, GroupLimit(harness, "ModuloTwentyFill", "ModuloTwentyCheck"), words);
  const std::size_t sweepUnits = device.cpu ? 32 : 8;
  return {
      {"RandomFill", "RandomFill", fill.globalSize, fill.localSize, {chunk, words, 1u, 0u, results}, size, unit},
      {"RandomFillCheck", "RandomFillCheck", fill.globalSize, fill.localSize, {chunk, words, 1u, 0u, 0u, results},
       size, checkUnits * unit},
      {"StressBlocksAndCheck", "StressBlocksAndCheck", stress.globalSize, stress.localSize,
       {chunk, words, 1u, 0u, rounds, results}, size * 2 * rounds, checkUnits / 2 * unit},
      {"StridingBits", "StridingBits", stripes.globalSize, stripes.localSize, {chunk, words, 13u, 3u, 0u, 0u, results}, size,
       unit},
      {"StridingBitsCheck", "StridingBitsCheck", stripes.globalSize, stripes.localSize,
       {chunk, words, 13u, 3u, 0u, 0u, results}, size, checkUnits * unit},
      {"CopyBlocks, large copies", "CopyBlocks", big.globalSize, bigPass.groupSize,
       {chunk, words, bigBlock, big.minDistance, big.maxDistance, 5u, 0u, 0u, results}, size * (1 + 2 * bigShare), unit},
      {"CopyBlocksCheck, large copies", "CopyBlocksCheck", big.globalSize, bigPass.groupSize,
       {chunk, words, bigBlock, big.minDistance, big.maxDistance, 5u, 0u, 0u, results}, size, checkUnits * unit},
      {"CopyBlocks, small copies", "CopyBlocks", small.globalSize, smallPass.groupSize,
       {chunk, words, smallBlock, small.minDistance, small.maxDistance, 6u, 0u, 0u, results}, size * (1 + 2 * smallShare),
       unit},
      {"CopyBlocksCheck, small copies", "CopyBlocksCheck", small.globalSize, smallPass.groupSize,
       {chunk, words, smallBlock, small.minDistance, small.maxDistance, 6u, 0u, 0u, results}, size,
       checkUnits * unit},
      {"RandomAccessAndCheck", "RandomAccessAndCheck", access, 2, {chunk, words, accesses, 1u, 0u, results},
       accesses * 8.0, accessBatch},
      {"OwnAddressFill", "OwnAddressFill", own.globalSize, own.localSize, {chunk, words, 0u, 1u, 0u, results}, size,
       unit},
      {"OwnAddressCheck", "OwnAddressCheck", own.globalSize, own.localSize, {chunk, words, 0u, 1u, 0u, results}, size,
       checkUnits * unit},
      {"MovingInversionsFill", "MovingInversionsFill", inversions.globalSize, inversions.localSize,
       {chunk, words, 1u, 1u, 5u, results}, size, unit},
      {"MovingInversionsCheck, final", "MovingInversionsCheck", inversions.globalSize, inversions.localSize,
       {chunk, words, 1u, 1u, 5u, 2u, results}, size, sweepUnits * unit},
      {"MovingInversionsCheck, up+down", "MovingInversionsCheck", inversions.globalSize, inversions.localSize,
       {chunk, words, 1u, 1u, 5u, 0u, results}, 4 * size, sweepUnits * unit, {chunk, words, 1u, 1u, 5u, 1u, results}},
      {"ModuloTwentyFill", "ModuloTwentyFill", modulo.globalSize, modulo.localSize, {chunk, words, 3u, 7u, 0u, results},
       size * 39 / 20, unit},
      {"ModuloTwentyCheck", "ModuloTwentyCheck", modulo.globalSize, modulo.localSize,
       {chunk, words, 3u, 7u, 0u, results}, size, checkUnits * unit},
  };
}

// Seconds from the run's seed line to its end, without the pauses between
// iterations, and the chunk sizes the run claimed; negative seconds when the
// run did not end well.
struct WholeRun {
  double seconds = -1;
  std::vector<std::uint64_t> chunks;
  int status = -1;
};

WholeRun TimeWholeRun(const Options& options) {
  WholeRun run;
  testing_support::Subprocess cli({QUILLOTRON_CLI, "run", "--all-devices", "--memory-limit", "1024", "--platform",
                                   std::to_string(options.platform + 1), "--device",
                                   std::to_string(options.device + 1)},
                                  {}, QUILLOTRON_BUILD_FOLDER);
  if (!cli.WaitFor("\tSeed: ")) {
    run.status = cli.Wait();
    return run;
  }
  const auto start = Clock::now();
  const bool ended = cli.WaitFor("End execution");
  const auto end = Clock::now();
  run.status = cli.Wait();
  // 51 passes of two iterations, each after a pause of 20 ms.
  constexpr double kPauses = 51 * 2 * 0.020;
  if (ended && run.status == 0) run.seconds = std::chrono::duration<double>(end - start).count() - kPauses;
  // The claim's lines "\tChunk 0  size: 1073741824".
  std::istringstream lines(cli.Output());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t size = line.find("  size: ");
    if (line.starts_with("\tChunk ") && size != std::string::npos) run.chunks.push_back(std::stoull(line.substr(size + 8)));
  }
  return run;
}

// The transfer test's bus rates each way, as its pass event gives them;
// zero when the run did not end well.
struct TransferRun {
  double toDevice = 0;
  double toHost = 0;
  int status = -1;
};

TransferRun TimeTransferRun(const Options& options) {
  TransferRun run;
  const std::string events = std::string(QUILLOTRON_BUILD_FOLDER) + "/kernel-bandwidth-transfer.jsonl";
  const auto result = testing_support::RunProgram(
      {QUILLOTRON_CLI, "run", "--plan", "transfer", "--all-devices", "--memory-limit", "1024", "--platform",
       std::to_string(options.platform + 1), "--device", std::to_string(options.device + 1), "--json", events},
      {}, QUILLOTRON_BUILD_FOLDER);
  run.status = result.status;
  if (run.status != 0) return run;
  std::ifstream file(events);
  for (std::string line; std::getline(file, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("event", "") != "pass") continue;
    run.toDevice = event.value("toDeviceGigabytesPerSecond", 0.0);
    run.toHost = event.value("toHostGigabytesPerSecond", 0.0);
  }
  return run;
}

double Ratio(double value, double yardstick) { return yardstick > 0 ? value / yardstick : 0; }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: quillotron_kernel_bandwidth [--platform N] [--device M] [--repetitions R] [--json PATH]\n");
    return 64;
  }
  std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
  std::stringstream source;
  source << file.rdbuf();

  std::printf("Measuring platform %u device %u with clpeak --global-bandwidth ...\n", options.platform,
              options.device);
  std::fflush(stdout);
  const ClpeakFigures clpeak = quillotron::bench::MeasureWithClpeak(QUILLOTRON_CLPEAK, options.platform, options.device)
                                   .value_or(ClpeakFigures{0, 0, "none"});
  if (clpeak.float4 <= 0) std::printf("clpeak (%s) gave no figures: ratios are left at 0\n", QUILLOTRON_CLPEAK);

  const cl_device_id chosen = FindDevice(options.platform, options.device);
  if (chosen == nullptr) {
    std::printf("no device %u on platform %u\n", options.device, options.platform);
    return 1;
  }
  // Shaped and laid out as the program shapes and builds them on this device.
  const quillotron::DeviceFacts device = quillotron::ReadDeviceFacts(chosen);

  std::vector<Figure> figures;
  std::string deviceName;
  std::uint32_t copyLimit = 0;
  {
    OpenClDeviceHarness harness(quillotron::DeviceLayoutDefinition(device.cpu) + source.str(), options.platform,
                                options.device);
    if (harness.status() != CL_SUCCESS) {
      std::printf("kernel program: error %d\n%s\n", harness.status(), harness.buildLog().c_str());
      return 1;
    }
    char name[256] = {};
    clGetDeviceInfo(harness.device(), CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
    deviceName = name;
    copyLimit = Limit(harness, "CopyBlocks", "CopyBlocksCheck");
    cl_int status = CL_SUCCESS;
    auto resultsOwner = harness.CreateBuffer(quillotron::kResultsBufferBytes, &status);
    for (std::uint64_t mib : {256u, 1024u}) {
      auto chunkOwner = harness.CreateBuffer(mib << 20, &status);
      if (status != CL_SUCCESS) {
        std::printf("no chunk of %llu MiB: error %d\n", static_cast<unsigned long long>(mib), status);
        continue;
      }
      for (const KernelCase& c : Cases(harness, device, chunkOwner.Get(), resultsOwner.Get(), mib << 20)) {
        figures.push_back(
            {c.label, mib, c.global, c.local, c.inFlight, MedianSeconds(harness, c, options.repetitions), c.bytes});
      }
    }
  }

  std::printf("Timing one whole run: quillotron-cli run --all-devices --memory-limit 1024 ...\n");
  std::fflush(stdout);
  const WholeRun run = TimeWholeRun(options);
  const quillotron::TestPlan& standard = quillotron::PlanOf(quillotron::PlanChoice::Standard);
  const auto runBytes = static_cast<double>(quillotron::PlanBytes(standard, run.chunks, copyLimit));
  const double runRate = run.seconds > 0 ? runBytes / run.seconds / 1e9 : 0;

  std::printf(
      "Measuring the transfers with clpeak --transfer-bandwidth, then quillotron-cli run --plan transfer ...\n");
  std::fflush(stdout);
  const ClpeakTransfer clpeakTransfer =
      quillotron::bench::MeasureTransferWithClpeak(QUILLOTRON_CLPEAK, options.platform, options.device)
          .value_or(ClpeakTransfer{});
  if (clpeakTransfer.write <= 0) std::printf("clpeak gave no transfer figures: their ratios are left at 0\n");
  const TransferRun transfer = TimeTransferRun(options);

  std::printf("\n%s (%s, %u compute units); clpeak global bandwidth: float4 %.2f GB/s, best %.2f GB/s (%s)\n",
              deviceName.c_str(), device.cpu ? "CPU" : "not a CPU", device.computeUnits, clpeak.float4, clpeak.best,
              clpeak.bestWidth.c_str());
  std::printf("Median of %d launches; bytes moved = reads + writes; in flight = bytes one work-item keeps in flight\n\n",
              options.repetitions);
  std::printf("%-32s %6s %8s %6s %10s %10s %8s %9s %8s\n", "Kernel", "MiB", "global", "local", "in flight", "ms",
              "GB/s", "/float4", "/best");
  for (const Figure& f : figures) {
    std::printf("%-32s %6llu %8zu %6zu %10zu ", f.label.c_str(), static_cast<unsigned long long>(f.chunkMiB),
                f.global, f.local, f.inFlight);
    if (f.seconds < 0) {
      std::printf("launch failed\n");
      continue;
    }
    std::printf("%10.1f %8.2f %9.2f %8.2f\n", f.seconds * 1e3, f.GigabytesPerSecond(),
                Ratio(f.GigabytesPerSecond(), clpeak.float4), Ratio(f.GigabytesPerSecond(), clpeak.best));
  }
  if (run.seconds > 0) {
    std::printf("%-32s %6s %8s %6s %10s %10.1f %8.2f %9.2f %8.2f\n", "Whole run (51 passes, no pauses)", "1024", "",
                "", "", run.seconds * 1e3, runRate, Ratio(runRate, clpeak.float4), Ratio(runRate, clpeak.best));
  } else {
    std::printf("Whole run did not finish cleanly (exit %d)\n", run.status);
  }

  // The test's slices are enqueued without blocking and then waited for,
  // as clpeak's non-blocking figures are timed: those are its yardstick.
  std::printf("\nclpeak transfer bandwidth: enqueueWriteBuffer %.2f GB/s (non-blocking %.2f), enqueueReadBuffer "
              "%.2f GB/s (non-blocking %.2f)\n",
              clpeakTransfer.write, clpeakTransfer.writeNonBlocking, clpeakTransfer.read,
              clpeakTransfer.readNonBlocking);
  if (transfer.status == 0) {
    std::printf("%-32s %8s %16s %10s\n", "Transfer test's bus, 1024 MiB", "GB/s", "/non-blocking", "/blocking");
    std::printf("%-32s %8.2f %16.2f %10.2f\n", "host to device", transfer.toDevice,
                Ratio(transfer.toDevice, clpeakTransfer.writeNonBlocking),
                Ratio(transfer.toDevice, clpeakTransfer.write));
    std::printf("%-32s %8.2f %16.2f %10.2f\n", "device to host", transfer.toHost,
                Ratio(transfer.toHost, clpeakTransfer.readNonBlocking), Ratio(transfer.toHost, clpeakTransfer.read));
  } else {
    std::printf("Transfer run did not finish cleanly (exit %d)\n", transfer.status);
  }

  if (!options.json.empty()) {
    std::ofstream json(options.json);
    json << "{\n  \"device\": \"" << deviceName << "\",\n  \"clpeak\": {\"float4\": " << clpeak.float4
         << ", \"best\": " << clpeak.best << ", \"bestWidth\": \"" << clpeak.bestWidth << "\"},\n"
         << "  \"repetitions\": " << options.repetitions << ",\n  \"kernels\": [\n";
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const Figure& f = figures[i];
      json << "    {\"kernel\": \"" << f.label << "\", \"chunkMiB\": " << f.chunkMiB << ", \"global\": " << f.global
           << ", \"local\": " << f.local << ", \"bytesInFlightPerWorkItem\": " << f.inFlight
           << ", \"seconds\": " << f.seconds
           << ", \"bytes\": " << f.bytes << ", \"gbPerSecond\": " << f.GigabytesPerSecond()
           << ", \"toFloat4\": " << Ratio(f.GigabytesPerSecond(), clpeak.float4)
           << ", \"toBest\": " << Ratio(f.GigabytesPerSecond(), clpeak.best) << "}"
           << (i + 1 < figures.size() ? ",\n" : "\n");
    }
    json << "  ],\n  \"wholeRun\": {\"seconds\": " << run.seconds << ", \"bytes\": " << runBytes
         << ", \"gbPerSecond\": " << runRate << ", \"toFloat4\": " << Ratio(runRate, clpeak.float4)
         << ", \"toBest\": " << Ratio(runRate, clpeak.best) << ", \"exit\": " << run.status << "},\n"
         << "  \"clpeakTransfer\": {\"write\": " << clpeakTransfer.write << ", \"read\": " << clpeakTransfer.read
         << ", \"writeNonBlocking\": " << clpeakTransfer.writeNonBlocking
         << ", \"readNonBlocking\": " << clpeakTransfer.readNonBlocking << "},\n"
         << "  \"transferRun\": {\"toDeviceGbPerSecond\": " << transfer.toDevice
         << ", \"toHostGbPerSecond\": " << transfer.toHost
         << ", \"toDeviceToNonBlocking\": " << Ratio(transfer.toDevice, clpeakTransfer.writeNonBlocking)
         << ", \"toHostToNonBlocking\": " << Ratio(transfer.toHost, clpeakTransfer.readNonBlocking)
         << ", \"exit\": " << transfer.status << "}\n}\n";
    std::printf("\nFigures written to %s\n", options.json.c_str());
  }
  return 0;
}
