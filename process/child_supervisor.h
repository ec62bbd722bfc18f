#pragma once

// Watches over the children of a run on many devices, one per device, until
// each has ended with exactly one `end`. Each child goes running → pipes
// closed → reaped → ended: it is reaped as soon as both its pipes close, so
// that a crash is told within a second while the others go on, and an end
// is made up for it only when it wrote none of its own. A child silent for
// longer than its limit is taken for hung and killed; a stop is forwarded
// to each child once; a child that does not end within the grace that
// follows a stop, or any child after a second Ctrl+C, is killed as forced.
// The child of a run on one device instead hears each stop as the parent
// heard it, a second Ctrl+C too, and ends itself as a run on one device
// does; the kill after the grace is then only for a child that cannot.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "process/child_process.h"
#include "process/line_splitter.h"
#include "process/stop_signals.h"

namespace quillotron {

// How a child that wrote no end of its own ended, as the supervisor tells it.
struct ChildVerdict {
  std::int32_t outcome;  // OutcomeError or OutcomeStopped
  bool hung = false;
  std::string message;
};

// What the supervisor hands on, all on the thread that runs it.
class ChildEvents {
 public:
  virtual ~ChildEvents() = default;
  virtual void LogLine(std::size_t child, const std::string& line) = 0;
  // A line of the child's JSON Lines: returns whether it was its end.
  virtual bool JsonLine(std::size_t child, const std::string& line) = 0;
  // A line of the child's standard error, when it is kept apart from its
  // log (ChildErrors::Apart).
  virtual void ErrorLine(std::size_t child, const std::string& line) { LogLine(child, line); }
  // The child ended without an end of its own: the one it gets.
  virtual void EndedUntold(std::size_t child, const ChildVerdict& verdict) = 0;
  // The supervisor has looked at its children; at least twice a second.
  virtual void Looked() = 0;
};

// Starts child number `child` (from 0); nothing, or a process not
// started, when it could not be.
using ChildLauncher = std::function<std::unique_ptr<ChildProcess>(std::size_t child)>;

// How a stop the parent was asked for reaches its children.
enum class StopForwarding {
  // One SIGTERM each, whatever the parent got; a second Ctrl+C kills them.
  OnceAsSigterm,
  // The signal the parent got, and a second Ctrl+C as SIGINT again.
  AsReceived,
};

struct SupervisionLimits {
  // How long a child may write nothing before it is taken for hung; zero
  // for no limit.
  std::chrono::milliseconds silence{0};
  // How long a child may take to end after the stop was forwarded to it.
  std::chrono::milliseconds stopGrace{0};
  StopForwarding forwarding = StopForwarding::OnceAsSigterm;
};

enum class ChildState { Running, PipesClosed, Reaped, Ended };

// What has been asked of the run so far: the signals' answer, or a test's.
using StopSource = std::function<StopRequest()>;

class ChildSupervisor {
 public:
  ChildSupervisor(ChildLauncher launcher, SupervisionLimits limits, ChildEvents& events,
                  StopSource stopAsked = StopAsked);
  ~ChildSupervisor();

  // Starts `count` children and follows them until every one has ended.
  void Run(std::size_t count);

 private:
  using Clock = std::chrono::steady_clock;
  struct Child {
    std::unique_ptr<ChildProcess> process;
    ChildState state = ChildState::Running;
    LineSplitter log;
    LineSplitter json;
    LineSplitter errors;
    bool wroteEnd = false;
    bool stopSent = false;
    Clock::time_point lastHeard;
    // Set when the supervisor killed the child: the end it gets.
    std::unique_ptr<ChildVerdict> verdict;
  };

  void Look();
  void ForwardStop(Clock::time_point now);
  enum class Pipe { Log, Json, Errors };
  void Read(std::size_t index, Pipe pipe);
  void Watch(Child& child, Clock::time_point now);
  void Kill(Child& child, ChildVerdict verdict);
  void Advance(std::size_t index);
  ChildVerdict VerdictOfExit(const Child& child) const;

  ChildLauncher launcher_;
  SupervisionLimits limits_;
  ChildEvents& events_;
  StopSource stopAsked_;
  std::vector<Child> children_;
  Clock::time_point stopSentAt_{};
  bool stopForwarded_ = false;
  bool forced_ = false;
};

}  // namespace quillotron
