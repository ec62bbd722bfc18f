// quillotron-cli run --plan quick on PoCL made a small GPU by the fault
// shim: the plan's random data pass writes every claimed byte with a
// pattern and with its complement and checks both, and its own address pass
// gives every word its offset in all the tested memory and then the
// complement, as the shim's launch trace shows; the plan finds a stuck bit in
// the first and in the last byte of the memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testkit::LogLines;

class QuickPlan : public testkit::CliRunTest {};

// A fill or check launch as the trace gives it: the kernel and its numeric
// arguments by position; a buffer argument by its place in the order of
// creation.
struct Launch {
  std::string kernel;
  std::map<int, std::uint64_t> arguments;
};

std::uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

TEST_F(QuickPlan, WritesAndChecksEveryClaimedByteWithAPatternAndItsComplement) {
  UseKernelFile();
  std::vector<std::string> settings = testkit::kSmallGpu;
  settings.push_back("QUILLOTRON_SHIM_TRACE=1");
  const ProgramResult result = Run({"--plan", "quick", "--json", "run.jsonl"}, settings);
  ASSERT_EQ(result.status, 0) << result.output;

  const testkit::JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  const nlohmann::json& start = check.events.front();
  EXPECT_EQ(start["plan"], "quick");
  const std::vector<std::uint64_t> chunks = start["chunks"];
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(testkit::EventNames(check), (std::vector<std::string>{"start", "loop", "pass", "pass", "end"}));

  // "shim: clCreateBuffer 16777216", "shim: clSetKernelArg RandomFill 0 buffer 3",
  // "shim: clSetKernelArg RandomFill 1 0x00400000",
  // "shim: clEnqueueNDRangeKernel RandomFill 2048 256".
  const std::regex created("shim: clCreateBuffer (\\d+)");
  const std::regex argument(
      "shim: clSetKernelArg (RandomFill|RandomFillCheck|OwnAddressFill|OwnAddressCheck) (\\d) "
      "(buffer (\\d+)|0x([0-9a-f]+))");
  const std::regex launch("shim: clEnqueueNDRangeKernel (RandomFill|RandomFillCheck|OwnAddressFill|OwnAddressCheck) .*");
  std::vector<std::uint64_t> bufferBytes;
  std::map<std::string, std::map<int, std::uint64_t>> arguments;
  std::vector<Launch> launches;
  bool passStarted = false;
  for (const std::string& line : LogLines(result.output)) {
    std::smatch match;
    passStarted = passStarted || line == "\t[test 1/2 pass 1/1] Random data, sequential";
    if (std::regex_match(line, match, created)) {
      bufferBytes.push_back(std::stoull(match[1].str()));
    } else if (std::regex_match(line, match, argument)) {
      arguments[match[1]][std::stoi(match[2])] = match[4].matched ? std::stoull(match[4].str()) : Hex(match[5].str());
    } else if (passStarted && std::regex_match(line, match, launch)) {
      launches.push_back({match[1], arguments[match[1]]});
    }
  }

  // Random data: RandomFill and RandomFillCheck(chunk, words, seed,
  // iteration). Both iterations fill each chunk whole, then check it whole,
  // all with the loop's seed: iteration 1 writes the complement of iteration
  // 0's data. Own address: OwnAddressFill and OwnAddressCheck(chunk, words,
  // base low, base high, iteration), the base being the bytes of the chunks
  // claimed before it.
  std::set<std::uint64_t> chunkBuffers;
  std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>> seen;
  for (const Launch& l : launches) {
    const std::uint64_t buffer = l.arguments.at(0);
    SCOPED_TRACE(l.kernel + " of buffer " + std::to_string(buffer));
    ASSERT_LT(buffer, bufferBytes.size());
    EXPECT_EQ(l.arguments.at(1) * 4, bufferBytes[buffer]);
    const bool ownAddress = l.kernel.starts_with("OwnAddress");
    if (!ownAddress) {
      EXPECT_EQ(l.arguments.at(2), start["seed"].get<std::uint64_t>());
    }
    EXPECT_TRUE(seen.insert({l.kernel, buffer, l.arguments.at(ownAddress ? 4 : 3)}).second) << "launched twice";
    chunkBuffers.insert(buffer);
  }
  std::multiset<std::uint64_t> testedChunks;
  std::uint64_t base = 0;
  for (std::uint64_t buffer : chunkBuffers) {
    testedChunks.insert(bufferBytes[buffer]);
    for (const char* kernel : {"RandomFill", "RandomFillCheck", "OwnAddressFill", "OwnAddressCheck"}) {
      for (std::uint64_t iteration : {0u, 1u})
        EXPECT_TRUE(seen.contains({kernel, buffer, iteration})) << kernel << " " << buffer << " " << iteration;
    }
    for (const Launch& l : launches) {
      if (l.kernel.starts_with("OwnAddress") && l.arguments.at(0) == buffer) {
        EXPECT_EQ(l.arguments.at(2) | l.arguments.at(3) << 32, base) << l.kernel << " of buffer " << buffer;
      }
    }
    base += bufferBytes[buffer];
  }
  EXPECT_EQ(testedChunks, std::multiset<std::uint64_t>(chunks.begin(), chunks.end()));
  EXPECT_EQ(launches.size(), 8 * chunks.size());
}

// A bit stuck at either value in the first or the last claimed byte: one of
// the pattern and its complement holds the other value there.
TEST_F(QuickPlan, FindsAStuckBitAtEitherEndOfTheClaimedMemory) {
  UseKernelFile();
  // The shim's setting, the log's address within the chunk and the chunk.
  const std::tuple<const char*, const char*, const char*> faults[] = {
      {"QUILLOTRON_SHIM_CORRUPT=chunk=0,offset=0,bit=0,mode=stuck1", "00000000h", "Chunk 0 of 4"},
      {"QUILLOTRON_SHIM_CORRUPT=chunk=3,offset=16777215,bit=7,mode=stuck0", "00FFFFFFh", "Chunk 3 of 4"},
  };
  for (const auto& [fault, address, chunk] : faults) {
    SCOPED_TRACE(fault);
    std::vector<std::string> settings = testkit::kSmallGpu;
    settings.push_back(fault);
    const ProgramResult result = Run({"--plan", "quick"}, settings);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(std::string("\t\tError at: ") + address), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(std::string("\t\t") + chunk + ": 1 address, 1 bad word"), std::string::npos)
        << result.output;
  }
}

}  // namespace
}  // namespace quillotron
