#pragma once

// A run of the tests on one device, as one object: from the kernel program
// file, through the program built from it and the memory claimed for it, to
// the end of its plan and its final record. A front end makes one with its
// options, device, receiver and events, and starts it (run_start.h); nothing
// else is set beforehand, and runs in one process do not share anything.

#include <CL/cl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/card_health_reader.h"
#include "run/health_outcome.h"
#include "run/progress_message.h"
#include "run/run_context.h"
#include "run/run_events.h"
#include "run/run_options.h"

namespace quillotron {

// Opens the reader of the run's card (OpenCardHealth, as the front end binds
// it to the card's PCI address), or gives none when no source knows it; a
// source that fails to start leaves its line in `note`.
using CardHealthOpener =
    std::function<std::unique_ptr<CardHealthReader>(const HealthSources& sources, std::string& note)>;

class TestRun {
 public:
  // `receiver` receives every record of the run, `events` (none: nullptr)
  // every event, both on the thread that runs it. `openHealth` (none: the
  // card's health is not read) is called on that thread too, first, since
  // a vendor library may take a while to start.
  TestRun(const RunOptions& options, cl_device_id device, ProgressReceiver* receiver, RunEvents* events = nullptr,
          CardHealthOpener openHealth = {});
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
  // What the card's readings came to; none when no source knows the card.
  // Read once Done() is true, after the last record.
  const std::optional<HealthOutcome>& Health() const { return context_.health; }
  // For the start of a run that cannot get its thread, and test doubles.
  RunContext& Context() { return context_; }

 private:
  // Asks `openHealth_` for the card's reader, posting its note.
  void OpenCardHealthReader();

  CardHealthOpener openHealth_;
  std::shared_ptr<CardHealthReader> healthReader_;
  RunContext context_;
};

}  // namespace quillotron
