#include "process/child_supervisor.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/run_outcome.h"

namespace quillotron {

namespace {

constexpr int kLookMilliseconds = 500;

std::string Seconds(std::chrono::milliseconds duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

std::string SignalText(int signal) { return std::to_string(signal) + " (" + strsignal(signal) + ")"; }

}  // namespace

ChildSupervisor::ChildSupervisor(ChildLauncher launcher, SupervisionLimits limits, ChildEvents& events,
                                 StopSource stopAsked)
    : launcher_(std::move(launcher)), limits_(limits), events_(events), stopAsked_(std::move(stopAsked)) {}

ChildSupervisor::~ChildSupervisor() = default;

void ChildSupervisor::Run(std::size_t count) {
  children_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    Child& child = children_[i];
    child.lastHeard = Clock::now();
    child.process = launcher_(i);
    if (!child.process || !child.process->Started()) {
      const std::string why = child.process ? std::string(": ") + std::strerror(child.process->StartError()) : "";
      events_.LogLine(i, "quillotron-cli: cannot start the test of this device" + why);
      child.state = ChildState::Reaped;
    }
  }
  while (std::any_of(children_.begin(), children_.end(),
                     [](const Child& child) { return child.state != ChildState::Ended; })) {
    Look();
    events_.Looked();
  }
}

void ChildSupervisor::Look() {
  ForwardStop(Clock::now());
  std::vector<pollfd> fds;
  std::vector<std::pair<std::size_t, Pipe>> owners;
  if (StopWakeUpFd() >= 0) {
    fds.push_back({StopWakeUpFd(), POLLIN, 0});
    owners.emplace_back(children_.size(), Pipe::Log);
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    const Child& child = children_[i];
    if (child.state != ChildState::Running) continue;
    // Standard error first: a child tells an error's detail there just
    // before the error's line in its log.
    for (const auto& [fd, pipe] : {std::pair{child.process->ErrorFd(), Pipe::Errors},
                                   std::pair{child.process->LogFd(), Pipe::Log},
                                   std::pair{child.process->JsonFd(), Pipe::Json}}) {
      if (fd < 0) continue;
      fds.push_back({fd, POLLIN, 0});
      owners.emplace_back(i, pipe);
    }
  }
  if (poll(fds.data(), fds.size(), kLookMilliseconds) > 0) {
    for (std::size_t f = 0; f < fds.size(); ++f) {
      if (fds[f].revents == 0) continue;
      if (owners[f].first == children_.size()) {
        ClearStopWakeUps();
      } else {
        Read(owners[f].first, owners[f].second);
      }
    }
  }
  const Clock::time_point now = Clock::now();
  ForwardStop(now);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Watch(children_[i], now);
    Advance(i);
  }
}

// A stop goes to each child once, as SIGTERM whatever the signal the parent
// got: a child counts no second one, and a batch system may already have
// sent it the same. Only a second Ctrl+C at the parent forces the end. A
// child that hears stops as received gets the parent's own signal instead,
// and the second Ctrl+C as well, to end itself.
void ChildSupervisor::ForwardStop(Clock::time_point now) {
  const StopRequest stop = stopAsked_();
  if (stop == StopRequest::None) return;
  const bool asReceived = limits_.forwarding == StopForwarding::AsReceived;
  auto live = [](const Child& child) {
    return child.state == ChildState::Running || child.state == ChildState::PipesClosed;
  };
  if (!stopForwarded_) {
    stopForwarded_ = true;
    stopSentAt_ = now;
    const int signal = asReceived && FirstStopSignal() != 0 ? FirstStopSignal() : SIGTERM;
    for (Child& child : children_) {
      if (!live(child)) continue;
      child.process->Signal(signal);
      child.stopSent = true;
    }
  }
  if (stop == StopRequest::Force && !forced_) {
    forced_ = true;
    for (Child& child : children_) {
      if (!live(child)) continue;
      if (asReceived) {
        child.process->Signal(SIGINT);
      } else {
        Kill(child, {OutcomeStopped, false, "the test of this device was forced to end at once by a second Ctrl+C"});
      }
    }
  }
}

