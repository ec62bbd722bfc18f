// quillotron-cli run on PoCL seen through the fault-injection shim as a GPU
// with 108 compute units: the fill and check launches take the shapes of a
// large GPU, the plan passes, and injected faults are found as exactly as
// at any other shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testkit::LogLines;

// Four chunks of 16 MiB: 262144 units of 64 bytes each, more than 4 groups
// of 256 work-items on each of 108 compute units can take.
const std::vector<std::string> kWideGpu = {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_COMPUTE_UNITS=108",
                                           "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64", "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32"};

class GpuShapes : public testkit::CliRunTest {};

TEST_F(GpuShapes, EveryFillAndCheckFillsTheCardAndThePlanPasses) {
  UseKernelFile();
  std::vector<std::string> settings = kWideGpu;
  settings.push_back("QUILLOTRON_SHIM_TRACE=1");
  ProgramResult result = Run({}, settings);
  EXPECT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "All tests OK."), lines.end()) << result.output;

  // "shim: clEnqueueNDRangeKernel RandomFill 110592 256"
  const std::regex launch("shim: clEnqueueNDRangeKernel (RandomFill|RandomFillCheck|StridingBits|StridingBitsCheck) "
                          "(\\d+) (\\d+)");
  // The tests' launches: those from the reach check's first on, after the
  // one small launch of each kernel before the claim.
  const auto probe = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("shim: clEnqueueNDRangeKernel MarkReach ");
  });
  ASSERT_NE(probe, lines.end());
  int launches = 0;
  for (auto line = probe; line != lines.end(); ++line) {
    std::smatch match;
    if (!std::regex_match(*line, match, launch)) continue;
    ++launches;
    EXPECT_GE(std::stoul(match[2].str()), 108u * 1024u) << *line;
    EXPECT_EQ(std::stoul(match[3].str()) % 64, 0u) << *line;
  }
  // The random data and walking inversion passes launch all four kernels.
  EXPECT_GT(launches, 0) << result.output;
}

struct WideFault {
  const char* setting;  // after chunk and offset
  std::uint32_t chunk;
  std::uint32_t offset;
  std::uint32_t bit;
  const char* failingPass;
  const char* name;
};

void PrintTo(const WideFault& fault, std::ostream* out) { *out << fault.name; }

std::string WideFaultName(const ::testing::TestParamInfo<WideFault>& info) { return info.param.name; }

class GpuShapesFindFault : public GpuShapes, public ::testing::WithParamInterface<WideFault> {};

TEST_P(GpuShapesFindFault, AtItsExactAddressWithItsOneBadWord) {
  const WideFault& fault = GetParam();
  const std::string corrupt = "QUILLOTRON_SHIM_CORRUPT=chunk=" + std::to_string(fault.chunk) +
                              ",offset=" + std::to_string(fault.offset) + "," + fault.setting;
  SCOPED_TRACE(corrupt);
  UseKernelFile();
  std::vector<std::string> settings = kWideGpu;
  settings.push_back(corrupt);
  ProgramResult result = Run({}, settings);
  EXPECT_EQ(result.status, 1) << result.output;

  const std::vector<std::string> lines = LogLines(result.output);
  const std::regex reportLine("\t\tError at: ([0-9A-F]{8})h \\(at (\\d+) MiB\\)   expected:([01]{8})b  found:([01]{8})b");
  std::smatch report;
  auto line = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return std::regex_match(l, report, reportLine); });
  ASSERT_NE(line, lines.end()) << result.output;
  ASSERT_NE(line, lines.begin());
  std::regex_match(*line, report, reportLine);
  EXPECT_TRUE((line - 1)->starts_with(std::string("\t[test ") + fault.failingPass)) << *(line - 1);
  EXPECT_EQ(std::stoul(report[1].str(), nullptr, 16), fault.offset);
  EXPECT_EQ(std::stoul(report[2].str()), fault.offset >> 20);
  EXPECT_EQ(std::stoul(report[3].str(), nullptr, 2) ^ std::stoul(report[4].str(), nullptr, 2), 1u << fault.bit);
  // The chunk line places the byte in all tested memory, after the chunks
  // below it as the allocation lines size them.
  std::uint64_t below = 0;
  const std::regex sizeLine("\tChunk (\\d+)  size: (\\d+)");
  for (const std::string& l : lines) {
    std::smatch size;
    if (std::regex_match(l, size, sizeLine) && std::stoul(size[1].str()) < fault.chunk) below += std::stoull(size[2]);
  }
  char tested[24];
  std::snprintf(tested, sizeof tested, "0x%08llX", static_cast<unsigned long long>(below + fault.offset));
  char difference[16];
  std::snprintf(difference, sizeof difference, "0x%08X", 1u << (8 * (fault.offset % 4) + fault.bit));
  ASSERT_NE(line + 1, lines.end());
  EXPECT_TRUE(std::regex_match(
      *(line + 1), std::regex("\t\tChunk " + std::to_string(fault.chunk) + " of 4: 1 address, 1 bad word at " + tested +
                              " in all tested memory; word expected 0x[0-9A-F]{8}, found 0x[0-9A-F]{8} "
                              "\\(XOR " +
                              difference + "\\); failing bits: " + std::to_string(8 * (fault.offset % 4) + fault.bit) +
                              " \\(1\\); re-read: stored")))
      << *(line + 1);
  EXPECT_EQ(lines.back(), "Outcome: FAILED!");
}

// A flip in the middle of a group's span, and a stuck bit in the chunk's last
// word, which the last group checks.
INSTANTIATE_TEST_SUITE_P(FlipAndStuckBit, GpuShapesFindFault,
                         ::testing::Values(WideFault{"bit=5,mode=flip,kernel=RandomFill", 1, 0x00ABCDE1, 5,
                                                     "1/8 pass 1/4]", "RandomFill_flip"},
                                           WideFault{"bit=6,mode=stuck1,kernel=StridingBits", 3, 0x00FFFFFE, 6,
                                                     "3/8 pass 1/6]", "StridingBits_stuck1"}),
                         WideFaultName);

}  // namespace
}  // namespace quillotron
