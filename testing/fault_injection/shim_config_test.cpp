/*
 * Checks ReadShimConfig by feeding it made-up variables and comparing the fields that come back.
 * Read stands in for the process environment with a map, so a test states the settings it uses in
 * one place. Accepted texts are checked for both the values given and the defaults left alone, and
 * refused texts for an empty result, in many cases together with the error they leave. ASSERT
 * guards come before an optional is dereferenced or a vector indexed, because the test must stop
 * there if the setting was refused.
 */
#include "testing/fault_injection/shim_config.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace quillotron::shim {
namespace {

// A name missing from the map reads as unset, while a name mapped to "" reads as set but empty.
// The difference matters: an unset hang is no error, an empty one is.
ShimConfig Read(std::map<std::string, std::string> variables) {
  return ReadShimConfig([&](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
  });
}

TEST(ShimConfig, NothingSetChangesNothing) {
  ShimConfig config = Read({});
  EXPECT_FALSE(config.trace || config.asGpu);
  // These test whether the optionals hold a value, not whether the value is zero, so a limit
  // wrongly set to 0 would fail here too.
  EXPECT_FALSE(config.globalMemBytes || config.maxAllocBytes || config.refuseBuffersAbove || config.refuseBuffersAfter);
  EXPECT_FALSE(config.failProbeWrites);
  EXPECT_TRUE(config.failures.empty());
  EXPECT_FALSE(config.corruption);
  EXPECT_TRUE(config.errors.empty());
}

TEST(ShimConfig, ReadsDeviceAndBufferSettings) {
  ShimConfig config = Read({{"QUILLOTRON_SHIM_TRACE", "1"},
                            {"QUILLOTRON_SHIM_AS_GPU", "1"},
                            {"QUILLOTRON_SHIM_COMPUTE_UNITS", "108"},
                            {"QUILLOTRON_SHIM_GLOBAL_MEM_MIB", "1024"},
                            {"QUILLOTRON_SHIM_MAX_ALLOC_MIB", "256"},
                            {"QUILLOTRON_SHIM_REFUSE_BUFFERS_ABOVE", "629145600"},
                            {"QUILLOTRON_SHIM_REFUSE_BUFFERS_AFTER", "3"},
                            {"QUILLOTRON_SHIM_FAIL_PROBE_WRITES", "1"}});
  EXPECT_TRUE(config.trace);
  EXPECT_TRUE(config.asGpu);
  // Comparing an optional with a plain value is false when the optional is empty, so one line
  // checks both that the setting was read and what it holds.
  EXPECT_EQ(config.computeUnits, 108u);
  // The two MIB settings are scaled to bytes: 1024 becomes 1024 * 1048576 = 1073741824. The
  // REFUSE_BUFFERS settings below must come through unscaled.
  EXPECT_EQ(config.globalMemBytes, 1024ull << 20);
  EXPECT_EQ(config.maxAllocBytes, 256ull << 20);
  EXPECT_EQ(config.refuseBuffersAbove, 629145600ull);
  EXPECT_EQ(config.refuseBuffersAfter, 3ull);
  EXPECT_TRUE(config.failProbeWrites);
  EXPECT_TRUE(config.errors.empty());
}

TEST(ShimConfig, ReadsCallFailures) {
  ShimConfig config = Read({{"QUILLOTRON_SHIM_FAIL", "clFinish:3,clCreateBuffer:1:-4"}});
  ASSERT_EQ(config.failures.size(), 2u);
  EXPECT_EQ(config.failures[0].function, "clFinish");
  EXPECT_EQ(config.failures[0].occurrence, 3u);
  // The first item gives no code, so this is the default from CallFailure; the second item's -4
  // shows that a negative code is parsed.
  EXPECT_EQ(config.failures[0].code, -5);
  EXPECT_EQ(config.failures[1].function, "clCreateBuffer");
  EXPECT_EQ(config.failures[1].code, -4);

  // The four-field form, which is accepted for clEnqueueNDRangeKernel alone. The kernel name goes
  // with an occurrence of 2, meaning the second launch of that kernel.
  const ShimConfig launch = Read({{"QUILLOTRON_SHIM_FAIL", "clEnqueueNDRangeKernel:2:-4:RandomAccessAndCheck"}});
  ASSERT_EQ(launch.failures.size(), 1u);
  EXPECT_EQ(launch.failures[0].kernel, "RandomAccessAndCheck");
  EXPECT_EQ(launch.failures[0].occurrence, 2u);
  // A kernel names only a launch.
  EXPECT_EQ(Read({{"QUILLOTRON_SHIM_FAIL", "clFinish:2:-4:RandomFill"}}).errors.size(), 1u);
}

TEST(ShimConfig, ReadsAHangOnAnyDeviceOrOne) {
  const ShimConfig any = Read({{"QUILLOTRON_SHIM_HANG", "3"}});
  ASSERT_TRUE(any.hang);
  EXPECT_EQ(any.hang->wait, 3u);
  // Device 0 means any device. That is why "3,device=0" is among the refused texts below: devices
  // are counted from 1, and 0 is kept for "not given".
  EXPECT_EQ(any.hang->device, 0u);
  const ShimConfig second = Read({{"QUILLOTRON_SHIM_HANG", "12,device=2"}});
  ASSERT_TRUE(second.hang);
  EXPECT_EQ(second.hang->wait, 12u);
  EXPECT_EQ(second.hang->device, 2u);
  // The refused texts fail at different steps: "0" is below the first wait, "" splits into no
  // parts, "clFinish:3" is no number, "3,device=" has no digits after the prefix, "3,chip=2" has
  // the wrong prefix, and the last has three parts where two are the limit.
  for (const char* hang : {"0", "", "clFinish:3", "3,device=0", "3,device=", "3,chip=2", "3,device=2,device=1"}) {
    const ShimConfig config = Read({{"QUILLOTRON_SHIM_HANG", hang}});
    EXPECT_FALSE(config.hang) << hang;
    EXPECT_EQ(config.errors.size(), 1u) << hang;
  }
}

TEST(ShimConfig, ReadsACrashAtAWaitOrAtExit) {
  // Text, expected wait, expected device. Both "exit" rows expect a wait of 0, with and without a
  // device.
  const std::tuple<const char*, std::uint64_t, std::uint32_t> crashes[] = {
      {"3", 3, 0}, {"12,device=2", 12, 2}, {"exit", 0, 0}, {"exit,device=2", 0, 2}};
  for (const auto& [text, wait, device] : crashes) {
    const ShimConfig config = Read({{"QUILLOTRON_SHIM_CRASH", text}});
    ASSERT_TRUE(config.crash) << text;
    EXPECT_EQ(config.crash->wait, wait) << text;
    EXPECT_EQ(config.crash->device, device) << text;
  }
  // A literal "0" must stay refused although "exit" is stored as 0, or a mistyped count would turn
  // into a crash at exit. "exits" shows that the word must match whole; it is then tried as a
  // number and fails.
  for (const char* crash : {"0", "", "exits", "exit,device=0", "3,chip=2"}) {
    const ShimConfig config = Read({{"QUILLOTRON_SHIM_CRASH", crash}});
    EXPECT_FALSE(config.crash) << crash;
    EXPECT_EQ(config.errors.size(), 1u) << crash;
  }
}

TEST(ShimConfig, ReadsCorruption) {
  ShimConfig config =
      Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=2,offset=1221824,bit=7,mode=stuck1,kernel=RandomFill,launch=4"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->chunk, 2u);
  EXPECT_EQ(config.corruption->offset, 1221824u);
  EXPECT_EQ(config.corruption->bit, 7u);
  EXPECT_EQ(config.corruption->mode, CorruptMode::StuckAt1);
  EXPECT_EQ(config.corruption->kernel, "RandomFill");
  EXPECT_EQ(config.corruption->launch, 4u);

  // The shortest setting accepted for a flip. All three values are 0, so this also shows that a
  // given 0 is told apart from a missing key, and the checks below pin the defaults for the keys
  // left out.
  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=0,bit=0"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Flip);
  EXPECT_EQ(config.corruption->kernel, "");
  EXPECT_EQ(config.corruption->launch, 1u);
  EXPECT_EQ(config.corruption->device, 0u);

  EXPECT_EQ(config.corruption->afterIdle, 0u);

  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=0,bit=0,device=2"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->device, 2u);

  // after-idle and launch work together: this asks for the second launch that follows an idle
  // spell of 10 seconds, so both values must survive parsing.
  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=64,bit=3,mode=flip,after-idle=10,launch=2"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->afterIdle, 10u);
  EXPECT_EQ(config.corruption->launch, 2u);
}

TEST(ShimConfig, ReadsWordAliasAndCouplingFaults) {
  // The mask sets bits 31, 16 and 8. With its top bit set it is above INT32_MAX, so it must be
  // carried as an unsigned value. No "bit" key is given, as word mode does not need one.
  ShimConfig config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=1,offset=4096,mode=word,mask=0x80010100,launch=2"},
                            {"QUILLOTRON_SHIM_LOG", "/tmp/changes"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Word);
  EXPECT_EQ(config.corruption->mask, 0x80010100u);
  EXPECT_EQ(config.corruption->launch, 2u);
  EXPECT_EQ(config.logPath, "/tmp/changes");

  // Bit 12 is worth 4096, so the word at offset 64 is paired with the one at 64 + 4096 = 4160.
  // Only the bit number is stored here; the address is not worked out while parsing.
  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=64,mode=alias,alias=12,kernel=StridingBits"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Alias);
  EXPECT_EQ(config.corruption->aliasBit, 12u);
  EXPECT_EQ(config.corruption->kernel, "StridingBits");

  // The victim is a byte offset and need not be a multiple of 4: 69 is the second byte of the word
  // at 68. Couple needs both victim and bit, and the refused list further down leaves out each in
  // turn.
  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=3,offset=64,mode=couple,victim=69,bit=5"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Couple);
  EXPECT_EQ(config.corruption->victim, 69u);
  EXPECT_EQ(config.corruption->bit, 5u);

  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=20,offset=1048576,mode=zero,bytes=2097152"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Zero);
  EXPECT_EQ(config.corruption->bytes, 2097152u);

  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=2,bit=3,mode=stride,stride=4096"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Stride);
  EXPECT_EQ(config.corruption->stride, 4096u);

  // Scatter takes a count instead of a bit. It also honours launch, so 2 must replace the default
  // of 1.
  config = Read({{"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=0,mode=scatter,count=300,launch=2"}});
  ASSERT_TRUE(config.corruption);
  EXPECT_EQ(config.corruption->mode, CorruptMode::Scatter);
  EXPECT_EQ(config.corruption->count, 300u);
  EXPECT_EQ(config.corruption->launch, 2u);

  // The first row leaves out the transfer number and expects the default of 1. It is also the row
  // that proves direction is read, since toDevice in the second row equals the default.
  for (const auto& [text, way, transfer] :
       {std::tuple{"chunk=1,offset=9,bit=2,mode=transfer,direction=toHost", TransferWay::ToHost, 1u},
        std::tuple{"chunk=1,offset=9,bit=2,mode=transfer,direction=toDevice,transfer=3", TransferWay::ToDevice, 3u}}) {
    config = Read({{"QUILLOTRON_SHIM_CORRUPT", text}});
    ASSERT_TRUE(config.corruption) << text;
    EXPECT_EQ(config.corruption->mode, CorruptMode::Transfer);
    EXPECT_EQ(config.corruption->direction, way);
    EXPECT_EQ(config.corruption->transfer, transfer);
  }
}

TEST(ShimConfig, ReadsDataDependentNeighbourhoodChunkAliasAndReadTimeFaults) {
  // The distance and source columns hold 20 and 0, the defaults of Corruption, wherever the text
  // does not set them, so a key stored in the wrong field shows up as a mismatch. The chunkalias
  // row uses source 3 with chunk 1 because equal numbers are refused.
  struct {
    const char* corrupt;
    CorruptMode mode;
    std::uint64_t distance;
    std::uint32_t source;
  } const cases[] = {
      {"chunk=1,offset=8,bit=2,mode=ones0", CorruptMode::AllOnesClears, 20, 0},
      {"chunk=1,offset=8,bit=2,mode=zeros1,kernel=StridingBits", CorruptMode::AllZerosSets, 20, 0},
      {"chunk=1,offset=8,bit=2,mode=neighbour", CorruptMode::Neighbour, 20, 0},
      {"chunk=1,offset=8,bit=2,mode=neighbour,distance=3", CorruptMode::Neighbour, 3, 0},
      {"chunk=1,offset=8,mode=chunkalias,source=3", CorruptMode::ChunkAlias, 20, 3},
      {"chunk=1,offset=8,bit=2,mode=readtime,kernel=CopyBlocksCheck", CorruptMode::ReadTime, 20, 0},
  };
  for (const auto& c : cases) {
    const ShimConfig config = Read({{"QUILLOTRON_SHIM_CORRUPT", c.corrupt}});
    ASSERT_TRUE(config.corruption) << c.corrupt;
    EXPECT_EQ(config.corruption->mode, c.mode) << c.corrupt;
    EXPECT_EQ(config.corruption->chunk, 1u) << c.corrupt;
    EXPECT_EQ(config.corruption->offset, 8u) << c.corrupt;
    EXPECT_EQ(config.corruption->distance, c.distance) << c.corrupt;
    EXPECT_EQ(config.corruption->source, c.source) << c.corrupt;
  }
}

TEST(ShimConfig, BadSettingsAreReportedAndIgnored) {
  // One bad text for each kind of check: not a number, a sign, below the range, one above
  // UINT32_MAX (4294967296), set but empty, too few fields, and a bit outside the byte.
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"QUILLOTRON_SHIM_GLOBAL_MEM_MIB", "lots"},
           {"QUILLOTRON_SHIM_MAX_ALLOC_MIB", "-1"},
           {"QUILLOTRON_SHIM_COMPUTE_UNITS", "0"},
           {"QUILLOTRON_SHIM_COMPUTE_UNITS", "4294967296"},
           {"QUILLOTRON_SHIM_REFUSE_BUFFERS_AFTER", ""},
           {"QUILLOTRON_SHIM_FAIL", "clFinish"},
           {"QUILLOTRON_SHIM_CORRUPT", "chunk=0,offset=4,bit=8"},
       }) {
    ShimConfig config = Read({{name, value}});
    // Comparing the whole vector demands exactly one error, with the text repeated unchanged, so
    // that a user can find the setting that was refused.
    EXPECT_EQ(config.errors, std::vector<std::string>{name + "=" + value});
    EXPECT_FALSE(config.globalMemBytes || config.maxAllocBytes || config.refuseBuffersAfter || config.computeUnits ||
                 config.corruption);
    EXPECT_TRUE(config.failures.empty());
  }
  // The first rows break the syntax or a range. "chunk=0;offset=0" has no comma, so it is one item
  // whose value "0;offset=0" is no number. The later rows mostly leave out or spoil the value
  // their mode depends on, often just past a limit: alias=1 is below 2, count=1000001 and
  // after-idle=86401 are one too many, and source=2 equals its own chunk.
  for (const char* corrupt :
       {"chunk=4294967296,offset=0,bit=0", "offset=0,bit=0", "chunk=0,offset=0,bit=0,mode=melt",
        "chunk=0,offset=0,bit=0,launch=0", "chunk=0;offset=0", "chunk=0,offset=0,bit=0,device=0",
        "chunk=0,offset=0,bit=0,device=4294967296",
        // A fault model without the value that describes it.
        "chunk=0,offset=0,mode=word", "chunk=0,offset=0,mode=word,mask=0", "chunk=0,offset=0,mode=word,mask=0x",
        "chunk=0,offset=0,mode=word,mask=0x100000000", "chunk=0,offset=0,mode=alias",
        "chunk=0,offset=0,mode=alias,alias=1", "chunk=0,offset=0,mode=couple,bit=1",
        "chunk=0,offset=0,mode=couple,victim=4", "chunk=0,offset=0,mode=ones0", "chunk=0,offset=0,mode=readtime",
        "chunk=0,offset=0,bit=1,mode=neighbour,distance=0", "chunk=0,offset=0,mode=chunkalias",
        "chunk=2,offset=0,mode=chunkalias,source=2", "chunk=0,offset=0,mode=zero", "chunk=0,offset=0,mode=zero,bytes=0",
        "chunk=0,offset=0,mode=stride,stride=4", "chunk=0,offset=0,bit=1,mode=stride",
        "chunk=0,offset=0,bit=1,mode=stride,stride=0", "chunk=0,offset=0,mode=scatter",
        "chunk=0,offset=0,mode=scatter,count=1000001", "chunk=0,offset=0,mode=transfer,direction=toHost",
        "chunk=0,offset=0,bit=1,mode=transfer,direction=up", "chunk=0,offset=0,bit=1,mode=transfer,transfer=0",
        "chunk=0,offset=0,bit=0,after-idle=0", "chunk=0,offset=0,bit=0,after-idle=86401",
        "chunk=0,offset=0,bit=0,after-idle=1s"}) {
    EXPECT_FALSE(Read({{"QUILLOTRON_SHIM_CORRUPT", corrupt}}).corruption) << corrupt;
  }
  // 17592186044416 is 2^44, and 2^44 MiB is 2^64 bytes, the first amount that does not fit in 64
  // bits. It parses as a number, so this reaches the overflow check rather than the syntax check.
  EXPECT_EQ(Read({{"QUILLOTRON_SHIM_GLOBAL_MEM_MIB", "17592186044416"}}).errors.size(), 1u);
}

}  // namespace
}  // namespace quillotron::shim
