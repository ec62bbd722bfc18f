#include "process/child_supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "common/run_outcome.h"

namespace quillotron {
namespace {

using namespace std::chrono_literals;

// What the supervisor handed on, in order, one entry each:
// "log N: line", "json N: line", "untold N: outcome hung message".
class Recorder : public ChildEvents {
 public:
  void LogLine(std::size_t child, const std::string& line) override {
    seen.push_back("log " + std::to_string(child) + ": " + line);
  }
  bool JsonLine(std::size_t child, const std::string& line) override {
    seen.push_back("json " + std::to_string(child) + ": " + line);
    return line.find(R"("event":"end")") != std::string::npos;
  }
  void EndedUntold(std::size_t child, const ChildVerdict& verdict) override {
    seen.push_back("untold " + std::to_string(child) + ": " + std::to_string(verdict.outcome) +
                   (verdict.hung ? " hung " : " ") + verdict.message);
  }
  void Looked() override {}

  std::vector<std::string> seen;
};

// Each child is /bin/sh running one script; its JSON Lines go to fd 3. It
// starts with the stop signals blocked, as the children of a run do until
// they install their handlers, which a shell never does: it does not stop.
void Supervise(Recorder& recorder, const std::vector<std::string>& scripts, SupervisionLimits limits = {},
               StopSource stopAsked = [] { return StopRequest::None; }) {
  auto launch = [&](std::size_t child) -> std::unique_ptr<ChildProcess> {
    if (scripts[child].empty()) return nullptr;
    return std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"sh", "-c", scripts[child]});
  };
  ChildSupervisor(launch, limits, recorder, stopAsked).Run(scripts.size());
}

std::size_t Position(const std::vector<std::string>& seen, const std::string& entry) {
  return static_cast<std::size_t>(std::find(seen.begin(), seen.end(), entry) - seen.begin());
}

const std::string kEnd = R"({"event":"end"})";

TEST(ChildSupervisor, ACrashIsToldAtOnceWhileTheOtherChildGoesOn) {
  Recorder recorder;
  Supervise(recorder, {"sleep 1; echo '" + kEnd + "' >&3", "echo '{\"event\":\"start\"}' >&3; kill -SEGV $$"});
  const std::string crash = "untold 1: " + std::to_string(OutcomeError) +
                            " the test of this device ended by signal 11 (Segmentation fault)";
  ASSERT_LT(Position(recorder.seen, crash), recorder.seen.size()) << ::testing::PrintToString(recorder.seen);
  EXPECT_LT(Position(recorder.seen, crash), Position(recorder.seen, "json 0: " + kEnd));
}

TEST(ChildSupervisor, EachChildEndsOnceWithItsOwnEndOrTheOneItIsGiven) {
  struct Case {
    const char* what;
    std::string script;  // empty: the child cannot be started
    std::vector<std::string> expected;
  };
  const std::string error = std::to_string(OutcomeError);
  const Case cases[] = {
      {"its own end", "echo '" + kEnd + "' >&3", {"json 0: " + kEnd}},
      {"a crash after its own end",
       "echo '" + kEnd + "' >&3; kill -SEGV $$",
       {"json 0: " + kEnd, "log 0: the test of this device ended by signal 11 (Segmentation fault) after its end"}},
      {"an exit without an end",
       "echo half; exit 5",
       {"log 0: half", "untold 0: " + error + " the test of this device ended with exit status 5 and no result"}},
      {"a line cut short by a crash",
       "printf '{\"event\":' >&3; kill -KILL $$",
       {"json 0: {\"event\":", "untold 0: " + error + " the test of this device ended by signal 9 (Killed)"}},
      {"no start", "", {"log 0: quillotron-cli: cannot start the test of this device",
                        "untold 0: " + error + " the test of this device could not be started"}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    Supervise(recorder, {c.script});
    EXPECT_EQ(recorder.seen, c.expected) << c.what;
  }
}

// A child stuck where nothing of its own can end it: the supervisor's
// watchdog kills it and gives it its end, as hung.
TEST(ChildSupervisor, AChildSilentPastItsLimitIsKilledAsHung) {
  Recorder recorder;
  // The other child, busy, writes its log more often than the limit.
  Supervise(recorder,
            {"echo '{\"event\":\"start\"}' >&3; exec sleep 600",
             "for pass in 1 2 3 4 5 6 7 8; do sleep 0.25; echo $pass; done; echo '" + kEnd + "' >&3"},
            {.silence = 1s});
  const std::vector<std::string> hung = {
      "json 0: {\"event\":\"start\"}",
      "untold 0: " + std::to_string(OutcomeError) +
          " hung the test of this device wrote nothing for 1 s, longer than a hung device may take to end itself, "
          "and was killed"};
  std::vector<std::string> first;
  std::copy_if(recorder.seen.begin(), recorder.seen.end(), std::back_inserter(first),
               [](const std::string& entry) { return !entry.starts_with("log 1: "); });
  ASSERT_EQ(first.size(), 3u) << ::testing::PrintToString(recorder.seen);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 2), hung);
  EXPECT_EQ(recorder.seen.back(), "json 1: " + kEnd);
}

// A child that does not end within the grace after the stop, or any child
// after a second Ctrl+C, is killed and given its end, as stopped and forced;
// one that wrote its own end keeps it.
TEST(ChildSupervisor, AChildThatDoesNotStopIsForcedToEnd) {
  const std::string stopped = std::to_string(OutcomeStopped);
  const std::string sleeper = "echo '{\"event\":\"start\"}' >&3; exec sleep 600";
  const std::string ended = "echo '" + kEnd + "' >&3; exec sleep 600";
  struct Case {
    const char* what;
    // Asked once both children have written their first line.
    StopRequest then;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a stop", StopRequest::Stop,
       {"json 0: {\"event\":\"start\"}", "json 1: " + kEnd,
        "untold 0: " + stopped + " the test of this device did not stop within 1 s and was forced to end"}},
      {"a second Ctrl+C", StopRequest::Force,
       {"json 0: {\"event\":\"start\"}", "json 1: " + kEnd,
        "untold 0: " + stopped + " the test of this device was forced to end at once by a second Ctrl+C"}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    const auto began = std::chrono::steady_clock::now();
    Supervise(recorder, {sleeper, ended}, {.silence = 60s, .stopGrace = 1s},
              [&] { return recorder.seen.size() < 2 ? StopRequest::None : c.then; });
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s) << c.what;
    std::sort(recorder.seen.begin(), recorder.seen.end());
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorder.seen, expected) << c.what;
  }
}

}  // namespace
}  // namespace quillotron