void ChildSupervisor::Read(std::size_t index, Pipe pipe) {
  Child& child = children_[index];
  char buffer[65536];
  const int fd = pipe == Pipe::Json     ? child.process->JsonFd()
                 : pipe == Pipe::Errors ? child.process->ErrorFd()
                                        : child.process->LogFd();
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  LineSplitter& splitter = pipe == Pipe::Json ? child.json : pipe == Pipe::Errors ? child.errors : child.log;
  std::vector<std::string> lines;
  if (n > 0) {
    child.lastHeard = Clock::now();
    lines = splitter.Add(buffer, static_cast<size_t>(n));
  } else {
    if (std::optional<std::string> rest = splitter.Rest()) lines.push_back(*rest);
    if (pipe == Pipe::Json) {
      child.process->CloseJson();
    } else if (pipe == Pipe::Errors) {
      child.process->CloseErrors();
    } else {
      child.process->CloseLog();
    }
  }
  for (const std::string& line : lines) {
    if (pipe == Pipe::Log) {
      events_.LogLine(index, line);
    } else if (pipe == Pipe::Errors) {
      events_.ErrorLine(index, line);
    } else if (events_.JsonLine(index, line)) {
      child.wroteEnd = true;
    }
  }
}

void ChildSupervisor::Watch(Child& child, Clock::time_point now) {
  if (child.verdict || (child.state != ChildState::Running && child.state != ChildState::PipesClosed)) return;
  if (limits_.silence.count() > 0 && now - child.lastHeard > limits_.silence) {
    Kill(child, {OutcomeError, true,
                 "the test of this device wrote nothing for " + Seconds(limits_.silence) +
                     ", longer than a hung device may take to end itself, and was killed"});
  } else if (child.stopSent && now - stopSentAt_ > limits_.stopGrace) {
    Kill(child, {OutcomeStopped, false,
                 "the test of this device did not stop within " + Seconds(limits_.stopGrace) +
                     " and was forced to end"});
  }
}

void ChildSupervisor::Kill(Child& child, ChildVerdict verdict) {
  child.process->Signal(SIGKILL);
  if (!child.verdict) child.verdict = std::make_unique<ChildVerdict>(std::move(verdict));
}

void ChildSupervisor::Advance(std::size_t index) {
  Child& child = children_[index];
  if (child.state == ChildState::Running && child.process->LogFd() < 0 && child.process->JsonFd() < 0 &&
      child.process->ErrorFd() < 0)
    child.state = ChildState::PipesClosed;
  if (child.state == ChildState::PipesClosed && child.process->TryReap()) child.state = ChildState::Reaped;
  if (child.state != ChildState::Reaped) return;
  if (!child.wroteEnd) {
    events_.EndedUntold(index, child.verdict ? *child.verdict : VerdictOfExit(child));
  } else if (child.process && child.process->EndingSignal() != 0 && !child.verdict) {
    // Its end stands: what the device's test found is told; the crash in
    // the teardown that followed is only noted.
    events_.LogLine(index, "the test of this device ended by signal " + SignalText(child.process->EndingSignal()) +
                               " after its end");
  }
  child.state = ChildState::Ended;
}

ChildVerdict ChildSupervisor::VerdictOfExit(const Child& child) const {
  if (!child.process || !child.process->Started())
    return {OutcomeError, false, "the test of this device could not be started"};
  const int signal = child.process->EndingSignal();
  if (signal == 0) {
    return {OutcomeError, false,
            "the test of this device ended with exit status " + std::to_string(child.process->Wait()) +
                " and no result"};
  }
  const std::string ended = "the test of this device ended by signal " + SignalText(signal);
  // A stop that killed the child before it could tell its end still stopped it.
  if (child.stopSent && (signal == SIGTERM || signal == SIGINT || signal == SIGHUP))
    return {OutcomeStopped, false, ended};
  return {OutcomeError, false, ended};
}

}  // namespace quillotron
