#include "process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "process/stop_signals.h"

extern char** environ;

namespace quillotron {

namespace {

void ClosePipe(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

void CloseOnce(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           ChildErrors errors) {
  // Everything the child needs is made before fork: the parent may have
  // threads (the OpenCL driver's), so the child calls only
  // async-signal-safe functions until exec.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int logPipe[2] = {-1, -1};
  int jsonPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  if (nullFd < 0 || pipe2(logPipe, O_CLOEXEC) != 0 || pipe2(jsonPipe, O_CLOEXEC) != 0 ||
      (errors == ChildErrors::Apart && pipe2(errorPipe, O_CLOEXEC) != 0)) {
    startError_ = errno;
    CloseOnce(nullFd);
    ClosePipe(logPipe);
    ClosePipe(jsonPipe);
    ClosePipe(errorPipe);
    return;
  }
  const int childErrorFd = errors == ChildErrors::Apart ? errorPipe[1] : logPipe[1];
  const pid_t parent = getpid();
  // Blocked across fork, so that a stop sent to the new child before it
  // execs waits, pending, for the handlers of the program it becomes: the
  // parent's, copied into the child, would take it and lose it at exec.
  const sigset_t stopSignals = StopSignalSet();
  sigset_t parentMask;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &parentMask);
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // SIGKILL, not a request to stop: a child hung in its driver would not
    // see one, and would keep its device after its parent died of anything.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigprocmask(SIG_SETMASK, &stopSignals, nullptr);
    dup2(nullFd, STDIN_FILENO);
    dup2(logPipe[1], STDOUT_FILENO);
    dup2(childErrorFd, STDERR_FILENO);
    dup2(jsonPipe[1], kChildJsonFd);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  if (pid_ < 0) startError_ = errno;
  pthread_sigmask(SIG_SETMASK, &parentMask, nullptr);
  CloseOnce(nullFd);
  CloseOnce(logPipe[1]);
  CloseOnce(jsonPipe[1]);
  CloseOnce(errorPipe[1]);
  if (pid_ < 0) {
    ClosePipe(logPipe);
    ClosePipe(jsonPipe);
    ClosePipe(errorPipe);
    return;
  }
  logFd_ = logPipe[0];
  jsonFd_ = jsonPipe[0];
  errorFd_ = errorPipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  CloseLog();
  CloseJson();
  CloseErrors();
}

void ChildProcess::CloseLog() { CloseOnce(logFd_); }

void ChildProcess::CloseJson() { CloseOnce(jsonFd_); }

void ChildProcess::CloseErrors() { CloseOnce(errorFd_); }

void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

bool ChildProcess::TryReap() {
  if (pid_ <= 0) return true;
  if (status_ >= 0) return true;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  Record(raw);
  return true;
}

void ChildProcess::Record(int raw) {
  if (WIFSIGNALED(raw)) endingSignal_ = WTERMSIG(raw);
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  if (status_ >= 0) return status_;
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  Record(raw);
  return status_;
}

}  // namespace quillotron
