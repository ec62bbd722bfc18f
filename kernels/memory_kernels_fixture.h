#pragma once

// Runs the memory test kernels on the machine's OpenCL device the way the
// test procedures do: a fill kernel, then its check kernel, per iteration,
// with the records and the tally read back, the tally cleared before each
// check as the host does, and every launch's finish count checked: each
// work-item of a launch must count itself finished. QUILLOTRON_KERNEL_LAYOUT=stretches or interleaved
// builds the kernels with that memory layout instead of the one the
// device's compiler target picks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "common/kernel_layout.h"
#include "common/test_resources.h"
#include "kernels/kernel_pass.h"
#include "testing/opencl_device_harness.h"

namespace quillotron {

class MemoryKernelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
    std::stringstream source;
    const char* layout = std::getenv("QUILLOTRON_KERNEL_LAYOUT");
    source << LayoutDefinition(layout != nullptr ? layout : "");
    source << file.rdbuf();
    // Tells the tests which layout the kernels were built with.
    source << "\nkernel void LayoutProbe(global uint* stretches) { *stretches = WORK_ITEM_STRETCHES; }\n";
    harness_ = std::make_unique<device_harness::OpenClDeviceHarness>(source.str());
  }
  static void TearDownTestSuite() { harness_.reset(); }

  void SetUp() override {
    ASSERT_EQ(harness_->status(), CL_SUCCESS) << harness_->buildLog();
    cl_int status = CL_SUCCESS;
    results_ = harness_->CreateBuffer(kResultsBufferBytes, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ClearTally();
    TakeFinished(kKernelNames[0]);
  }

  static device_harness::OpenClDeviceHarness& Harness() { return *harness_; }

  // Whether the kernels lay out work-items in stretches rather than
  // interleaved.
  static bool Stretches() {
    cl_int status = CL_SUCCESS;
    device_harness::BufferOwner flag = harness_->CreateBuffer(sizeof(cl_uint), &status);
    cl_uint stretches = 0;
    EXPECT_EQ(harness_->Launch("LayoutProbe", 1, 1, {flag.Get()}), CL_SUCCESS);
    EXPECT_EQ(harness_->Read(flag.Get(), 0, &stretches, sizeof stretches), CL_SUCCESS);
    return stretches != 0;
  }

  device_harness::BufferOwner Chunk(std::size_t bytes) {
    cl_int status = CL_SUCCESS;
    device_harness::BufferOwner chunk = harness_->CreateBuffer(std::max<std::size_t>(bytes, 4), &status);
    EXPECT_EQ(status, CL_SUCCESS);
    return chunk;
  }

  static std::vector<device_harness::KernelArgument> Arguments(const KernelPass& pass, cl_mem chunk, cl_uint words,
                                                        cl_uint iteration) {
    std::vector<device_harness::KernelArgument> arguments{chunk, words};
    for (std::size_t i = 0; i < pass.arguments.size(); ++i) {
      arguments.emplace_back(i == pass.iterationIndex ? iteration : pass.arguments[i]);
    }
    return arguments;
  }

  void Fill(const KernelPass& pass, cl_mem chunk, cl_uint words, cl_uint iteration) {
    std::vector<device_harness::KernelArgument> arguments = Arguments(pass, chunk, words, iteration);
    arguments.emplace_back(results_.Get());
    ASSERT_EQ(harness_->Launch(pass.fill, pass.globalSize, pass.localSize, arguments), CL_SUCCESS);
    ExpectAllFinished(pass.fill, pass.globalSize);
  }

  // The finish count of `kernel`, taken and cleared, as the host does.
  cl_uint TakeFinished(const std::string& kernel) {
    const auto index = static_cast<std::size_t>(
        std::find(kKernelNames.begin(), kKernelNames.end(), kernel) - kKernelNames.begin());
    EXPECT_LT(index, kKernelNames.size()) << kernel;
    FinishCounts counts{};
    EXPECT_EQ(harness_->Read(results_.Get(), kFinishCountsOffset, &counts, sizeof counts), CL_SUCCESS);
    const FinishCounts none{};
    EXPECT_EQ(harness_->Write(results_.Get(), kFinishCountsOffset, &none, sizeof none), CL_SUCCESS);
    return index < counts.byKernel.size() ? counts.byKernel[index] : 0;
  }

  void ExpectAllFinished(const std::string& kernel, std::size_t workItems) {
    EXPECT_EQ(TakeFinished(kernel), workItems) << kernel << " did not count every work-item finished";
  }

  // Runs the check and returns its records, one per group; tally() then
  // holds its counts. Records beyond the launch's groups must keep what was
  // there before.
  std::vector<MismatchRecord> Check(const KernelPass& pass, cl_mem chunk, cl_uint words, cl_uint iteration) {
    std::vector<MismatchRecord> all(kResultRecords,
                                    MismatchRecord{0xDEADBEEF, 0xAB, 0xCD, 0xEF, 0x5A, 0xDEADBEEF, 0xDEADBEEF});
    EXPECT_EQ(harness_->Write(results_.Get(), 0, all.data(), all.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    ClearTally();
    std::vector<device_harness::KernelArgument> arguments = Arguments(pass, chunk, words, iteration);
    arguments.insert(arguments.end(), pass.checkExtras.begin(), pass.checkExtras.end());
    arguments.emplace_back(results_.Get());
    EXPECT_EQ(harness_->Launch(pass.check, pass.globalSize, pass.localSize, arguments), CL_SUCCESS);
    ExpectAllFinished(pass.check, pass.globalSize);
    EXPECT_EQ(harness_->Read(results_.Get(), 0, all.data(), all.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    const std::size_t groups = (pass.globalSize + pass.localSize - 1) / pass.localSize;
    for (std::size_t i = groups; i < all.size(); ++i) {
      EXPECT_EQ(all[i].address, 0xDEADBEEFu) << "record " << i << " lies beyond the groups";
    }
    all.resize(groups);
    tally_ = ReadTally();
    return all;
  }

  // The counts of the last Check().
  const FaultTally& tally() const { return tally_; }

  void ClearTally() {
    const FaultTally zero{};
    EXPECT_EQ(harness_->Write(results_.Get(), kFaultTallyOffset, &zero, sizeof zero), CL_SUCCESS);
  }

  FaultTally ReadTally() const {
    FaultTally tally{};
    EXPECT_EQ(harness_->Read(results_.Get(), kFaultTallyOffset, &tally, sizeof tally), CL_SUCCESS);
    return tally;
  }

  static std::vector<std::uint8_t> ReadBytes(cl_mem buffer, std::size_t offset, std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    EXPECT_EQ(harness_->Read(buffer, offset, data.data(), bytes), CL_SUCCESS);
    return data;
  }

  static void WriteByte(cl_mem buffer, std::size_t offset, std::uint8_t value) {
    EXPECT_EQ(harness_->Write(buffer, offset, &value, 1), CL_SUCCESS);
  }

  // Flips one bit and returns the byte as it was.
  static std::uint8_t FlipBit(cl_mem buffer, std::size_t byte, int bit) {
    const std::uint8_t before = ReadBytes(buffer, byte, 1)[0];
    WriteByte(buffer, byte, static_cast<std::uint8_t>(before ^ (1u << bit)));
    return before;
  }

  // A word changed by a mask: its first changed byte's offset, that byte
  // before and after, and the whole word before and after.
  struct Corrupted {
    std::size_t address;
    std::uint8_t before;
    std::uint8_t after;
    std::uint32_t wordBefore;
    std::uint32_t wordAfter;
  };

  // Inverts the bits of `mask` (not 0) in the little-endian word at `word`.
  static Corrupted CorruptWord(cl_mem buffer, std::size_t word, std::uint32_t mask) {
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(harness_->Read(buffer, 4 * word, bytes, 4), CL_SUCCESS);
    std::size_t first = 0;
    while (((mask >> (8 * first)) & 0xFF) == 0) ++first;
    std::uint32_t wordBefore = 0;
    std::memcpy(&wordBefore, bytes, 4);
    const Corrupted corrupted{4 * word + first, bytes[first],
                              static_cast<std::uint8_t>(bytes[first] ^ (mask >> (8 * first))), wordBefore,
                              wordBefore ^ mask};
    for (std::size_t i = 0; i < 4; ++i) bytes[i] ^= static_cast<std::uint8_t>(mask >> (8 * i));
    EXPECT_EQ(harness_->Write(buffer, 4 * word, bytes, 4), CL_SUCCESS);
    return corrupted;
  }

  cl_mem results() const { return results_.Get(); }

 private:
  static inline std::unique_ptr<device_harness::OpenClDeviceHarness> harness_;
  device_harness::BufferOwner results_;
  FaultTally tally_{};
};

// A tally as one list, badWords first and then bitCounts[0] to [31], so
// that a failed comparison prints every figure.
inline std::array<std::uint32_t, 33> Figures(const FaultTally& tally) {
  std::array<std::uint32_t, 33> figures{tally.badWords};
  std::copy(tally.bitCounts.begin(), tally.bitCounts.end(), figures.begin() + 1);
  return figures;
}

// The tally of words that differ by these masks (zero masks do not differ).
inline std::array<std::uint32_t, 33> FiguresOf(const std::vector<std::uint32_t>& differences) {
  FaultTally tally{};
  for (std::uint32_t difference : differences) {
    if (difference == 0) continue;
    ++tally.badWords;
    for (int bit = 0; bit < 32; ++bit) tally.bitCounts[bit] += (difference >> bit) & 1u;
  }
  return Figures(tally);
}

}  // namespace quillotron
