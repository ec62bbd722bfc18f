#pragma once

// Runs one of the project's programs as a user would, for end-to-end tests:
// in a folder of the test's choosing, with extra environment variables, its
// standard output and error read together as they come.

#include <sys/types.h>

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

  // Reads until `text` has appeared in the output or the output ends;
  // returns whether it appeared.
  bool WaitFor(const std::string& text);
  void Signal(int signal);
  // Reads the rest of the output and returns the exit status (128 + the
  // signal's number when a signal ended the program).
  int Wait();

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome();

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
