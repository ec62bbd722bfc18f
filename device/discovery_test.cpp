#include "device/discovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "testing/fake_opencl_fixture.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::CallMatch;
using fakecl::DeviceSpec;
using fakecl::Fault;
using fakecl::Phase;
using fakecl::PlatformSpec;

// Name and type are the only changes to a default DeviceSpec, so when a filter drops this device
// the reason is its type.
DeviceSpec Cpu() {
  DeviceSpec cpu;
  cpu.name = "Fake CPU";
  cpu.type = CL_DEVICE_TYPE_CPU;
  return cpu;
}

class DiscoveryTest : public fakecl::FakeOpenClTest {
 protected:
  // Keeps the order of the platform's devices, so comparing the result checks the order as well as
  // the selection.
  static std::vector<std::string> DeviceNames(const PlatformInfo& platform) {
    std::vector<std::string> names;
    for (const DeviceInfo& device : platform.devices) names.push_back(device.name);
    return names;
  }

  // One listing, its pending failure kept for the test to look at.
  std::vector<PlatformInfo> Discover(bool suitableOnly, DeviceTypes types = DeviceTypes::GpuOnly) {
    PlatformListing listing = DiscoverPlatforms(suitableOnly, types);
    pendingError = listing.pendingError;
    return listing.platforms;
  }

  // Discovery of a machine with one platform holding just this device.
  DeviceInfo DiscoverOne(const DeviceSpec& spec) {
    fakecl::machine().platforms = {PlatformSpec{}};
    fakecl::machine().platforms[0].devices = {spec};
    std::vector<PlatformInfo> all = Discover(false);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(0).devices.size(), 1u);
    return all.at(0).devices.at(0);
  }

  // What the last listing left pending.
  PendingError pendingError;
};

TEST_F(DiscoveryTest, ReadsEveryPropertyOfEveryDevice) {
  DeviceSpec gpu;
  gpu.name = "Radeon";
  gpu.vendor = "AMD";
  gpu.version = "OpenCL 1.2 AMD";
  gpu.driverVersion = "3.14";
  gpu.type = CL_DEVICE_TYPE_GPU;
  gpu.maxWorkGroupSize = 256;
  gpu.workItemSizes = {256, 128, 64};
  gpu.addressBits = 32;
  gpu.globalMemSize = 8 * fakecl::kGiB;
  gpu.maxAllocSize = 2 * fakecl::kGiB;
  gpu.baseAddressAlignBits = 2048;
  gpu.errorCorrection = CL_TRUE;
  gpu.cacheLineBytes = 64;
  gpu.clockMHz = 1100;
  gpu.computeUnits = 36;

  DeviceInfo device = DiscoverOne(gpu);
  EXPECT_FALSE(device.hasError);
  EXPECT_EQ(device.errorText, "");
  EXPECT_EQ(device.id, fakecl::DeviceHandle(0, 0));
  EXPECT_EQ(device.name, "Radeon");
  EXPECT_EQ(device.vendor, "AMD");
  EXPECT_EQ(device.version, "OpenCL 1.2 AMD");
  EXPECT_EQ(device.driverVersion, "3.14");
  EXPECT_EQ(device.type, CL_DEVICE_TYPE_GPU);
  EXPECT_EQ(device.maxThreadN, 256u);
  EXPECT_EQ(device.threadDim, (std::vector<std::uint32_t>{256, 128, 64}));
  EXPECT_EQ(device.memBits, 32u);
  EXPECT_EQ(device.globalMemSize, 8 * fakecl::kGiB);
  EXPECT_EQ(device.maxAllocSize, 2 * fakecl::kGiB);
  // The driver's figure is in bits and the record's in bytes: 2048 / 8 = 256.
  EXPECT_EQ(device.allocAlignment, 256);
  // The spec above sets neither the profile nor the availability, so these two values come from
  // the defaults of DeviceSpec.
  EXPECT_EQ(device.profile, "FULL_PROFILE");
  EXPECT_TRUE(device.available);
  EXPECT_TRUE(device.eccSupport);
  EXPECT_EQ(device.cacheLineBytes, 64u);
  EXPECT_EQ(device.deviceClockMHz, 1100u);
  EXPECT_EQ(device.computeUnits, 36u);
}

