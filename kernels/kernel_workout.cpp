// Runs every memory test kernel once per launch shape on small chunks and
// checks that each check passes; then, in the second iteration, with words
// changed all over the chunk, so that every check's slow paths and the
// atomics of its tally run too, and checks what they report and count.
// Made to run under oclgrind, which watches every access for races,
// out-of-bounds and uninitialised reads; the chunks are small, and the
// changed words sparse, because oclgrind interprets each work-item. The
// counts per region of the chunk and the highest failing byte are checked
// with the rest of the tally.
//
//   quillotron_kernel_workout [stretches|interleaved]
//
// The argument picks the kernels' memory layout; by default the kernels pick
// it from the compiler's target, which under oclgrind is the interleaved one.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/kernel_layout.h"
#include "kernels/kernel_pass.h"
#include "testing/opencl_device_harness.h"

namespace quillotron {
namespace {

using device_harness::BufferOwner;
using device_harness::KernelArgument;
using device_harness::OpenClDeviceHarness;

std::vector<KernelArgument> Arguments(const KernelPass& pass, cl_mem chunk, cl_uint words, cl_uint iteration) {
  std::vector<KernelArgument> arguments{chunk, words};
  for (std::size_t i = 0; i < pass.arguments.size(); ++i) {
    arguments.emplace_back(i == pass.iterationIndex ? iteration : pass.arguments[i]);
  }
  return arguments;
}

void ClearTally(OpenClDeviceHarness& harness, cl_mem results, bool& ok) {
  const FaultTally zero{};
  ok = ok && harness.Write(results, kFaultTallyOffset, &zero, sizeof zero) == CL_SUCCESS;
}

// Whether the tally holds exactly the words that differ by `masks`, the
// mask of each word of the chunk (or none for a clean chunk), each met
// `reads` times: their counts of bits and per region, and the highest
// differing byte.
bool TallyMatches(OpenClDeviceHarness& harness, cl_mem results, const std::vector<std::uint32_t>& masks,
                  std::uint32_t reads = 1) {
  const std::uint32_t regionWords = FaultRegionWords(static_cast<std::uint32_t>(masks.size()));
  FaultTally expected{};
  for (std::size_t word = 0; word < masks.size(); ++word) {
    const std::uint32_t mask = masks[word];
    if (mask == 0) continue;
    expected.badWords += reads;
    for (int bit = 0; bit < 32; ++bit) expected.bitCounts[bit] += reads * ((mask >> bit) & 1u);
    expected.regionBadWords[word / regionWords] += reads;
    expected.highestAddress = static_cast<std::uint32_t>(4 * word + (31 - __builtin_clz(mask)) / 8);
  }
  FaultTally tally{};
  return harness.Read(results, kFaultTallyOffset, &tally, sizeof tally) == CL_SUCCESS &&
         tally.badWords == expected.badWords && tally.bitCounts == expected.bitCounts &&
         tally.regionBadWords == expected.regionBadWords &&
         (expected.badWords == 0 || tally.highestAddress == expected.highestAddress);
}

// Changes every 29th word of the chunk from word 0 on, and its last word,
// each by a mask of its own that holds bit 0 of word 0, and returns the
// masks of all words (0 for those left alone). Every block of a share of
// the chunk then holds changed words in most shapes, and so does the end.
std::vector<std::uint32_t> ChangeWords(OpenClDeviceHarness& harness, cl_mem chunk, cl_uint words, bool& ok) {
  std::vector<std::uint32_t> data(words);
  std::vector<std::uint32_t> masks(words);
  ok = ok && harness.Read(chunk, 0, data.data(), words * 4u) == CL_SUCCESS;
  for (cl_uint word = 0; word < words; ++word) {
    if (word % 29 != 0 && word + 1 != words) continue;
    masks[word] = (word * 0x9E3779B9u) | 1u << (word % 32);
    data[word] ^= masks[word];
  }
  ok = ok && harness.Write(chunk, 0, data.data(), words * 4u) == CL_SUCCESS;
  return masks;
}

// The records of a check launch: one per group.
std::vector<MismatchRecord> ReadRecords(OpenClDeviceHarness& harness, cl_mem results, std::size_t globalSize,
                                        std::size_t localSize, bool& ok) {
  const std::size_t count = (globalSize + localSize - 1) / localSize;
  std::vector<MismatchRecord> records(count);
  ok = ok && harness.Read(results, 0, records.data(), count * sizeof(MismatchRecord)) == CL_SUCCESS;
  return records;
}

// Whether the lowest record names the chunk's first byte, changed, in a word
// that differs by `firstMask`, the change made to the chunk's first word.
bool ReportsFirstByte(const std::vector<MismatchRecord>& records, std::uint32_t firstMask) {
  const std::optional<MismatchRecord> lowest = Lowest(records);
  return lowest.has_value() && lowest->address == 0 && lowest->expected != lowest->found &&
         (lowest->expectedWord ^ lowest->foundWord) == firstMask &&
         static_cast<std::uint8_t>(lowest->expectedWord) == lowest->expected &&
         static_cast<std::uint8_t>(lowest->foundWord) == lowest->found;
}

// Returns whether every launch worked, the check of clean memory came out
// clean with nothing counted, and the check of changed memory reported the
// first byte and counted every changed word.
bool RunPass(OpenClDeviceHarness& harness, const char* name, const KernelPass& pass, cl_uint words,
             cl_mem results) {
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool ok = status == CL_SUCCESS;
  for (cl_uint iteration : {0u, 1u}) {
    const bool changed = iteration == 1;
    std::vector<KernelArgument> arguments = Arguments(pass, chunk.Get(), words, iteration);
    std::vector<KernelArgument> fillArguments = arguments;
    fillArguments.emplace_back(results);
    ok = ok && harness.Launch(pass.fill, pass.globalSize, pass.localSize, fillArguments) == CL_SUCCESS;
    const std::vector<std::uint32_t> masks = changed ? ChangeWords(harness, chunk.Get(), words, ok)
                                                     : std::vector<std::uint32_t>{};
    arguments.insert(arguments.end(), pass.checkExtras.begin(), pass.checkExtras.end());
    arguments.emplace_back(results);
    ClearTally(harness, results, ok);
    ok = ok && harness.Launch(pass.check, pass.globalSize, pass.localSize, arguments) == CL_SUCCESS;
    const std::vector<MismatchRecord> records = ReadRecords(harness, results, pass.globalSize, pass.localSize, ok);
    ok = ok && (changed ? ReportsFirstByte(records, masks[0]) : !Lowest(records).has_value());
    ok = ok && TallyMatches(harness, results, masks);
  }
  std::printf("%-40s %s\n", name, ok ? "ok" : "FAILED");
  return ok;
}

// Returns whether the moving inversions' fill and its three sweeps pass
// clean memory with nothing counted, and whether, with words changed after
// the fill, the upward sweep reports the first byte and counts every changed
// word while the two sweeps after it, over what it wrote, find nothing.
bool RunSweeps(OpenClDeviceHarness& harness, const char* name, cl_uint pattern, cl_uint walking, std::size_t globalSize,
               std::size_t localSize, cl_uint words, cl_mem results) {
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool ok = status == CL_SUCCESS;
  const cl_uint shift = 3;
  for (const bool changed : {false, true}) {
    ok = ok && harness.Launch("MovingInversionsFill", globalSize, localSize,
                              {chunk.Get(), words, pattern, walking, shift, results}) == CL_SUCCESS;
    const std::vector<std::uint32_t> masks = changed ? ChangeWords(harness, chunk.Get(), words, ok)
                                                     : std::vector<std::uint32_t>{};
    for (cl_uint sweep : {0u, 1u, 2u}) {
      ClearTally(harness, results, ok);
      ok = ok && harness.Launch("MovingInversionsCheck", globalSize, localSize,
                                {chunk.Get(), words, pattern, walking, shift, sweep, results}) == CL_SUCCESS;
      const std::vector<MismatchRecord> records = ReadRecords(harness, results, globalSize, localSize, ok);
      const bool meetsChanges = changed && sweep == 0;
      ok = ok && (meetsChanges ? ReportsFirstByte(records, masks[0]) : !Lowest(records).has_value());
      ok = ok && TallyMatches(harness, results, meetsChanges ? masks : std::vector<std::uint32_t>{});
    }
  }
  std::printf("%-40s %s\n", name, ok ? "ok" : "FAILED");
  return ok;
}

bool RunRandomAccess(OpenClDeviceHarness& harness, const char* name, std::size_t globalSize, std::size_t localSize,
                     cl_uint words, cl_uint accesses, cl_mem results) {
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool ok = status == CL_SUCCESS;
  for (cl_uint iteration : {0u, 1u}) {
    ok = ok && harness.Launch("RandomFill", 32, 32, {chunk.Get(), words, 31u, iteration, results}) == CL_SUCCESS;
    ClearTally(harness, results, ok);
    ok = ok && harness.Launch("RandomAccessAndCheck", globalSize, localSize,
                              {chunk.Get(), words, accesses, 31u, iteration, results}) == CL_SUCCESS;
    ok = ok && !Lowest(ReadRecords(harness, results, globalSize, localSize, ok)).has_value();
    ok = ok && TallyMatches(harness, results, {});
    std::vector<KernelArgument> arguments{chunk.Get(), words, 31u, iteration, 1u, results};
    ok = ok && harness.Launch("RandomFillCheck", 32, 32, arguments) == CL_SUCCESS;
    ok = ok && !Lowest(ReadRecords(harness, results, 32, 32, ok)).has_value();
    ok = ok && TallyMatches(harness, results, {});
  }
  std::printf("%-40s %s\n", name, ok ? "ok" : "FAILED");
  return ok;
}

// One word per work-item, some of them changed after the fill: each of a
// changed word's `accessesPerWord` accesses, all in one batch, reads the
// change, which the batch then heals.
bool RunRandomAccessOnChangedWords(OpenClDeviceHarness& harness, const char* name, cl_uint words,
                                   std::size_t localSize, cl_uint accessesPerWord, cl_mem results) {
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool ok = status == CL_SUCCESS;
  ok = ok && harness.Launch("RandomFill", 32, 32, {chunk.Get(), words, 37u, 0u, results}) == CL_SUCCESS;
  const std::vector<std::uint32_t> masks = ChangeWords(harness, chunk.Get(), words, ok);
  ClearTally(harness, results, ok);
  ok = ok && harness.Launch("RandomAccessAndCheck", words, localSize,
                            {chunk.Get(), words, words * accessesPerWord, 37u, 0u, results}) == CL_SUCCESS;
  ok = ok && ReportsFirstByte(ReadRecords(harness, results, words, localSize, ok), masks[0]);
  ok = ok && TallyMatches(harness, results, masks, accessesPerWord);
  std::printf("%-40s %s\n", name, ok ? "ok" : "FAILED");
  return ok;
}

// Rounds of the stress kernel over clean memory find nothing and leave the
// data of the last round; a bit flipped between two launches is reported at
// the chunk's first byte, counted once, and written back as expected.
bool RunStress(OpenClDeviceHarness& harness, const char* name, std::size_t globalSize, std::size_t localSize,
               cl_uint words, cl_mem results) {
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  bool ok = status == CL_SUCCESS;
  ok = ok && harness.Launch("RandomFill", globalSize, localSize, {chunk.Get(), words, 41u, 0u, results}) == CL_SUCCESS;
  ClearTally(harness, results, ok);
  ok = ok && harness.Launch("StressBlocksAndCheck", globalSize, localSize,
                            {chunk.Get(), words, 41u, 0u, 2u, results}) == CL_SUCCESS;
  ok = ok && !Lowest(ReadRecords(harness, results, globalSize, localSize, ok)).has_value();
  ok = ok && TallyMatches(harness, results, {});
  const std::vector<std::uint32_t> masks = ChangeWords(harness, chunk.Get(), words, ok);
  ClearTally(harness, results, ok);
  ok = ok && harness.Launch("StressBlocksAndCheck", globalSize, localSize,
                            {chunk.Get(), words, 41u, 2u, 1u, results}) == CL_SUCCESS;
  ok = ok && ReportsFirstByte(ReadRecords(harness, results, globalSize, localSize, ok), masks[0]);
  ok = ok && TallyMatches(harness, results, masks);
  ClearTally(harness, results, ok);
  ok = ok && harness.Launch("RandomFillCheck", globalSize, localSize,
                            {chunk.Get(), words, 41u, 1u, 0u, results}) == CL_SUCCESS;
  ok = ok && !Lowest(ReadRecords(harness, results, globalSize, localSize, ok)).has_value();
  ok = ok && TallyMatches(harness, results, {});
  std::printf("%-40s %s\n", name, ok ? "ok" : "FAILED");
  return ok;
}

// The reach probe's walk writes the chunk's last word and nothing else, also
// where the chunk ends inside a 16-byte element and where it takes many more
// steps than the chunk has elements.
bool RunReach(OpenClDeviceHarness& harness, const char* name, cl_uint words, cl_uint steps, std::size_t workItems) {
  constexpr cl_uint kMarker = 0x5EAC4ED1;
  cl_int status = CL_SUCCESS;
  BufferOwner chunk = harness.CreateBuffer(words * 4u, &status);
  std::vector<cl_uint> before(words, 0xA5A5A5A5u);
  bool ok = status == CL_SUCCESS && harness.Write(chunk.Get(), 0, before.data(), words * 4u) == CL_SUCCESS;
  ok = ok && harness.Launch("MarkReach", workItems, 1, {words, steps, kMarker, chunk.Get()}) == CL_SUCCESS;
  std::vector<cl_uint> after(words);
  ok = ok && harness.Read(chunk.Get(), 0, after.data(), words * 4u) == CL_SUCCESS;
  before.back() = kMarker;
  ok = ok && after == before;
  std::printf("%-40s %s\n", name, ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace
}  // namespace quillotron

int main(int argc, char** argv) {
  using namespace quillotron;
  const std::string layout = argc > 1 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && LayoutDefinition(layout).empty())) {
    std::fprintf(stderr, "usage: quillotron_kernel_workout [stretches|interleaved]\n");
    return 64;
  }
  std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
  std::stringstream source;
  source << LayoutDefinition(layout);
  source << file.rdbuf();
  device_harness::OpenClDeviceHarness harness(source.str());
  if (harness.status() != CL_SUCCESS) {
    std::printf("kernel program: error %d\n%s\n", harness.status(), harness.buildLog().c_str());
    return 1;
  }
  char deviceName[256] = {};
  clGetDeviceInfo(harness.device(), CL_DEVICE_NAME, sizeof deviceName - 1, deviceName, nullptr);
  std::printf("device: %s, layout: %s\n", deviceName, layout.empty() ? "the target's" : layout.c_str());
  cl_int status = CL_SUCCESS;
  device_harness::BufferOwner results = harness.CreateBuffer(kResultsBufferBytes, &status);
  if (status != CL_SUCCESS) return 1;

