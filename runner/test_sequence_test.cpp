#include "runner/test_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "procedures/block_copy.h"
#include "run/run_context.h"
#include "testing/memory_test_fixture.h"
#include "testing/plan_lines.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::ArgValues;
using fakecl::Launch;
using fakecl::machine;

TEST(NextSeed, IsTheXorshiftStep) {
  const std::pair<std::uint32_t, std::uint32_t> steps[] = {
      {1, 270369}, {270369, 67634689}, {67634689, 2647435461u}, {0xFFFFFFFFu, 253983}, {0, 0}};
  for (const auto& [x, next] : steps) EXPECT_EQ(NextSeed(x), next) << x;
}

using testkit::kPlanLines;

std::vector<std::string> AllHeaders() {
  std::vector<std::string> headers;
  for (int t = 0; t < 8; ++t) {
    for (int r = 1; r <= kPlanLines[t].second; ++r)
      headers.push_back("[test " + std::to_string(t + 1) + "/8 pass " + std::to_string(r) + "/" +
                        std::to_string(kPlanLines[t].second) + "]" + kPlanLines[t].first);
  }
  return headers;
}

class TestSequence : public fakecl::MemoryTestFixture {
 protected:
  std::vector<std::string> Headers() const {
    std::vector<std::string> headers;
    for (const ProgressMessage& m : run.receiver.Records())
      if (m.toScreen && m.text.starts_with("[test ")) headers.push_back(m.text);
    return headers;
  }

  // The seed the sequence logged as its first line.
  std::uint32_t RunSeed() const {
    const std::string line = run.receiver.Records().at(0).text;
    EXPECT_TRUE(line.starts_with("Seed: ")) << line;
    return static_cast<std::uint32_t>(std::stoul(line.substr(6)));
  }
};

TEST_F(TestSequence, ACleanRunLogsSeedHeadersTestTimesAndClosingLines) {
  fakecl::FakeTestResources fake({4096});
  const size_t callsBefore = machine().Calls().size();
  EXPECT_EQ(RunTestSequence(run, fake.resources), 0);
  // The wait for the initial write.
  EXPECT_EQ(machine().Calls().at(callsBefore).api, Api::EnqueueMarkerWithWaitList);
  const std::vector<ProgressMessage> records = run.receiver.Records();
  const std::vector<std::string> headers = AllHeaders();
  ASSERT_EQ(headers.size(), 51u);
  ASSERT_EQ(records.size(), 1 + 2 * 51 + 2u);
  EXPECT_EQ(records[0], (ProgressMessage{true, false, 2, OutcomeNone, "Seed: " + std::to_string(RunSeed())}));
  for (size_t pass = 0; pass < 51; ++pass) {
    EXPECT_EQ(records[1 + 2 * pass], (ProgressMessage{true, true, 2, OutcomeNone, headers[pass]}));
    const ProgressMessage& time = records[2 + 2 * pass];
    EXPECT_TRUE(time.text.starts_with("Test time:  ") && time.level == 2 && !time.toScreen) << time.text;
  }
  EXPECT_EQ(records[103], (ProgressMessage{true, false, 1, OutcomeNone, "End execution"}));
  EXPECT_TRUE(records[104].text.starts_with("Total time:  ") && records[104].text.ends_with(" ms"));
  EXPECT_EQ(records[104].level, 1);
  EXPECT_EQ(run.Finish(), (ProgressMessage{true, true, 1, OutcomeOk, "All tests OK."}));
}

