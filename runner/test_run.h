#pragma once

// A run of the tests on one device, as one object: from the kernel program
// file, through the program built from it and the memory claimed for it, to
// the end of its plan and its final record. A front end makes one with its
// options, device, receiver and events, and starts it (run_start.h); nothing
// else is set beforehand, and runs in one process do not share anything.

#include <CL/cl.h>

#include "run/progress_message.h"
#include "run/run_context.h"
#include "run/run_events.h"
#include "run/run_options.h"

namespace quillotron {

class TestRun {
 public:
  // `receiver` receives every record of the run, `events` (none: nullptr)
  // every event, both on the thread that runs it.
  TestRun(const RunOptions& options, cl_device_id device, ProgressReceiver* receiver, RunEvents* events = nullptr);
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  // The whole run on the calling thread; returns its result. Its last
  // record carries a non-zero outcome; Done() turns true just before it is
  // posted. Runs once.
  int Run();

  // Read by the front end while the run goes on, on any thread.
  bool Done() const { return context_.done.load(); }
  // The device hung: nothing of OpenCL may be released in this process.
  bool Hung() const { return context_.hung.load(); }

  const RunOptions& Options() const { return context_.options; }
  // For the start of a run that cannot get its thread, and test doubles.
  RunContext& Context() { return context_; }

 private:
  RunContext context_;
};

}  // namespace quillotron