TEST_F(DiscoveryTest, SuitableListKeepsOnlyTheGpuOfAMixedPlatform) {
  PlatformSpec platform;
  platform.devices = {Cpu(), DeviceSpec{}};
  platform.defaultDevice = 0;
  fakecl::machine().platforms = {platform};

  std::vector<PlatformInfo> all = Discover(false);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(DeviceNames(all[0]), (std::vector<std::string>{"Fake CPU", "Fake GPU"}));
  EXPECT_EQ(all[0].defaultDeviceIndex, 0);

  std::vector<PlatformInfo> suitable = Discover(true);
  ASSERT_EQ(suitable.size(), 1u);
  EXPECT_EQ(DeviceNames(suitable[0]), (std::vector<std::string>{"Fake GPU"}));
  // The default device is the CPU that the filter removed.
  EXPECT_EQ(suitable[0].defaultDeviceIndex, -1);
  EXPECT_FALSE(pendingError.isSet);
}

TEST_F(DiscoveryTest, DefaultDeviceIndexFollowsTheDriversDefault) {
  PlatformSpec platform;
  platform.devices = {DeviceSpec{}, Cpu(), DeviceSpec{}};
  platform.devices[2].name = "Second GPU";
  platform.defaultDevice = 2;
  fakecl::machine().platforms = {platform};
  EXPECT_EQ(Discover(false).at(0).defaultDeviceIndex, 2);
  EXPECT_EQ(Discover(true).at(0).defaultDeviceIndex, 1);

  // A platform whose default device cannot be determined is still listed, and
  // the failure is not left pending.
  fakecl::machine().platforms[0].defaultDevice = -1;
  std::vector<PlatformInfo> suitable = Discover(true);
  ASSERT_EQ(suitable.size(), 1u);
  EXPECT_EQ(suitable[0].defaultDeviceIndex, -1);
  EXPECT_FALSE(suitable[0].hasError);
  EXPECT_FALSE(pendingError.isSet);
}