// The first launch of each pass is its fill in iteration 0, which carries all
// of the pass's parameters.
TEST_F(TestSequence, EachPassGetsTheSeedAndParametersOfThePlan) {
  fakecl::FakeTestResources fake({4096});
  ASSERT_EQ(RunTestSequence(run, fake.resources), 0);
  std::vector<std::uint32_t> s{RunSeed()};
  for (int i = 0; i < 10; ++i) s.push_back(NextSeed(s.back()));

  std::vector<Launch> passes;
  for (const Launch& launch : machine().Launches()) {
    const auto args = ArgValues(launch);
    if ((launch.kernel == "RandomFill" && std::get<cl_uint>(args[3]) == 0) ||
        (launch.kernel == "StridingBits" && std::get<cl_uint>(args[4]) == 0) ||
        (launch.kernel == "CopyBlocks" && std::get<cl_uint>(args[7]) == 0))
      passes.push_back(launch);
  }
  ASSERT_EQ(passes.size(), 51u);
  auto value = [&](size_t pass, size_t arg) { return std::get<cl_uint>(ArgValues(passes[pass])[arg]); };
  auto expectCopy = [&](size_t pass, cl_uint block, cl_uint groupSize, cl_uint groupCount, cl_uint minDistance,
                        cl_uint maxDistance, cl_uint pattern, cl_uint seed) {
    SCOPED_TRACE("pass " + std::to_string(pass + 1));
    const CopyBlocksShape shape = ShapeCopyBlocks(1024, groupSize, groupCount, minDistance, maxDistance);
    EXPECT_EQ(passes[pass].kernel, "CopyBlocks");
    EXPECT_EQ(passes[pass].localSize, groupSize);
    EXPECT_EQ(passes[pass].globalSize, shape.globalSize);
    EXPECT_EQ(value(pass, 2), block);
    EXPECT_EQ(value(pass, 3), shape.minDistance);
    EXPECT_EQ(value(pass, 4), shape.maxDistance);
    EXPECT_EQ(value(pass, 5), seed);
    EXPECT_EQ(value(pass, 6), pattern);
  };
  auto expectWalk = [&](size_t pass, cl_uint stride, cl_uint offset, cl_uint backwards) {
    EXPECT_EQ(passes[pass].kernel, "StridingBits") << pass + 1;
    EXPECT_EQ(value(pass, 2), stride) << pass + 1;
    EXPECT_EQ(value(pass, 3), offset) << pass + 1;
    EXPECT_EQ(value(pass, 5), backwards) << pass + 1;
  };

  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(value(k, 2), s[k]) << "test 1 pass " << k + 1;
  expectCopy(4, 262144, 32, 32, 262144, 262144, 0, s[1]);
  expectCopy(5, 10485760, 31, 27, 15728640, 15728640, 0, s[2]);
  for (cl_uint k = 0; k < 6; ++k) expectWalk(6 + k, 5, k, 0);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(value(12 + k, 2), s[5 + k] + 99) << "test 4 pass " << k + 1;
  const cl_uint sparse[] = {262144, 2097152, 14597, 776223};
  const cl_uint patterns[] = {17, 21, 15, 23};
  for (size_t k = 0; k < 4; ++k) expectCopy(17 + k, sparse[k], 32, 32, sparse[k] / 16, sparse[k], patterns[k], s[3 + k]);
  const cl_uint overlapping[] = {524288, 4194304, 3981, 986568};
  for (size_t k = 0; k < 4; ++k)
    expectCopy(21 + k, overlapping[k], 30, 29, overlapping[k] / 16, 2 * overlapping[k], 0, s[7 + k]);
  for (cl_uint k = 0; k < 12; ++k) expectWalk(25 + k, 11, 11 - k, 1);
  for (cl_uint k = 0; k < 14; ++k) expectWalk(37 + k, 13, k, 0);
}

TEST_F(TestSequence, EndsAtTheFirstMismatchWithTheClosingLines) {
  fakecl::FakeTestResources fake({4096});
  // The third check of the chunk is iteration 0 of test 1, pass 2.
  machine().ScriptRecord({"RandomFillCheck", nullptr, 3, 0, 0x10, 0xAA, 0xAB, 0, 1, 0x1});
  EXPECT_EQ(RunTestSequence(run, fake.resources), -1);
  for (const Launch& launch : machine().Launches())
    EXPECT_TRUE(launch.kernel == "RandomFill" || launch.kernel == "RandomFillCheck") << launch.kernel;
  const auto headers = AllHeaders();
  EXPECT_EQ(Headers(), (std::vector<std::string>{headers[0], headers[1]}));
  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[records.size() - 4],
            (ProgressMessage{true, true, 3, OutcomeNone,
                             "Error at: 00000010h (at 0 MiB)   expected:10101010b  found:10101011b"}));
  EXPECT_EQ(records[records.size() - 3],
            (ProgressMessage{true, false, 3, OutcomeNone,
                             "Chunk 0 of 1: 1 address, 1 bad word at 0x00000010 in all tested memory; word expected "
                             "0x000000AA, found 0x000000AB (XOR 0x00000001); failing bits: 0 (1); re-read: stored"}));
  EXPECT_EQ(records[records.size() - 2], (ProgressMessage{true, false, 1, OutcomeNone, "End execution"}));
  EXPECT_EQ(records.back().level, 1);
  EXPECT_TRUE(records.back().text.starts_with("Total time:  "));
  EXPECT_EQ(run.Finish().outcome, OutcomeFailed);
}

