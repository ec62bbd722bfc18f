#pragma once

// Runs one of the project's programs as a user would, for end-to-end tests:
// in a folder of the test's choosing, with extra environment variables, its
// standard output and error read together as they come.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class Subprocess {
 public:
  Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
             const std::string& workingFolder);
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess();

  // Reads until `text` has appeared in the output, the output ends or
  // kPatience has passed; returns whether it appeared.
  bool WaitFor(const std::string& text);
  void Signal(int signal);
  // Reads the rest of the output and returns the exit status (128 + the
  // signal's number when a signal ended the program). A program silent for
  // kPatience is killed, so that a test fails instead of hanging.
  int Wait();

  // Far beyond what any test's program needs on a busy machine under the
  // sanitizers, and far below ctest's own limit.
  static constexpr std::chrono::seconds kPatience{300};

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  // Reads what is there, waiting at most until `deadline`; false once the
  // output has ended or the deadline has passed.
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int outputFd_ = -1;
  std::string output_;
  int status_ = -1;
};

struct ProgramResult {
  int status;
  std::string output;
};

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                         const std::string& workingFolder);

}  // namespace testing_support