TEST_F(DiscoveryTest, SuitabilityBoundaries) {
  struct Case {
    const char* name;
    std::function<void(DeviceSpec&)> change;
    bool suitable;
  };
  const Case cases[] = {
      {"default GPU", [](DeviceSpec&) {}, true},
      {"127 work-items", [](DeviceSpec& d) { d.maxWorkGroupSize = 127; }, false},
      {"128 work-items", [](DeviceSpec& d) { d.maxWorkGroupSize = 128; }, true},
      {"work-group size above 32 bits", [](DeviceSpec& d) { d.maxWorkGroupSize = size_t{1} << 33; }, true},
      {"32 MiB - 1 allocation", [](DeviceSpec& d) { d.maxAllocSize = 32 * fakecl::kMiB - 1; }, false},
      {"32 MiB allocation", [](DeviceSpec& d) { d.maxAllocSize = 32 * fakecl::kMiB; }, true},
      {"16 MiB allocation", [](DeviceSpec& d) { d.maxAllocSize = 16 * fakecl::kMiB; }, false},
      {"32 address bits", [](DeviceSpec& d) { d.addressBits = 32; }, true},
      {"64 address bits", [](DeviceSpec& d) { d.addressBits = 64; }, true},
      {"48 address bits", [](DeviceSpec& d) { d.addressBits = 48; }, false},
      {"unavailable", [](DeviceSpec& d) { d.available = CL_FALSE; }, false},
      {"embedded profile", [](DeviceSpec& d) { d.profile = "EMBEDDED_PROFILE"; }, false},
      {"profile merely starting like embedded", [](DeviceSpec& d) { d.profile = "EMBEDDED_PROFILE "; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSpec gpu;
    c.change(gpu);
    fakecl::machine().platforms = {PlatformSpec{}};
    fakecl::machine().platforms[0].devices = {gpu};
    EXPECT_EQ(Discover(false).at(0).devices.size(), 1u);
    EXPECT_EQ(Discover(true).size(), c.suitable ? 1u : 0u);
  }
}

TEST_F(DiscoveryTest, GpuOnlyChoiceTakesEveryDeviceWithTheGpuBit) {
  struct Case {
    cl_device_type type;
    bool gpu;
    const char* logName;  // the Devices Log names a single type only
  };
  const Case cases[] = {
      {CL_DEVICE_TYPE_GPU, true, "GPU"},
      {CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT, true, "UNKNOWN"},
      {CL_DEVICE_TYPE_CPU, false, "CPU"},
      {CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT, false, "UNKNOWN"},
      {CL_DEVICE_TYPE_ACCELERATOR, false, "ACCELERATOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DeviceSpec device;
    device.type = c.type;
    fakecl::machine().platforms = {PlatformSpec{}};
    fakecl::machine().platforms[0].devices = {device};
    EXPECT_EQ(Discover(true, DeviceTypes::GpuOnly).size(), c.gpu ? 1u : 0u);
    EXPECT_EQ(Discover(true, DeviceTypes::Any).size(), 1u);
    EXPECT_EQ(DeviceTypeName(Discover(false).at(0).devices.at(0).type), c.logName);
  }
}

TEST_F(DiscoveryTest, AnyDeviceTypeKeepsTheOtherConditions) {
  DeviceSpec smallCpu = Cpu();
  smallCpu.name = "Small CPU";
  smallCpu.maxAllocSize = 16 * fakecl::kMiB;
  DeviceSpec accelerator;
  accelerator.name = "Accelerator";
  accelerator.type = CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_DEFAULT;
  fakecl::machine().platforms[0].devices = {Cpu(), smallCpu, accelerator, DeviceSpec{}};
  std::vector<PlatformInfo> any = Discover(true, DeviceTypes::Any);
  ASSERT_EQ(any.size(), 1u);
  EXPECT_EQ(DeviceNames(any[0]), (std::vector<std::string>{"Fake CPU", "Accelerator", "Fake GPU"}));
  EXPECT_EQ(DeviceNames(Discover(true).at(0)), (std::vector<std::string>{"Fake GPU"}));
}

TEST_F(DiscoveryTest, EmbeddedPlatformIsDroppedBeforeItsDevicesAreListed) {
  fakecl::machine().platforms = {PlatformSpec{}, PlatformSpec{}};
  fakecl::machine().platforms[0].profile = "EMBEDDED_PROFILE";
  fakecl::machine().platforms[1].name = "Full";

  std::vector<PlatformInfo> suitable = Discover(true);
  ASSERT_EQ(suitable.size(), 1u);
  EXPECT_EQ(suitable[0].name, "Full");
  int deviceQueries = 0;
  for (const fakecl::CallRecord& call : fakecl::machine().Calls()) {
    if (call.api == Api::GetDeviceIDs) ++deviceQueries;
  }
  // Two listing calls and the default-device query, for the full platform only.
  EXPECT_EQ(deviceQueries, 3);
  EXPECT_EQ(Discover(false).size(), 2u);
}

// A failing query leaves an empty or zero field and the first message of the
// record; discovery goes on.
TEST_F(DiscoveryTest, FailedDeviceQueryKeepsTheFirstMessage) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::function<void(const DeviceInfo&)> check;
    const char* message;
  };
  // A fault names the call, the property, the device and the phase it hits. With CL_SUCCESS and a
  // number, the query succeeds but reports that size. For a scalar a wrong size counts as a
  // failure: 4 bytes for the 64-bit type leave 0 and a message. For a text, a reported size of
  // 4096 is harmless and the name still arrives complete. Where vendor and clock both fail, the
  // clock's fault is added first, yet the vendor's message is kept, so the order of the queries
  // decides and not that of the faults.
  const Case cases[] = {
      {"text size query fails",
       {{{Api::GetDeviceInfo, CL_DEVICE_VENDOR, 0, Phase::Size}}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.vendor, ""); },
       "Could not get device info array item size."},
      {"text value query fails",
       {{{Api::GetDeviceInfo, CL_DEVICE_NAME, 0, Phase::Value}}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.name, ""); },
       "Could not get device info array item value. "},
      {"text size query reports a huge size",
       {{{Api::GetDeviceInfo, CL_DEVICE_NAME, 0, Phase::Size}, CL_SUCCESS, 4096}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.name, "Fake GPU"); },
       ""},
      {"scalar fails",
       {{{Api::GetDeviceInfo, CL_DEVICE_MAX_CLOCK_FREQUENCY}}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.deviceClockMHz, 0u); },
       "Could not get device info item value. "},
      {"scalar reports a wrong size",
       {{{Api::GetDeviceInfo, CL_DEVICE_MAX_WORK_GROUP_SIZE}, CL_SUCCESS, 4}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.maxThreadN, 0u); },
       "Could not get device info item value. "},
      {"64-bit scalar reports a wrong size",
       {{{Api::GetDeviceInfo, CL_DEVICE_TYPE}, CL_SUCCESS, 4}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.type, 0u); },
       "Could not get device info item value. "},
      {"vendor and clock both fail: the vendor's message wins",
       {{{Api::GetDeviceInfo, CL_DEVICE_MAX_CLOCK_FREQUENCY}}, {{Api::GetDeviceInfo, CL_DEVICE_VENDOR, 0, Phase::Value}}},
       [](const DeviceInfo& d) {
         EXPECT_EQ(d.vendor, "");
         EXPECT_EQ(d.deviceClockMHz, 0u);
         // The default count still arrives, so a failed query does not stop the other fields from
         // being read.
         EXPECT_EQ(d.computeUnits, 32u);
       },
       "Could not get device info array item value. "},
      {"work-item sizes fail with three dimensions",
       {{{Api::GetDeviceInfo, CL_DEVICE_MAX_WORK_ITEM_SIZES, 0, Phase::Value}}},
       [](const DeviceInfo& d) { EXPECT_EQ(d.threadDim, (std::vector<std::uint32_t>{0, 0, 0})); },
       "Could not get device info array item value. "},
      {"dimensions fail: no work-item sizes",
       {{{Api::GetDeviceInfo, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS}}},
       [](const DeviceInfo& d) { EXPECT_TRUE(d.threadDim.empty()); },
       "Could not get device info item value. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each case so that it starts from a fresh machine; faults of the previous case
    // would otherwise still apply.
    SetUp();
    for (const Fault& fault : c.faults) fakecl::machine().AddFault(fault);
    DeviceInfo device = DiscoverOne(DeviceSpec{});
    // An empty message in the table means that no error is expected.
    EXPECT_EQ(device.hasError, *c.message != '\0');
    EXPECT_EQ(device.errorText, c.message);
    c.check(device);
    // The failure belongs to the record alone; left pending, it would look like a failure of the
    // whole discovery.
    EXPECT_FALSE(pendingError.isSet);
  }
}

