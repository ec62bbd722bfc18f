#pragma once

// One run's state, handed to every step of the run: how it goes (its
// options), on which device, whom it tells (the receiver of its records and
// the follower of its events), and what it has met so far. The front end
// makes it before the run starts; from then on only the run's worker changes
// it, but for the two flags that the front end reads while the worker runs.
// What the front end gives it (options, device, receiver, events) stays as
// given once the run has started.

#include <CL/cl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "process/stop_request.h"
#include "run/card_health.h"
#include "run/health_outcome.h"
#include "run/pass_setback.h"
#include "run/progress_message.h"
#include "run/run_events.h"
#include "run/run_options.h"

namespace quillotron {

class RunContext {
 public:
  // `receiver` receives every record of the run, `events` (none: nullptr)
  // every event, both on the worker's thread.
  RunContext(const RunOptions& options, cl_device_id device, ProgressReceiver* receiver, RunEvents* events);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  RunOptions options;
  cl_device_id device;
  ProgressReceiver* receiver;
  // Nullptr: nobody follows the run's events.
  RunEvents* events;

  // The start of the first pass after it ends the run (the options'
  // duration from the start of the first loop); none without a limit. A
  // wait of the run's own ends there too.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // Outline level of the next line the run posts.
  std::int32_t currentLevel = 1;
  // Set by the first report of the run; later reports post nothing, but for
  // the faults and the error that the reporters' rule lets through.
  bool failed = false;
  // Set once the run's numbered error is posted: a run posts at most one.
  bool errorReported = false;
  // The level of the last report posted, 0 before the first: a report that
  // comes while that level is still in force belongs to the same line.
  std::int32_t lastReportLevel = 0;
  // The record that will be the run's last message, until it is posted.
  std::unique_ptr<ProgressMessage> finalStatus;

  // Set by the worker before its final record when the device hung: nothing
  // that may wait on the device may be called in this process again.
  std::atomic<bool> hung{false};
  // Set just before the run's last record is posted.
  std::atomic<bool> done{false};

  // Whether the device reports error correction on (ECC); set by the memory
  // layer before the tests, for the messages of FinishWork.
  bool errorCorrection = false;
  // The last launch the driver refused, and the last that fell short, for
  // the step that decides what to do about them.
  RefusedChunk refusedChunk;
  ShortLaunch shortLaunch;
  // The destination of the re-read of a failing byte. A wait may give up on
  // that read, which must not then write to memory given back: the run lives
  // as long as its worker does.
  std::uint8_t rereadByte = 0;
  // The bus times of the pass that runs, for its PassEnd: set by the
  // transfer test, cleared before every pass.
  std::optional<BusTime> passBus;

  // The card's own word on its memory (card_health.h): how to read it, fully
  // or only what is cheap to ask; empty when no source knows the card, and
  // then the run reads nothing and tells nothing of it.
  std::function<CardHealth(bool full)> readHealth;
  // The readings so far, folded (health_verdict.h), from the first; decided
  // at the end of the run.
  std::optional<HealthOutcome> health;
  // When the first reading was taken, for the corrected errors per hour.
  std::chrono::steady_clock::time_point healthSince;
};

// What ended the run's work, as seen by the worker's outermost guard.
enum class EscapedException { None, OutOfMemory, Other };

// The worker's last step: completes the final record, sets `done` and posts
// the record. Allocates nothing, so it cannot fail under memory pressure.
void PostFinalStatus(RunContext& run, EscapedException escaped) noexcept;

}  // namespace quillotron
