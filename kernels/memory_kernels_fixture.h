#pragma once

// Runs the memory test kernels on the machine's OpenCL device the way the
// test procedures do: a fill kernel, then its check kernel, per iteration,
// with the records read back. QUILLOTRON_KERNEL_LAYOUT=stretches or
// interleaved builds the kernels with that memory layout instead of the one
// the device's compiler target picks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/mismatch_record.h"
#include "kernels/kernel_layout.h"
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
    EXPECT_EQ(harness_->Write(results_.Get(), 0, all.data(), all.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    std::vector<device_harness::KernelArgument> arguments = Arguments(pass, chunk, words, iteration);
    arguments.insert(arguments.end(), pass.checkExtras.begin(), pass.checkExtras.end());
    arguments.emplace_back(results_.Get());
    EXPECT_EQ(harness_->Launch(pass.check, pass.globalSize, pass.localSize, arguments), CL_SUCCESS);
    EXPECT_EQ(harness_->Read(results_.Get(), 0, all.data(), all.size() * sizeof(MismatchRecord)), CL_SUCCESS);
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

  cl_mem results() const { return results_.Get(); }

 private:
  static inline std::unique_ptr<device_harness::OpenClDeviceHarness> harness_;
  device_harness::BufferOwner results_;
};

}  // namespace quillotron
