#pragma once

// A child process of quillotron-cli running one device's test: its log
// (standard output, with standard error unless it is kept apart) and its
// JSON Lines come back on pipes of their own. The child lives in a process group of its own, so that the
// terminal's Ctrl+C reaches only the parent, which forwards a stop; it
// starts with the stop signals blocked, so that a stop sent during its
// start-up waits for its handlers (stop_signals.h); and it gets SIGKILL
// should the parent die first, so that no child outlives it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillotron {

// The descriptor on which a child writes its JSON Lines.
inline constexpr int kChildJsonFd = 3;

// Where the child's standard error goes: into its log, as the lines of one
// device among many; or on a pipe of its own, for a run on one device whose
// standard error stays the program's.
enum class ChildErrors { IntoLog, Apart };

class ChildProcess {
 public:
  // Starts `program` with `arguments` (argv[0] first); Started() tells
  // whether it did, and StartError() why not.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               ChildErrors errors = ChildErrors::IntoLog);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child still running and reaps it: none outlives its owner.
  ~ChildProcess();

  bool Started() const { return pid_ > 0; }
  int StartError() const { return startError_; }
  // -1 once the pipe has ended.
  int LogFd() const { return logFd_; }
  int JsonFd() const { return jsonFd_; }
  // -1 once the pipe has ended, or when standard error goes into the log.
  int ErrorFd() const { return errorFd_; }
  // Closes a pipe that has ended.
  void CloseLog();
  void CloseJson();
  void CloseErrors();

  void Signal(int signal);
  // Reaps the child if it has ended, without waiting: whether it has.
  bool TryReap();
  // Waits for the child to end: its exit status, or 128 + the signal that
  // ended it.
  int Wait();
  // The signal that ended the child, or 0.
  int EndingSignal() const { return endingSignal_; }

 private:
  void Record(int rawStatus);

  pid_t pid_ = -1;
  int startError_ = 0;
  int logFd_ = -1;
  int jsonFd_ = -1;
  int errorFd_ = -1;
  int status_ = -1;
  int endingSignal_ = 0;
};

}  // namespace quillotron