TEST_F(DiscoveryTest, ErrorsStayWithTheDeviceWhoseQueryFailed) {
  fakecl::machine().platforms = {PlatformSpec{}, PlatformSpec{}};
  fakecl::machine().platforms[0].devices = {DeviceSpec{}, DeviceSpec{}};
  // The second device counted over all platforms.
  fakecl::machine().AddFault({{Api::GetDeviceInfo, CL_DEVICE_VENDOR, 1, Phase::Value}});
  std::vector<PlatformInfo> all = Discover(false);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].devices[0].hasError);
  EXPECT_TRUE(all[0].devices[1].hasError);
  EXPECT_EQ(all[0].devices[1].vendor, "");
  EXPECT_FALSE(all[0].hasError);
  EXPECT_FALSE(all[1].devices[0].hasError);
  // A device's own error does not keep it from the suitable list.
  EXPECT_EQ(Discover(true).at(0).devices.size(), 2u);
}

TEST_F(DiscoveryTest, WorkItemSizesAreCutOrPaddedToTheDimensionCount) {
  struct Case {
    cl_uint dims;
    std::vector<size_t> sizes;
    std::vector<std::uint32_t> expected;
  };
  // The dimension count sets the length of the result. Missing sizes are filled with 0, as in the
  // case of 4 dimensions with 3 sizes, and surplus ones are cut. A size that does not fit into 32
  // bits becomes the largest 32-bit value: a plain cut of 1 << 40 would give 0.
  const Case cases[] = {
      {3, {1024, 1024, 64}, {1024, 1024, 64}},
      {2, {1024, 1024, 64}, {1024, 1024}},
      {4, {1024, 1024, 64}, {1024, 1024, 64, 0}},
      {1, {size_t{1} << 40}, {0xFFFFFFFF}},
      {0, {1024}, {}},
  };
  for (const Case& c : cases) {
    DeviceSpec gpu;
    gpu.workItemDimensions = c.dims;
    gpu.workItemSizes = c.sizes;
    EXPECT_EQ(DiscoverOne(gpu).threadDim, c.expected) << c.dims;
  }
}

