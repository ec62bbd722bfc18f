// Cards named as operators name them: PoCL's processor device twice, the
// fault-injection shim making the first tell its identity as NVIDIA's driver
// does and the second as AMD's, and once as one card that two platforms
// list (PoCL's ICD file installed twice).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using nlohmann::json;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testkit::kCli;
using testkit::kSmallGpu;
using testkit::Lines;

// Defined before kIdentities, which is built from it while the file's constants are initialized in
// order. The tests compare with this same constant, so the text told and the text expected cannot
// drift apart.
const std::string kUuid = "12345678-9abc-def0-0123-456789abcdef";
// One entry for each device number, split by a semicolon. The entry for 1:2 gives no uuid, which
// is why the tests below expect that key to be missing there.
const std::string kIdentities = "QUILLOTRON_SHIM_IDENTITY=1:1,style=nv,pci=0000:65:00.0,uuid=" + kUuid +
                                ";1:2,style=amd,pci=0000:c1:00.1,board=Radeon Pro W6800";

// Naming pthread twice makes 1:1 and 1:2 both exist for kIdentities to describe. The settings in
// `more` come last, after the shared ones.
std::vector<std::string> TwoNamedGpus(std::vector<std::string> more = {}) {
  std::vector<std::string> settings = kSmallGpu;
  settings.insert(settings.end(), {"POCL_DEVICES=pthread pthread", kIdentities});
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

// json::parse throws on a line that is not JSON, so any other text in the output ends the test
// instead of being passed over.
std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  for (const std::string& line : Lines(text)) lines.push_back(json::parse(line));
  return lines;
}

class DeviceIdentityRun : public testkit::CliRunTest {
 protected:
  ProgramResult Devices(const std::vector<std::string>& settings) {
    return RunProgram({kCli, "devices", "--json"}, Environment(settings), folder_.string());
  }
};

TEST_F(DeviceIdentityRun, DevicesJsonTellsEachCardsIdentityAndNothingForAPlainDevice) {
  ProgramResult named = Devices(TwoNamedGpus());
  ASSERT_EQ(named.status, 0) << named.output;
  const std::vector<json> devices = JsonLines(named.output);
  // Checked with ASSERT because the lines below index both elements.
  ASSERT_EQ(devices.size(), 2u) << named.output;
  EXPECT_EQ(devices[0]["id"], "1:1");
  EXPECT_EQ(devices[0]["type"], "GPU");
  EXPECT_EQ(devices[0]["pciBusId"], "0000:65:00.0");
  EXPECT_EQ(devices[0]["uuid"], kUuid);
  EXPECT_EQ(devices[1]["id"], "1:2");
  EXPECT_EQ(devices[1]["pciBusId"], "0000:c1:00.1");
  EXPECT_EQ(devices[1]["boardName"], "Radeon Pro W6800");
  // Absence is asked with contains, since operator[] on a const json requires the key to exist.
  EXPECT_FALSE(devices[1].contains("uuid"));

  // With kSmallGpu alone, without kIdentities, the three keys must be missing altogether, not
  // present as empty strings.
  ProgramResult plain = Devices(kSmallGpu);
  ASSERT_EQ(plain.status, 0) << plain.output;
  for (const json& device : JsonLines(plain.output)) {
    EXPECT_FALSE(device.contains("pciBusId") || device.contains("uuid") || device.contains("boardName")) << device;
  }
}

