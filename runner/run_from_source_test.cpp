#include "runner/run_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/run_context.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/recorded_run_context.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::ObjectKind;

// The test kernels, then the memory layer's probe of how far kernels
// reach into a chunk, which it makes last and gives back first.
const std::vector<std::string> kAllKernels = {"RandomFill",      "RandomFillCheck", "StridingBits",
                                              "StridingBitsCheck", "CopyBlocks",    "CopyBlocksCheck",
                                              "RandomAccessAndCheck", "OwnAddressFill", "OwnAddressCheck",
                                              "StressBlocksAndCheck", "MovingInversionsFill",
                                              "MovingInversionsCheck", "ModuloTwentyFill",
                                              "ModuloTwentyCheck", "MarkReach"};

// A run whose memory tests stop at their first pass, so that each test here
// goes through the whole chain of steps in no time.
class ProgramBuildTest : public fakecl::FakeOpenClTest {
 protected:
  void SetUp() override {
    FakeOpenClTest::SetUp();
    fakecl::machine().programKernels = kAllKernels;
    stopRequested = true;
  }

  int Build(RunContext& run, const std::string& source = "kernel source\n") {
    std::vector<unsigned char> body(source.begin(), source.end());
    body.push_back(0);
    return RunFromSource(run, fakecl::DeviceHandle(0, 0), body);
  }
  int Build(const std::string& source = "kernel source\n") { return Build(scope_, source); }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    for (const ProgressMessage& record : scope_.receiver.Records()) {
      if (record.text.starts_with("Error")) lines.push_back(record.text);
    }
    return lines;
  }

  testkit::RecordedRunContext scope_;
};

TEST_F(ProgramBuildTest, RunsTheTestsAndReleasesEverythingInReverseOrder) {
  EXPECT_EQ(Build("the source\n"), 5001);
  ExpectNothingAlive();
  // The file's terminating byte is not handed to the compiler.
  EXPECT_EQ(fakecl::machine().ReleasedLabels(ObjectKind::Program),
            std::vector<std::string>{"#define WORK_ITEM_STRETCHES 0\n#line 1\nthe source\n"});
  EXPECT_EQ(fakecl::machine().ReleasedLabels(ObjectKind::Kernel),
            std::vector<std::string>(kAllKernels.rbegin(), kAllKernels.rend()));
  const auto& releases = fakecl::machine().Releases();
  ASSERT_GE(releases.size(), 2u);
  EXPECT_EQ(releases[releases.size() - 2].kind, ObjectKind::Program);
  EXPECT_EQ(releases.back().kind, ObjectKind::Context);
  EXPECT_TRUE(ErrorLines().empty());
}

