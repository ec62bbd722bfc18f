/*
 * Runs a program as a child process and gathers its stdout and stderr, mixed in one pipe, into
 * output_. WaitFor and Wait both read through ReadSome, which closes outputFd_ at the end of
 * output; an outputFd_ that is still open therefore tells Wait that the child fell silent without
 * ending. The destructor kills and reaps a child that nobody waited for.
 */
#include "testing/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {

Subprocess::Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                       const std::string& workingFolder) {
  // Everything the child needs is prepared before fork, so the child only
  // calls async-signal-safe functions.
  // The extra variables replace inherited ones of the same name.
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced |= name(extra) == name(*entry);
    if (!replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  std::vector<char*> args;
  for (std::string& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC closes both pipe ends in the child at execve, while the copies made by dup2 do not
  // inherit the flag and stay open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    if (chdir(workingFolder.c_str()) != 0) _exit(126);
    // execve does not search PATH, and a relative program path is resolved from workingFolder, as
    // chdir has already happened.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of output.
  close(pipeFds[1]);
  outputFd_ = pipeFds[0];
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (outputFd_ >= 0) close(outputFd_);
}

bool Subprocess::ReadSome(std::chrono::steady_clock::time_point deadline) {
  if (outputFd_ < 0) return false;
  pollfd ready{outputFd_, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The cap keeps the value within an int; the loop waits out the rest, so 150 seconds become
    // 60, 60 and 30.
    const int count = poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (count > 0) break;
    if (count < 0 && errno != EINTR) return false;
  }
  char buffer[4096];
  ssize_t n = read(outputFd_, buffer, sizeof buffer);
  if (n <= 0) {
    close(outputFd_);
    outputFd_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool Subprocess::WaitFor(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (output_.find(text) == std::string::npos) {
    if (!ReadSome(deadline)) return output_.find(text) != std::string::npos;
  }
  return true;
}

void Subprocess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int Subprocess::Wait() {
  // Each round gets a new deadline, so kPatience limits the silence between outputs and not the
  // whole run.
  while (ReadSome(std::chrono::steady_clock::now() + kPatience)) {
  }
  // Silent for all that time: it will not end by itself.
  if (outputFd_ >= 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    while (ReadSome(std::chrono::steady_clock::time_point::max())) {
    }
  }
  if (pid_ <= 0) return -1;
  // A child can be reaped only once, so later calls return the stored status.
  if (status_ >= 0) return status_;
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL, signal 9, gives
  // 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                         const std::string& workingFolder) {
  Subprocess process(argv, extraEnvironment, workingFolder);
  int status = process.Wait();
  return {status, process.Output()};
}

}  // namespace testing_support