TEST_F(TestSequence, AFailedFirstWaitEndsTheSequenceWithoutAnyOtherLine) {
  fakecl::FakeTestResources fake({4096});
  testkit::RecordingRunEvents events{run};
  machine().AddFault({{Api::Finish, std::nullopt, std::nullopt, fakecl::Phase::Any, 1}, CL_OUT_OF_RESOURCES});
  EXPECT_EQ(RunTestSequence(run, fake.resources), 5020);
  EXPECT_EQ(run.receiver.Records(),
            (std::vector<ProgressMessage>{
                {true, true, 3, OutcomeNone, "Error 5020: Error waiting command queue to finish write!"}}));
  ASSERT_EQ(events.errorDetails.size(), 1u);
  EXPECT_EQ(events.errorDetails[0].openclStatus, CL_OUT_OF_RESOURCES);
  EXPECT_TRUE(machine().Launches().empty());
  EXPECT_EQ(run.Finish().outcome, OutcomeError);
}

TEST_F(TestSequence, AStopRequestedBeforehandTakesEffectAtTheFirstPass) {
  fakecl::FakeTestResources fake({4096});
  stopRequested = true;
  EXPECT_EQ(RunTestSequence(run, fake.resources), 5001);
  std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1], (ProgressMessage{true, true, 2, OutcomeNone, AllHeaders()[0]}));
  EXPECT_EQ(records[2], (ProgressMessage{true, true, 3, OutcomeNone, "Stopped by user."}));
  EXPECT_EQ(records[3], (ProgressMessage{true, false, 1, OutcomeNone, "End execution"}));
  EXPECT_EQ(records[4].level, 1);
  EXPECT_TRUE(machine().Launches().empty());
  EXPECT_EQ(run.Finish().outcome, OutcomeStopped);
}

// The check flags its parameters but finds no mismatch: the pass returns 0,
// so every later pass still runs while the run already counts as failed.
TEST_F(TestSequence, AFlaggedBlockCopyParameterDoesNotEndTheSequence) {
  fakecl::FakeTestResources fake({4096});
  machine().ScriptRecord({"CopyBlocksCheck", nullptr, 1, 0, 0, 0, 0, 1});
  EXPECT_EQ(RunTestSequence(run, fake.resources), 0);
  EXPECT_EQ(Headers().size(), 51u);
  const auto texts = run.receiver.Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Error"); }), 1);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Error 5298: Error in kernel parameters, seed:" +
                                                       std::to_string(NextSeed(RunSeed()))),
            texts.end());
  EXPECT_EQ(run.Finish().outcome, OutcomeError);
}

// Bytes a launch reads and writes, worked out from its arguments alone: a fill
// writes its chunk and a check reads it (argument 1: the chunk's words); a
// copy also reads and writes its share of the chunk, the block over the block
// and the mean distance (arguments 2 to 4); a random access reads and writes
// its word (argument 2: the chunk's accesses).
double LaunchBytes(const Launch& launch) {
  const auto args = ArgValues(launch);
  auto value = [&](size_t arg) { return static_cast<double>(std::get<cl_uint>(args[arg])); };
  if (launch.kernel == "RandomAccessAndCheck") return 8 * value(2);
  const double chunk = 4 * value(1);
  if (launch.kernel == "CopyBlocks") return chunk * (1 + 2 * value(2) / (value(2) + (value(3) + value(4)) / 2));
  return chunk;
}

// Keeps, beside the events, how many launches the machine had seen at each
// pass's start and end.
class LaunchCountingEvents : public testkit::RecordingRunEvents {
 public:
  using RecordingRunEvents::RecordingRunEvents;
  void PassStarted(const PassStart& pass) override {
    launchesAtStart.push_back(machine().Launches().size());
    RecordingRunEvents::PassStarted(pass);
  }
  void PassEnded(const PassEnd& pass) override {
    launchesAtEnd.push_back(machine().Launches().size());
    RecordingRunEvents::PassEnded(pass);
  }
  std::vector<size_t> launchesAtStart;
  std::vector<size_t> launchesAtEnd;
};