  bool clean = true;
  clean &= RunPass(harness, "random data, 64 in groups of 32", RandomDataPass(5, 64), 4 * 64 * 5 + 3, results.Get());
  clean &= RunPass(harness, "random data, 3 words", RandomDataPass(6, 64), 3, results.Get());
  clean &= RunPass(harness, "stride 5, offset 5", StripePass(5, 5, 0, 64), 4 * 64 * 5 + 1, results.Get());
  clean &= RunPass(harness, "stride 11, offset 0, backwards", StripePass(11, 0, 1, 64), 4 * 64 * 5 + 2,
                   results.Get());
  clean &= RunPass(harness, "copies, largest, shrunk", CopyPass(10485760, 31, 2, 15728640, 15728640, 0, 7),
                   4 * 62 * 12 + 3, results.Get());
  clean &= RunPass(harness, "copies, overlapping, groups of 30", CopyPass(300, 30, 2, 20, 600, 0, 8),
                   4 * 60 * 40 + 13, results.Get());
  clean &= RunPass(harness, "copies, sparse, apart", CopyPass(50, 32, 2, 128, 128, 17, 9), 4 * 64 * 12,
                   results.Get());
  clean &= RunPass(harness, "random data, 1024 in groups of 32", RandomDataPass(7), 4 * 1024 * 2 + 3, results.Get());
  clean &= RunPass(harness, "stride 13, offset 13, 1024", StripePass(13, 13, 0), 4 * 1024 * 2 + 1, results.Get());
  clean &= RunPass(harness, "copies, plan, 1024 in groups of 32", CopyPass(14597, 32, 32, 912, 14597, 15, 11),
                   4 * 1024 * 6 + 2, results.Get());
  clean &= RunPass(harness, "copies, plan, 870 in groups of 30", CopyPass(3981, 30, 29, 248, 7962, 0, 12),
                   4 * 870 * 7 + 3, results.Get());
  clean &= RunPass(harness, "copies, plan, 837 in groups of 31",
                   CopyPass(10485760, 31, 27, 15728640, 15728640, 0, 13), 4 * 837 * 5 + 1, results.Get());
  // Shares of 66 units or more: a whole block in each half, which the
  // checks sweep in one go and read again where they differ.
  const cl_uint blockWords = 64 * 66 * 16 + 5;
  clean &= RunPass(harness, "random data, blocks, 64", RandomDataPass(8, 64), blockWords, results.Get());
  clean &= RunPass(harness, "stride 7, offset 2, blocks, 64", StripePass(7, 2, 0, 64), blockWords, results.Get());
  clean &= RunPass(harness, "copies, blocks, 64", CopyPass(4000, 32, 2, 1000, 3000, 0, 14), blockWords,
                   results.Get());
  clean &= RunPass(harness, "copies, sparse, blocks, 64", CopyPass(4000, 32, 2, 1000, 3000, 19, 15), blockWords,
                   results.Get());
  // A GPU's shapes: several groups of 64 or 256 work-items, whose checks
  // each reduce their work-items' findings to one record.
  clean &= RunPass(harness, "random data, 256 in groups of 64", Shaped(RandomDataPass(16), 256, 64), 4 * 256 * 3 + 3,
                   results.Get());
  clean &= RunPass(harness, "random data, 512 in groups of 256", Shaped(RandomDataPass(17), 512, 256),
                   4 * 512 * 2 + 1, results.Get());
  clean &= RunPass(harness, "stride 9, offset 4, 256 in groups of 64", Shaped(StripePass(9, 4, 1), 256, 64),
                   4 * 256 * 3 + 2, results.Get());
  clean &= RunPass(harness, "copies, overlapping, groups of 64", CopyPass(300, 64, 4, 20, 600, 0, 18),
                   4 * 256 * 6 + 3, results.Get());
  clean &= RunPass(harness, "own address, 64 in groups of 32", OwnAddressPass(0, 64), 4 * 64 * 5 + 3,
                   results.Get());
  clean &= RunPass(harness, "own address, carry, blocks, 64", OwnAddressPass(0x2FFFFFFFCull, 64), blockWords,
                   results.Get());
  clean &= RunPass(harness, "own address, 256 in groups of 64", Shaped(OwnAddressPass(0x10004ull), 256, 64),
                   4 * 256 * 3 + 1, results.Get());
  // Shares of a block and more, and a GPU's groups.
  clean &= RunStress(harness, "stress, blocks, 64 in groups of 32", 64, 32, 64 * 40 * 16 + 3, results.Get());
  clean &= RunStress(harness, "stress, 256 in groups of 64", 256, 64, 4 * 256 * 3 + 2, results.Get());
  clean &= RunPass(harness, "modulo 20, offset 0", ModuloTwentyPass(5, 0, 64), 4 * 64 * 5 + 3, results.Get());
  clean &= RunPass(harness, "modulo 20, offset 19, blocks, 64", ModuloTwentyPass(6, 19, 64), blockWords,
                   results.Get());
  clean &= RunPass(harness, "modulo 20, offset 7, 256 in groups of 64", Shaped(ModuloTwentyPass(7, 7), 256, 64),
                   4 * 256 * 3 + 2, results.Get());
  clean &= RunSweeps(harness, "inversions, zeros, 64 in groups of 32", 0, 0, 64, 32, 4 * 64 * 5 + 3, results.Get());
  // Shares of 40 units: a whole batch and more in both layouts.
  clean &= RunSweeps(harness, "inversions, walking one, batches, 64", 1, 1, 64, 32, 64 * 40 * 16 + 5, results.Get());
  clean &= RunSweeps(harness, "inversions, fives, 256 in groups of 64", 0x55555555, 0, 256, 64, 4 * 256 * 9 + 2,
                     results.Get());
  clean &= RunRandomAccess(harness, "random access, 64 in groups of 2", 64, 2, 1001, 3000, results.Get());
  clean &= RunRandomAccess(harness, "random access, 2 in a group", 2, 2, 7, 100, results.Get());
  clean &= RunRandomAccess(harness, "random access, 256 in groups of 64", 256, 64, 1001, 3000, results.Get());
  clean &= RunRandomAccess(harness, "random access, more work-items than words", 128, 64, 37, 500, results.Get());
  clean &= RunRandomAccessOnChangedWords(harness, "random access, changed words", 64, 2, 3, results.Get());
  clean &= RunRandomAccessOnChangedWords(harness, "random access, changed words, 64s", 256, 64, 3, results.Get());

  clean &= RunReach(harness, "reach, 5 work-items", 4 * 37 + 3, 37 * 3, 5);
  clean &= RunReach(harness, "reach, 64 work-items, 1 element", 4, 3, 64);
  clean &= RunReach(harness, "reach, 5 work-items, many steps", 4 * 37 + 3, 5000, 5);

  // A zero block size must be flagged, not carried out, and not count as a mismatch.
  KernelPass zeroBlock = CopyPass(0, 32, 2, 64, 64, 0, 10);
  clean &= RunPass(harness, "copies, zero block size", zeroBlock, 4 * 64 * 3 + 1, results.Get());
  return clean ? 0 : 1;
}