// The layout goes with the launch shapes, both chosen by the device type the
// driver reports: stretches on a CPU only.
TEST_F(ProgramBuildTest, DefinesTheLayoutOfTheDevicesType) {
  struct Case {
    const char* name;
    cl_device_type type;
    bool typeUnreadable;
    const char* definition;
  };
  const Case cases[] = {
      {"CPU", CL_DEVICE_TYPE_CPU, false, "#define WORK_ITEM_STRETCHES 1\n"},
      {"CPU that is also the default", CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT, false,
       "#define WORK_ITEM_STRETCHES 1\n"},
      {"GPU", CL_DEVICE_TYPE_GPU, false, "#define WORK_ITEM_STRETCHES 0\n"},
      {"accelerator", CL_DEVICE_TYPE_ACCELERATOR, false, "#define WORK_ITEM_STRETCHES 0\n"},
      {"custom", CL_DEVICE_TYPE_CUSTOM, false, "#define WORK_ITEM_STRETCHES 0\n"},
      {"CPU whose type cannot be read", CL_DEVICE_TYPE_CPU, true, "#define WORK_ITEM_STRETCHES 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fakecl::machine().platforms[0].devices[0].type = c.type;
    if (c.typeUnreadable) fakecl::machine().AddFault({{Api::GetDeviceInfo, CL_DEVICE_TYPE}, CL_INVALID_DEVICE});
    EXPECT_EQ(Build("kernel source\n"), 5001);
    EXPECT_EQ(fakecl::machine().ReleasedLabels(ObjectKind::Program),
              std::vector<std::string>{std::string(c.definition) + "#line 1\nkernel source\n"});
  }
}

TEST_F(ProgramBuildTest, ContextProgramAndBuildFailures) {
  struct Case {
    Api api;
    int code;
    const char* line;
    int programsCreated;
  };
  const Case cases[] = {
      {Api::CreateContext, 2, "Error 2: Cannot create OpenCL context.", 0},
      {Api::CreateProgramWithSource, 4, "Error 4: Cannot create OpenCL program.", 0},
      {Api::BuildProgram, 5, "Error 5: Error: OpenCL program compilation failed!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    testkit::RecordedRunContext scope;
    testkit::RecordingRunEvents events{scope};
    fakecl::machine().AddFault({{c.api}, CL_BUILD_PROGRAM_FAILURE});
    fakecl::machine().buildLog = "error: the driver's words";
    std::vector<unsigned char> body = {'x', 0};
    EXPECT_EQ(RunFromSource(scope, fakecl::DeviceHandle(0, 0), body), c.code);
    EXPECT_EQ(scope.receiver.Texts(), std::vector<std::string>{c.line});
    ASSERT_EQ(events.errorDetails.size(), 1u);
    EXPECT_EQ(events.errorDetails[0].openclStatus, CL_BUILD_PROGRAM_FAILURE);
    // Only a build has a log to tell.
    EXPECT_EQ(events.errorDetails[0].buildLog,
              c.code == 5 ? std::optional<std::string>("error: the driver's words") : std::nullopt);
    EXPECT_EQ(fakecl::machine().CallCount(Api::CreateKernel), 0);
    EXPECT_EQ(static_cast<int>(fakecl::machine().ReleasedLabels(ObjectKind::Program).size()), c.programsCreated);
    ExpectNothingAlive();
  }
}

TEST_F(ProgramBuildTest, AFailedBuildCarriesTheDriversLogOrWhyThereIsNone) {
  struct Case {
    const char* name;
    std::string log;
    std::optional<fakecl::Fault> fault;
    std::string told;
  };
  using fakecl::Phase;
  const Case cases[] = {
      {"lines with a blank end", "<source>:2:1: error: expected ')'\nkernel void Broken( {\n\n  \n", std::nullopt,
       "<source>:2:1: error: expected ')'\nkernel void Broken( {"},
      {"an empty log", "", std::nullopt, ""},
      {"the size cannot be read", "words",
       fakecl::Fault{{Api::GetProgramBuildInfo, CL_PROGRAM_BUILD_LOG, std::nullopt, Phase::Size}, CL_INVALID_PROGRAM},
       "(the build log could not be read: CL_INVALID_PROGRAM)"},
      {"the text cannot be read", "words",
       fakecl::Fault{{Api::GetProgramBuildInfo, CL_PROGRAM_BUILD_LOG, std::nullopt, Phase::Value},
                     CL_OUT_OF_HOST_MEMORY},
       "(the build log could not be read: CL_OUT_OF_HOST_MEMORY)"},
      {"a size no log has", "words",
       fakecl::Fault{{Api::GetProgramBuildInfo, CL_PROGRAM_BUILD_LOG, std::nullopt, Phase::Size}, CL_SUCCESS,
                     size_t{1} << 40},
       "(the build log of 1099511627776 bytes is too large to show)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    testkit::RecordedRunContext scope;
    testkit::RecordingRunEvents events{scope};
    fakecl::machine().AddFault({{Api::BuildProgram}, CL_BUILD_PROGRAM_FAILURE});
    if (c.fault) fakecl::machine().AddFault(*c.fault);
    fakecl::machine().buildLog = c.log;
    EXPECT_EQ(Build(scope), 5);
    // The log line stays as it is; the driver's words go with the event.
    EXPECT_EQ(scope.receiver.Texts(), std::vector<std::string>{"Error 5: Error: OpenCL program compilation failed!"});
    ASSERT_EQ(events.errorDetails.size(), 1u);
    EXPECT_EQ(events.errorDetails[0].buildLog, c.told);
    ExpectNothingAlive();
  }
}

TEST_F(ProgramBuildTest, MissingKernelReleasesTheOnesCreatedBeforeItLatestFirst) {
  fakecl::machine().programKernels = {"RandomFill", "RandomFillCheck", "StridingBits", "StridingBitsCheck",
                                      "CopyBlocksCheck", "RandomAccessAndCheck"};
  EXPECT_EQ(Build(), 150);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Error 150: Failed to create CopyBlocks kernel!"});
  EXPECT_EQ(fakecl::machine().ReleasedLabels(ObjectKind::Kernel),
            (std::vector<std::string>{"StridingBitsCheck", "StridingBits", "RandomFillCheck", "RandomFill"}));
  const auto& releases = fakecl::machine().Releases();
  ASSERT_EQ(releases.size(), 6u);
  EXPECT_EQ(releases[4].kind, ObjectKind::Program);
  EXPECT_EQ(releases[5].kind, ObjectKind::Context);
  EXPECT_EQ(fakecl::machine().CallCount(Api::CreateCommandQueue), 0);
  ExpectNothingAlive();
}

TEST_F(ProgramBuildTest, EachKernelHasItsOwnCodes) {
  const int createCodes[] = {100, 110, 120, 130, 150, 170, 190};
  const int workGroupCodes[] = {101, 111, 125, 140, 161, 180, 191};
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(kAllKernels[k]);
    for (bool creation : {true, false}) {
      SetUp();
      testkit::RecordedRunContext scope;
      testkit::RecordingRunEvents events{scope};
      fakecl::Fault fault;
      fault.match.api = creation ? Api::CreateKernel : Api::GetKernelWorkGroupInfo;
      fault.match.occurrence = k + 1;
      fakecl::machine().AddFault(fault);
      std::vector<unsigned char> body = {'x', 0};
      int code = creation ? createCodes[k] : workGroupCodes[k];
      EXPECT_EQ(RunFromSource(scope, fakecl::DeviceHandle(0, 0), body), code);
      std::string message = creation ? "Failed to create " + kAllKernels[k] + " kernel!"
                                     : std::string("Error: Could not get work group size!");
      EXPECT_EQ(scope.receiver.Texts(), std::vector<std::string>{"Error " + std::to_string(code) + ": " + message});
      ASSERT_EQ(events.errorDetails.size(), 1u);
      EXPECT_EQ(events.errorDetails[0].openclStatus, fault.code);
      // This kernel too, when it was created, and all before it, latest first.
      std::vector<std::string> released(kAllKernels.rend() - k - (creation ? 0 : 1), kAllKernels.rend());
      EXPECT_EQ(fakecl::machine().ReleasedLabels(ObjectKind::Kernel), released);
      ExpectNothingAlive();
    }
  }
}

TEST_F(ProgramBuildTest, WorkGroupSizeCountsOnlyWhenReportedAsASizeT) {
  testkit::RecordingRunEvents events{scope_};
  fakecl::machine().AddFault({{Api::GetKernelWorkGroupInfo}, CL_SUCCESS, 4});
  EXPECT_EQ(Build(), 101);
  // The call succeeded: there is no failing result to name.
  ASSERT_EQ(events.errorDetails.size(), 1u);
  EXPECT_FALSE(events.errorDetails[0].openclStatus);
  ExpectNothingAlive();
}

}  // namespace
}  // namespace quillotron
