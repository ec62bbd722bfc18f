#pragma once

// The one policy for the signals that end a run, shared by the run on one
// device, the parent of a run on many and its children. SIGINT, SIGTERM and
// SIGHUP (unless it was ignored, as under nohup) ask for a stop: every
// device ends as stopped at the start of its next pass, with its own end.
// Batch systems send SIGTERM to every process of a job at once, and again
// on a later stop: a repeated SIGTERM or SIGHUP is the same stop. Only a
// second SIGINT, a person pressing Ctrl+C again, forces the end at once.
//
// The handlers only set atomic flags and write a byte to a self-pipe; the
// thread that polls does the work.

#include <signal.h>

#include <chrono>

namespace quillotron {

// How long a stopped run may take to reach its next pass before it is
// forced to end: less than the 30 s that Slurm and systemd wait by default
// between their SIGTERM and their SIGKILL, so that every end is written.
inline constexpr std::chrono::seconds kStopGrace{20};

enum class StopRequest { None, Stop, Force };

// Installs the handlers, then unblocks the signals: a parent keeps them
// blocked in a child across exec, so that one sent during the child's
// start-up waits for its handlers instead of killing it. Also sets
// `stopRequested`, which the worker reads, on every stop.
void InstallStopSignals();

// Takes the stop signals back after loading OpenCL drivers. Drivers built
// on LLVM (PoCL, Mesa's) let LLVM install its own handlers for them as they
// load, with SA_RESETHAND: the first signal resets the action to the
// default before LLVM's handler puts the old one back, so a second signal
// in between (a batch system's repeated SIGTERM) would kill the program,
// and LLVM's handler ends the program by the signal's default action anyway.
void ReclaimStopSignals();

// What the signals have asked so far.
StopRequest StopAsked();

// The signal that first asked for a stop, 0 before any.
int FirstStopSignal();

// Readable once a stop signal arrived: for poll, to wake at once. Reading
// it empty is up to the poller (ClearStopWakeUps).
int StopWakeUpFd();
void ClearStopWakeUps();

// The signals of the policy: a parent blocks them in its child before exec.
// Async-signal-safe.
sigset_t StopSignalSet();

}  // namespace quillotron
