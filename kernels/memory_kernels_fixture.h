#pragma once

// Runs the memory test kernels on the machine's OpenCL device the way the
// test procedures do: a fill kernel, then its check kernel, per iteration,
// with the records read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "testing/opencl_device_harness.h"

namespace quillotron {

// One fill/check kernel pair with its arguments, as one pass of a test
// launches it. `arguments` follow the chunk and wordCount; the iteration
// goes in at `iterationIndex`; `checkExtras` follow them for the check only.
struct KernelPass {
  std::string fill;
  std::string check;
  std::vector<cl_uint> arguments;
  std::size_t iterationIndex = 0;
  std::vector<cl_uint> checkExtras;
  std::size_t globalSize = 1024;
  std::size_t localSize = 32;
};

inline KernelPass RandomDataPass(cl_uint seed, std::size_t globalSize = 1024) {
  return {"RandomFill", "RandomFillCheck", {seed, 0}, 1, {0}, globalSize, 32};
}

inline KernelPass StripePass(cl_uint stride, cl_uint offset, cl_uint backwards, std::size_t globalSize = 1024) {
  return {"StridingBits", "StridingBitsCheck", {stride, offset, 0, backwards}, 2, {}, globalSize, 32};
}

// The block copy pass with the launch shape and distance rounding the host
// applies for a device that allows `limit` work-items per group.
inline KernelPass CopyPass(cl_uint blockSize, cl_uint groupSize, cl_uint groupCount, cl_uint minDistance,
                           cl_uint maxDistance, cl_uint patternMode, cl_uint seed, cl_uint limit = 1024) {
  const cl_uint global = std::min(limit, groupSize * groupCount) / groupSize * groupSize;
  const cl_uint steps = (minDistance - 1 + global) / global;
  const cl_uint roundedMin = steps * global;
  const cl_uint roundedMax = std::max(maxDistance / global, steps) * global;
  return {"CopyBlocks", "CopyBlocksCheck", {blockSize, roundedMin, roundedMax, seed, patternMode, 0}, 5, {},
          global, groupSize};
}

// The lowest reported mismatch, ties going to the earlier record, as the
// host scans them.
inline std::optional<MismatchRecord> Lowest(const std::vector<MismatchRecord>& records) {
  std::optional<MismatchRecord> lowest;
  for (const MismatchRecord& record : records) {
    if (record.address == 0 && record.expected == 0 && record.found == 0) continue;
    if (!lowest || record.address < lowest->address) lowest = record;
  }
  return lowest;
}

class MemoryKernelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream file(QUILLOTRON_KERNEL_SOURCE);
    std::stringstream source;
    source << file.rdbuf();
    harness_ = std::make_unique<device_harness::OpenClDeviceHarness>(source.str());
  }
  static void TearDownTestSuite() { harness_.reset(); }

  void SetUp() override {
    ASSERT_EQ(harness_->status(), CL_SUCCESS) << harness_->buildLog();
    cl_int status = CL_SUCCESS;
    results_ = harness_->CreateBuffer(kResultRecords * sizeof(MismatchRecord), &status);
    ASSERT_EQ(status, CL_SUCCESS);
  }

  static device_harness::OpenClDeviceHarness& Harness() { return *harness_; }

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

  static void Fill(const KernelPass& pass, cl_mem chunk, cl_uint words, cl_uint iteration) {
    ASSERT_EQ(harness_->Launch(pass.fill, pass.globalSize, pass.localSize, Arguments(pass, chunk, words, iteration)),
              CL_SUCCESS);
  }

  // Runs the check and returns its records. Records beyond the launch's
  // work-items must keep what was there before.
  std::vector<MismatchRecord> Check(const KernelPass& pass, cl_mem chunk, cl_uint words, cl_uint iteration) {
    std::vector<MismatchRecord> all(kResultRecords, MismatchRecord{0xDEADBEEF, 0xAB, 0xCD, 0xEF, 0x5A});
    EXPECT_EQ(harness_->Write(results_.get(), 0, all.data(), all.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    std::vector<device_harness::KernelArgument> arguments = Arguments(pass, chunk, words, iteration);
    arguments.insert(arguments.end(), pass.checkExtras.begin(), pass.checkExtras.end());
    arguments.emplace_back(results_.get());
    EXPECT_EQ(harness_->Launch(pass.check, pass.globalSize, pass.localSize, arguments), CL_SUCCESS);
    EXPECT_EQ(harness_->Read(results_.get(), 0, all.data(), all.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    for (std::size_t i = pass.globalSize; i < all.size(); ++i) {
      EXPECT_EQ(all[i].address, 0xDEADBEEFu) << "record " << i << " lies beyond the work-items";
    }
    all.resize(pass.globalSize);
    return all;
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

  cl_mem results() const { return results_.get(); }

 private:
  static inline std::unique_ptr<device_harness::OpenClDeviceHarness> harness_;
  device_harness::BufferOwner results_;
};

}  // namespace quillotron
