#include "cli/progress_line.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using std::chrono::seconds;

ProgressState State(std::uint32_t loop, std::uint32_t loops, int pass, int ended, std::int64_t elapsed,
                    std::optional<double> rate) {
  return {loop, loops, pass, ended, 51, seconds(elapsed), rate};
}

TEST(ProgressLine, ShowsLoopPassShareTimeAndRate) {
  const std::pair<ProgressState, const char*> cases[] = {
      {State(0, 1, 0, 0, 3, std::nullopt), ""},
      {State(1, 1, 0, 0, 3, std::nullopt), "Loop 1 of 1, 0% of the plan, 0:00:03"},
      {State(1, 1, 1, 0, 3, std::nullopt), "Loop 1 of 1, pass 1 of 51, 0% of the plan, 0:00:03"},
      {State(2, 5, 12, 11, 3725, 3.4049), "Loop 2 of 5, pass 12 of 51, 21% of the plan, 1:02:05, last pass 3.40 GB/s"},
      {State(7, 0, 51, 51, 90061, 812.5), "Loop 7, pass 51 of 51, 100% of the plan, 25:01:01, last pass 812.50 GB/s"},
  };
  for (const auto& [state, line] : cases) EXPECT_EQ(ProgressLine(state, 200), line);
}

TEST(ProgressLine, ShowsTheCardsTemperaturesWhereItsHealthIsRead) {
  ProgressState state = State(1, 1, 2, 1, 3, 3.4);
  state.temperatureC = 64.4;
  EXPECT_EQ(ProgressLine(state, 200), "Loop 1 of 1, pass 2 of 51, 1% of the plan, 0:00:03, last pass 3.40 GB/s, 64 C");
  state.memoryTemperatureC = 81.5;
  EXPECT_EQ(ProgressLine(state, 200),
            "Loop 1 of 1, pass 2 of 51, 1% of the plan, 0:00:03, last pass 3.40 GB/s, 64 C, memory 82 C");
  state.temperatureC.reset();
  EXPECT_EQ(ProgressLine(state, 200),
            "Loop 1 of 1, pass 2 of 51, 1% of the plan, 0:00:03, last pass 3.40 GB/s, memory 82 C");
}

// A wrapped line could not be redrawn in place.
TEST(ProgressLine, CutShortToTheTerminalsWidth) {
  const ProgressState state = State(2, 5, 12, 11, 3725, 3.4);
  EXPECT_EQ(ProgressLine(state, 20), "Loop 2 of 5, pass 12");
  EXPECT_EQ(ProgressLine(state, 0), "");
}

TEST(ProgressLine, ManyDevicesShareOneLine) {
  std::vector<DeviceProgress> devices = {{"1:1", State(2, 5, 30, 26, 0, 1.0)},
                                         {"1:2", State(0, 1, 0, 0, 0, std::nullopt)},
                                         {"1:3", State(1, 0, 51, 51, 0, 1.0), true}};
  EXPECT_EQ(ManyDevicesProgressLine(devices, seconds(62), 200),
            "[1:1] loop 2 of 5 50%, [1:2] starting, [1:3] ended, 0:01:02");
  EXPECT_EQ(ManyDevicesProgressLine(devices, seconds(62), 10), "[1:1] loop");
}

}  // namespace
}  // namespace quillotron