TEST_F(DiscoveryTest, AlignmentIsTheBitCountInWholeBytes) {
  // The division rounds down: 1020 / 8 is 127.5 and gives 127, and 7 bits give 0.
  for (auto [bits, bytes] : {std::pair{4096u, 512}, std::pair{1020u, 127}, std::pair{7u, 0}, std::pair{0u, 0}}) {
    DeviceSpec gpu;
    gpu.baseAddressAlignBits = bits;
    EXPECT_EQ(DiscoverOne(gpu).allocAlignment, bytes) << bits;
  }
}

TEST_F(DiscoveryTest, FailedPlatformQueryMarksThePlatformAndKeepsItFromTheSuitableList) {
  struct Case {
    Fault fault;
    const char* message;
  };
  const Case cases[] = {
      {{{Api::GetPlatformInfo, CL_PLATFORM_VENDOR, 0, Phase::Size}}, "Could not get platform info item size."},
      {{{Api::GetPlatformInfo, CL_PLATFORM_NAME, 0, Phase::Value}}, "Could not get platform info item value. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    fakecl::machine().AddFault(c.fault);
    std::vector<PlatformInfo> all = Discover(false);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].hasError);
    EXPECT_EQ(all[0].errorText, c.message);
    EXPECT_EQ(all[0].devices.size(), 1u);
    EXPECT_FALSE(all[0].devices[0].hasError);
    EXPECT_EQ(Discover(true).size(), 0u);
    EXPECT_FALSE(pendingError.isSet);
  }
}

TEST_F(DiscoveryTest, PlatformWithoutDevicesIsListedWithItsError) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"no devices", [] { fakecl::machine().platforms[0].devices.clear(); }, "Cant find any OpenCL devices."},
      {"device count fails",
       [] { fakecl::machine().AddFault({{Api::GetDeviceIDs, CL_DEVICE_TYPE_ALL, 0, Phase::Size}}); },
       "Cant find any OpenCL devices."},
      {"device handles fail",
       [] { fakecl::machine().AddFault({{Api::GetDeviceIDs, CL_DEVICE_TYPE_ALL, 0, Phase::Value}}); },
       "Can't get device IDs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    std::vector<PlatformInfo> all = Discover(false);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].hasError);
    EXPECT_EQ(all[0].errorText, c.message);
    EXPECT_TRUE(all[0].devices.empty());
    EXPECT_EQ(all[0].defaultDeviceIndex, -1);
    EXPECT_TRUE(Discover(true).empty());
    EXPECT_FALSE(pendingError.isSet);
  }
}