TEST_F(DeviceIdentityRun, AFaultOnOneCardIsNamedByItsPciAddress) {
  UseKernelFile();
  ProgramResult result =
      Run({"--devices", "all", "--json", "run.jsonl"},
          TwoNamedGpus({"QUILLOTRON_SHIM_CORRUPT=chunk=2,offset=65536,bit=5,mode=flip,kernel=RandomFill,device=2"}));
  // One failing card is enough for status 1, although 1:1 passes.
  ASSERT_EQ(result.status, 1) << result.output;
  // The spaces follow SummaryTable's widths: 6 for the device and 12 for the address, each with
  // two more behind it. So "PCI" is followed by 9 + 2 = 11 spaces and "1:1" by 3 + 2 = 5.
  EXPECT_NE(result.output.find("Device  PCI           Outcome "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("1:1     0000:65:00.0  OK "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("1:2     0000:c1:00.1  FAILED "), std::string::npos) << result.output;
  // Keyed by device id, so the checks do not depend on which card's start event comes first.
  std::map<std::string, json> starts;
  for (const json& event : Events().events) {
    if (event["event"] == "start") starts[event["device"]["id"]] = event["device"];
  }
  // Must come before the lookups: operator[] on the map would insert a null entry for a missing
  // card, and the check that 1:2 has no uuid would then hold for a card that never started.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts["1:1"]["pciBusId"], "0000:65:00.0");
  EXPECT_EQ(starts["1:1"]["uuid"], kUuid);
  EXPECT_EQ(starts["1:2"]["pciBusId"], "0000:c1:00.1");
  EXPECT_FALSE(starts["1:2"].contains("uuid"));
}

TEST_F(DeviceIdentityRun, ChoosesACardByItsIdAndRefusesAnIdThatNamesNone) {
  UseKernelFile();
  // The identity tells the bare UUID, while the option is given it with "GPU-" in front; both must
  // name the same card.
  ProgramResult chosen = Run({"--devices", "GPU-" + kUuid, "--json", "run.jsonl"}, TwoNamedGpus());
  ASSERT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_NE(chosen.output.find("[1:1] All tests OK."), std::string::npos) << chosen.output;
  EXPECT_EQ(chosen.output.find("[1:2]"), std::string::npos) << chosen.output;

  // The first item is valid and the second names no card. The whole list must be refused, so 1:1
  // may not start either.
  ProgramResult none = Run({"--devices", "1:1,0000:66:00.0"}, TwoNamedGpus());
  EXPECT_EQ(none.status, 64) << none.output;
  // The expected texts stop before the device's name and resume after it, because PoCL's name for
  // the processor differs between machines.
  EXPECT_NE(none.output.find("quillotron-cli: --devices: no suitable device has the id 0000:66:00.0; the choices are:\n"
                             "  (1:1) "),
            std::string::npos)
      << none.output;
  EXPECT_NE(none.output.find(" (PCI 0000:c1:00.1)\n"), std::string::npos) << none.output;
  EXPECT_EQ(none.output.find("[1:1]"), std::string::npos) << "nothing started";
}

TEST_F(DeviceIdentityRun, ACardThatTwoPlatformsListIsTestedOnce) {
  const std::filesystem::path icd = "/etc/OpenCL/vendors/pocl.icd";
  if (!std::filesystem::exists(icd)) GTEST_SKIP() << "no " << icd;
  const std::filesystem::path vendors = folder_ / "vendors";
  std::filesystem::create_directories(vendors);
  // The loader opens each .icd file in the folder that OCL_ICD_VENDORS names, so two file names
  // for one library give two platforms with the same device.
  std::filesystem::copy_file(icd, vendors / "pocl.icd");
  std::filesystem::copy_file(icd, vendors / "pocl-again.icd");
  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  settings.insert(settings.end(), {"OCL_ICD_VENDORS=" + vendors.string(), "POCL_DEVICES=pthread",
                                   "QUILLOTRON_SHIM_IDENTITY=1:1,style=khr,pci=0000:65:00.0"});
  ProgramResult devices = Devices(settings);
  // The devices command lists both entries, as only a run merges them. Without two entries here
  // the checks below would prove nothing about merging.
  ASSERT_EQ(JsonLines(devices.output).size(), 2u) << "the loader lists the card twice: " << devices.output;

  ProgramResult result = Run({"--devices", "all"}, settings);
  ASSERT_EQ(result.status, 0) << result.output;
  // Both entries come from the same library and so name the same vendors; whether or not these
  // match, Preferred settles on the first, 1:1.
  EXPECT_TRUE(result.output.starts_with("each card is tested once: skipped 2:1 (PCI 0000:65:00.0, tested as 1:1)\n"))
      << result.output;
  EXPECT_NE(result.output.find("[1:1] All tests OK."), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("[2:1]"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace quillotron
