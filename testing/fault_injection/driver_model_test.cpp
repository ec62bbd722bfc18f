#include "testing/fault_injection/driver_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillotron::shim {
namespace {

constexpr std::uint64_t kMiB = 1048576;

DriverModelSettings Read(const std::map<std::string, std::string>& variables, std::vector<std::string>& errors) {
  return ReadDriverModelSettings(
      [&](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
      },
      errors);
}

TEST(DriverModelSettings, ReadsEveryBehaviourAndNamesWhatItCannotRead) {
  std::vector<std::string> errors;
  const DriverModelSettings settings = Read({{"QUILLOTRON_SHIM_BUDGET_MIB", "200"},
                                             {"QUILLOTRON_SHIM_LAZY", "1"},
                                             {"QUILLOTRON_SHIM_LAUNCH_NEEDS", "RandomAccessAndCheck:48,CopyBlocks:1"},
                                             {"QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH", "StressBlocksAndCheck:32"},
                                             {"QUILLOTRON_SHIM_UNIFIED", "1"},
                                             {"QUILLOTRON_SHIM_MEM_AVAILABLE_MIB", "160"},
                                             {"QUILLOTRON_SHIM_ECC", "1"},
                                             {"QUILLOTRON_SHIM_LOSE_CONTEXT", "7"}},
                                            errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(settings.budgetBytes, 200 * kMiB);
  EXPECT_TRUE(settings.lazy && settings.unified && settings.errorCorrection);
  ASSERT_EQ(settings.launchNeeds.size(), 2u);
  EXPECT_EQ(settings.launchNeeds[0].kernel, "RandomAccessAndCheck");
  EXPECT_EQ(settings.launchNeeds[0].bytes, 48 * kMiB);
  EXPECT_EQ(settings.launchNeeds[1].bytes, 1 * kMiB);
  ASSERT_EQ(settings.launchNeedsEach.size(), 1u);
  EXPECT_EQ(settings.launchNeedsEach[0].kernel, "StressBlocksAndCheck");
  EXPECT_EQ(settings.launchNeedsEach[0].bytes, 32 * kMiB);
  EXPECT_EQ(settings.memAvailableBytes, 160 * kMiB);
  EXPECT_EQ(settings.loseContextAtWait, 7u);

  const DriverModelSettings none = Read({}, errors);
  EXPECT_FALSE(none.budgetBytes || none.lazy || none.unified || none.errorCorrection || none.memAvailableBytes);
  EXPECT_TRUE(none.launchNeeds.empty() && none.launchNeedsEach.empty());
  EXPECT_EQ(none.loseContextAtWait, 0u);

  const std::vector<std::string> unreadable = {"QUILLOTRON_SHIM_BUDGET_MIB=lots", "QUILLOTRON_SHIM_LAUNCH_NEEDS=:4",
                                               "QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH=RandomFill:",
                                               "QUILLOTRON_SHIM_LOSE_CONTEXT=0"};
  const DriverModelSettings bad = Read({{"QUILLOTRON_SHIM_BUDGET_MIB", "lots"},
                                        {"QUILLOTRON_SHIM_LAUNCH_NEEDS", ":4"},
                                        {"QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH", "RandomFill:"},
                                        {"QUILLOTRON_SHIM_LOSE_CONTEXT", "0"}},
                                       errors);
  EXPECT_EQ(errors, unreadable);
  EXPECT_FALSE(bad.budgetBytes);
  EXPECT_TRUE(bad.launchNeedsEach.empty());
  EXPECT_EQ(bad.loseContextAtWait, 0u);
}

// One step of a driver's day and what it answers.
struct Step {
  enum Kind { Create, Release, Fill, Launch, Wait, Transfer } kind;
  int buffer = 0;             // Create, Release, Fill: which buffer; Launch: on which
  std::uint64_t mib = 0;      // Create: its size
  const char* kernel = "K";   // Launch
  cl_int expected = CL_SUCCESS;
};

struct ModelCase {
  const char* name;
  std::map<std::string, std::string> settings;
  std::vector<Step> steps;
  std::uint64_t usedMiB;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class DriverModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(DriverModelTest, AnswersAsTheDriverItStandsFor) {
  const ModelCase& c = GetParam();
  std::vector<std::string> errors;
  DriverModel model(Read(c.settings, errors));
  // Opaque handles: the model only compares them.
  int handles[8] = {};
  auto handle = [&](int buffer) { return static_cast<const void*>(&handles[buffer]); };
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    cl_int answer = CL_SUCCESS;
    switch (step.kind) {
      case Step::Create:
        answer = model.AdmitBuffer(step.mib * kMiB);
        if (answer == CL_SUCCESS) model.Created(handle(step.buffer), step.mib * kMiB);
        break;
      case Step::Release: model.Released(handle(step.buffer)); break;
      case Step::Fill: answer = model.Touch(handle(step.buffer)); break;
      case Step::Launch: answer = model.Launch(step.kernel, {handle(step.buffer)}); break;
      case Step::Wait: answer = model.Wait(); break;
      case Step::Transfer: answer = model.QueueCall(); break;
    }
    EXPECT_EQ(answer, step.expected);
  }
  EXPECT_EQ(model.UsedBytes(), c.usedMiB * kMiB);
}

using S = Step;
constexpr cl_int kRefused = CL_MEM_OBJECT_ALLOCATION_FAILURE;

INSTANTIATE_TEST_SUITE_P(
    Behaviours, DriverModelTest,
    ::testing::Values(
        ModelCase{"NoModelGrantsEverything",
                  {},
                  {{S::Create, 0, 4096}, {S::Launch, 0}, {S::Wait}, {S::Transfer}},
                  4096},
        // A driver that gives memory at once refuses the buffer itself.
        ModelCase{"BudgetRefusesTheBufferPastIt",
                  {{"QUILLOTRON_SHIM_BUDGET_MIB", "100"}},
                  {{S::Create, 0, 64}, {S::Create, 1, 64, "K", kRefused}, {S::Create, 1, 36}, {S::Release, 0},
                   {S::Create, 2, 64}},
                  100},
        // A lazy one grants every buffer and refuses the first command that
        // needs memory it does not have; a released buffer gives its back.
        ModelCase{"LazyRefusesAtTheFirstFillOrKernel",
                  {{"QUILLOTRON_SHIM_BUDGET_MIB", "100"}, {"QUILLOTRON_SHIM_LAZY", "1"}},
                  {{S::Create, 0, 64}, {S::Create, 1, 64}, {S::Transfer}, {S::Fill, 0}, {S::Fill, 1, 0, "K", kRefused},
                   {S::Launch, 1, 0, "K", kRefused}, {S::Release, 0}, {S::Launch, 1}, {S::Fill, 1}},
                  64},
        // The first launch of a kernel that needs memory takes it for good.
        ModelCase{"LaunchNeedsFreeMemoryOnceAndKeepsIt",
                  {{"QUILLOTRON_SHIM_BUDGET_MIB", "100"}, {"QUILLOTRON_SHIM_LAUNCH_NEEDS", "RandomAccessAndCheck:48"}},
                  {{S::Create, 0, 60}, {S::Launch, 0, 0, "RandomFill"},
                   {S::Launch, 0, 0, "RandomAccessAndCheck", CL_OUT_OF_RESOURCES}, {S::Release, 0},
                   {S::Create, 0, 8}, {S::Launch, 0, 0, "RandomAccessAndCheck"}, {S::Create, 1, 60, "K", kRefused},
                   {S::Create, 1, 44}, {S::Launch, 1, 0, "RandomAccessAndCheck"}},
                  100},
        // A kernel that needs memory at every launch finds it free or is
        // refused, each time anew, and keeps none of it.
        ModelCase{"EveryLaunchNeedsFreeMemoryAndKeepsNone",
                  {{"QUILLOTRON_SHIM_BUDGET_MIB", "100"}, {"QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH", "RandomAccessAndCheck:32"}},
                  {{S::Create, 0, 60}, {S::Launch, 0, 0, "RandomAccessAndCheck"},
                   {S::Launch, 0, 0, "RandomAccessAndCheck"}, {S::Create, 1, 20},
                   {S::Launch, 0, 0, "RandomAccessAndCheck", CL_OUT_OF_RESOURCES}, {S::Launch, 0, 0, "RandomFill"},
                   {S::Launch, 1, 0, "RandomAccessAndCheck", CL_OUT_OF_RESOURCES}, {S::Release, 1},
                   {S::Launch, 0, 0, "RandomAccessAndCheck"}, {S::Create, 1, 40}},
                  100},
        // From the chosen wait on, every call on the queue fails, for good.
        ModelCase{"LostContextIsSticky",
                  {{"QUILLOTRON_SHIM_LOSE_CONTEXT", "2"}},
                  {{S::Create, 0, 1}, {S::Wait}, {S::Launch, 0}, {S::Wait, 0, 0, "K", CL_INVALID_COMMAND_QUEUE},
                   {S::Transfer, 0, 0, "K", CL_INVALID_COMMAND_QUEUE},
                   {S::Launch, 0, 0, "K", CL_INVALID_COMMAND_QUEUE}, {S::Fill, 0, 0, "K", CL_INVALID_COMMAND_QUEUE},
                   {S::Wait, 0, 0, "K", CL_INVALID_COMMAND_QUEUE}},
                  1}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron::shim