std::string Trimmed(std::string name) {
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

TEST_F(TestSequence, TellsItsStartAndEveryPassWithTheBytesItsLaunchesMoved) {
  fakecl::FakeTestResources fake({4096, 8192});
  LaunchCountingEvents events(run);
  ASSERT_EQ(RunTestSequence(run, fake.resources), 0);
  EXPECT_EQ(events.seeds, std::vector<std::uint32_t>{RunSeed()});
  EXPECT_EQ(events.chunks, (std::vector<std::uint64_t>{4096, 8192}));
  ASSERT_EQ(events.passStarts.size(), 51u);
  ASSERT_EQ(events.passEnds.size(), 51u);
  EXPECT_EQ(events.sequence[0], "start");
  EXPECT_EQ(events.sequence[1], "loop 1/1");
  size_t pass = 0;
  for (int t = 0; t < 8; ++t) {
    for (int k = 1; k <= kPlanLines[t].second; ++k, ++pass) {
      SCOPED_TRACE("test " + std::to_string(t + 1) + " pass " + std::to_string(k));
      const PassStart& start = events.passStarts[pass];
      EXPECT_EQ(start.test, t + 1);
      EXPECT_EQ(start.tests, 8);
      EXPECT_EQ(start.pass, k);
      EXPECT_EQ(start.passes, kPlanLines[t].second);
      EXPECT_EQ(start.name, Trimmed(kPlanLines[t].first));
      EXPECT_EQ(events.sequence[2 + 2 * pass], "pass " + std::to_string(t + 1) + "." + std::to_string(k));
      EXPECT_EQ(events.sequence[3 + 2 * pass], "ended");
      double launched = 0;
      const std::vector<Launch>& launches = machine().Launches();
      for (size_t i = events.launchesAtStart[pass]; i < events.launchesAtEnd[pass]; ++i)
        launched += LaunchBytes(launches[i]);
      EXPECT_GT(launched, 0);
      EXPECT_NEAR(static_cast<double>(events.passEnds[pass].bytes), launched, 1.0);
    }
  }
  EXPECT_EQ(events.sequence.size(), 2 + 2 * 51u);
}

struct EventCase {
  const char* name;
  std::function<void(const fakecl::FakeTestResources&)> script;
  std::vector<std::string> events;

  friend void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }
};

class SequenceEvents : public TestSequence, public ::testing::WithParamInterface<EventCase> {};

// A pass that found a mismatch has ended and is told so; one cut short by an
// error or a stop has not; nothing starts before the first wait succeeded.
TEST_P(SequenceEvents, EndOnlyThePassesThatRanToTheirEnd) {
  fakecl::FakeTestResources fake({4096});
  testkit::RecordingRunEvents events{run};
  GetParam().script(fake);
  RunTestSequence(run, fake.resources);
  EXPECT_EQ(events.sequence, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SequenceEvents,
    ::testing::Values(
        EventCase{"Mismatch",
                  [](const fakecl::FakeTestResources&) {
                    machine().ScriptRecord({"RandomFillCheck", nullptr, 3, 0, 0x10, 0xAA, 0xAB, 0});
                  },
                  {"start", "loop 1/1", "pass 1.1", "ended", "pass 1.2", "fault", "ended"}},
        EventCase{"FailedFirstWait",
                  [](const fakecl::FakeTestResources&) {
                    machine().AddFault({{Api::Finish, std::nullopt, std::nullopt, fakecl::Phase::Any, 1}});
                  },
                  {"error 5020"}},
        EventCase{"Stop", [](const fakecl::FakeTestResources&) { stopRequested = true; }, {"start", "loop 1/1", "pass 1.1"}},
        EventCase{"FailedLaunch",
                  [](const fakecl::FakeTestResources&) {
                    machine().AddFault(
                        {{Api::EnqueueNDRangeKernel, std::nullopt, std::nullopt, fakecl::Phase::Any, 1, "CopyBlocks"}});
                  },
                  {"start", "loop 1/1", "pass 1.1", "ended", "pass 1.2", "ended", "pass 1.3", "ended", "pass 1.4", "ended",
                   "pass 2.1", "error 5240"}}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron
