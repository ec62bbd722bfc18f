#pragma once

// What the driver said about a run's numbered error, for standard error: the
// OpenCL call's result by name and a build log, which the execution log
// leaves out.

#include <mutex>
#include <string>

#include "run/run_events.h"

namespace quillotron {

// The error line again with the detail below it, each line of a build log
// indented; empty for an error without detail.
//   quillotron-cli: Error 5240: Error starting copyBlocks kernel!
//   quillotron-cli: OpenCL status: CL_OUT_OF_RESOURCES
std::string ErrorDetailText(int code, const std::string& message, const ErrorDetail& detail);

// Keeps that text of every error the run reports, told on the worker's
// thread, until the main thread takes it to print.
class ErrorDetails : public RunEvents {
 public:
  // The text kept so far, which is then forgotten.
  std::string Take();

  void RunStarted(std::uint32_t, const std::vector<std::uint64_t>&) override {}
  void LoopStarted(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void PassStarted(const PassStart&) override {}
  void PassEnded(const PassEnd&) override {}
  void FaultFound(const FaultReport&) override {}
  void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) noexcept override;

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace quillotron