TEST_F(DiscoveryTest, PlatformEnumerationFailuresAreLeftPending) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> pending;
  };
  const Case cases[] = {
      {"no OpenCL platform", [] { fakecl::machine().platforms.clear(); }, "Cant find any OpenCL platforms."},
      {"platform count fails", [] { fakecl::machine().AddFault({{Api::GetPlatformIDs, std::nullopt, std::nullopt, Phase::Size}}); },
       "Cant find any OpenCL platforms."},
      {"platform handles fail",
       [] { fakecl::machine().AddFault({{Api::GetPlatformIDs, std::nullopt, std::nullopt, Phase::Value}}); },
       "Can't get platform IDs"},
      {"a count of zero is no error",
       [] { fakecl::machine().AddFault({{Api::GetPlatformIDs, std::nullopt, std::nullopt, Phase::Size}, CL_SUCCESS}); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_TRUE(Discover(false).empty());
    EXPECT_TRUE(Discover(true).empty());
    // What the second run leaves pending is what the test view shows.
    EXPECT_EQ(pendingError.isSet, c.pending.has_value());
    EXPECT_EQ(pendingError.text, c.pending.value_or(""));
  }
}

// Two discoveries in one process share nothing: a later one neither sees
// nor clears what an earlier one found or left pending.
TEST_F(DiscoveryTest, EachDiscoveryKeepsItsOwnListsAndFailure) {
  fakecl::machine().platforms = {PlatformSpec{}, PlatformSpec{}};
  fakecl::machine().platforms[0].devices = {Cpu()};
  fakecl::machine().platforms[1].name = "Second";
  const Discovery gpus = DiscoverDevices();
  const Discovery any = DiscoverDevices(DeviceTypes::Any);
  fakecl::machine().platforms.clear();
  const Discovery none = DiscoverDevices();
  fakecl::machine().platforms = {PlatformSpec{}};
  const Discovery again = DiscoverDevices();

  EXPECT_EQ(gpus.all.size(), 2u);
  ASSERT_EQ(gpus.suitable.size(), 1u);
  EXPECT_EQ(gpus.suitable[0].name, "Second");
  EXPECT_FALSE(gpus.pendingError.isSet);
  EXPECT_EQ(any.all.size(), 2u);
  EXPECT_EQ(any.suitable.size(), 2u);
  EXPECT_TRUE(none.all.empty());
  EXPECT_TRUE(none.suitable.empty());
  EXPECT_TRUE(none.pendingError.isSet);
  EXPECT_EQ(none.pendingError.text, "Cant find any OpenCL platforms.");
  EXPECT_EQ(again.suitable.size(), 1u);
  EXPECT_FALSE(again.pendingError.isSet);
}

// The failure a discovery keeps is the one its listing of the suitable
// platforms left, as the view and the command line show it.
TEST_F(DiscoveryTest, DiscoveryKeepsWhatTheSuitableListingLeftPending) {
  fakecl::machine().AddFault({{Api::GetPlatformIDs, std::nullopt, std::nullopt, Phase::Size, 2}});
  const Discovery found = DiscoverDevices();
  EXPECT_EQ(found.all.size(), 1u);
  EXPECT_TRUE(found.suitable.empty());
  EXPECT_TRUE(found.pendingError.isSet);
  EXPECT_EQ(found.pendingError.text, "Cant find any OpenCL platforms.");
}

TEST(PendingErrorTest, KeepsOnlyTheFirstMessageUntilCleared) {
  PendingError pendingError;
  pendingError.Set("first");
  pendingError.Set("second");
  EXPECT_TRUE(pendingError.isSet);
  EXPECT_EQ(pendingError.text, "first");
  pendingError.Clear();
  EXPECT_FALSE(pendingError.isSet);
  EXPECT_EQ(pendingError.text, "");
}

TEST(DeviceTypeNameTest, NamesSingleTypesOnly) {
  struct Case {
    std::uint64_t type;
    const char* name;
  };
  // Only exact values have names. 0x100000004 has the GPU value 4 in its low 32 bits, and the
  // value with all 64 bits set has those of ANY, so both would be misnamed if the type were cut to
  // 32 bits.
  for (const Case& c : {Case{4, "GPU"}, Case{2, "CPU"}, Case{8, "ACCELERATOR"}, Case{0xFFFFFFFF, "ANY"},
                        Case{1, "DEFAULT"}, Case{5, "UNKNOWN"}, Case{0, "UNKNOWN"}, Case{16, "UNKNOWN"},
                        Case{0xFFFFFFFFFFFFFFFF, "UNKNOWN"}, Case{0x100000004, "UNKNOWN"}}) {
    EXPECT_EQ(DeviceTypeName(c.type), c.name) << c.type;
  }
}

}  // namespace
}  // namespace quillotron
