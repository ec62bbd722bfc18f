#pragma once

// The worker's ways of telling the user what happens. Each posts one record
// to the run's receiver at the current outline level.
//
// The three reporters (failure, stop, error) share one rule: the first report
// of a run wins. It is posted one level deeper than the line it belongs to,
// leaves that deeper level in force, and decides the run's final outcome;
// every later report of the same run posts nothing. Two kinds of run go on
// after their first report, and tell more: one that keeps going past faults
// tells each later fault and the error or stop that ends it; one whose error
// let it go on (error 5298) tells a later fault as any fault, which then
// decides the run as failed. Neither tells a second error.
//
// A fault and an error leave in one order: a report that is posted is told
// to the run's events just before its line. An event is never behind the line
// that announces it, so whoever reads the log and then the events finds
// there every fault and error the log shows.
//
// All of them run on the worker thread, before PostFinalStatus, and change
// the run's final record.

#include <cstdint>
#include <string>

#include "run/run_context.h"
#include "run/run_events.h"

namespace quillotron {

// A line for the screen and the log.
void PostStatusLine(RunContext& run, std::string text);

// A line for the log only.
void PostLogLine(RunContext& run, std::string text);

// A memory test found `fault`; `text` is its report line. Returns whether
// it was posted, so that the lines that go with it follow only then.
bool ReportFailure(RunContext& run, std::string text, const FaultReport& fault);

// The user stopped the run. Returns `code`, so a test can return it directly.
int ReportStopped(RunContext& run, int code);

// The card's own word fails the run (health_verdict.h): posts `text` one
// level deeper than the current line, whatever was reported before, and
// decides the run as failed, whatever decided it before: a card that says
// its memory is bad has failed, even in a run that an error or a stop cut
// short. Told once, at the end of the run, after every other report.
void ReportCardHealthFailure(RunContext& run, std::string text);

// "Error <code>: <message>", as an error's log line reads.
std::string ErrorText(int code, const std::string& message);

// A step failed: posts ErrorText, its record carrying `detail`, and returns
// `code`.
int ReportError(RunContext& run, int code, std::string message, ErrorDetail detail = {});

// The detail of an error caused by an OpenCL call that returned `status`. A
// call that returned CL_SUCCESS and failed only the program's own check of
// its answer (a wrong size, a null handle) has none to tell.
ErrorDetail OpenClResult(std::int32_t status);

}  // namespace quillotron
