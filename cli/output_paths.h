#pragma once

// The files a run writes its record to, --json and --prometheus: checked
// before anything runs, so that a path that would make the run fail late (a
// folder), block (a named pipe), fill memory (a device that reads without
// end) or write one record over the other is a usage error at once; and at
// the end, a record that lost a write makes the run's end not a clean one.

#include <optional>
#include <string>

namespace quillotron {

// What is wrong with the run's output paths, as a line of its own for
// standard error after "quillotron-cli: ", or empty when nothing is. Each
// must be a regular file or absent, in a folder where a file can be made,
// and the two must be different files. --json may also be "-" (standard
// output) or an open descriptor, /dev/fd/N, /dev/stdout or /dev/stderr: a
// pipe that the caller reads, as a run on many devices gives its children.
std::string OutputPathsProblem(const std::optional<std::string>& jsonPath,
                               const std::optional<std::string>& prometheusPath);

// The run's exit status once its record is written: `exitStatus`, or, when
// a write of the record failed (`lost`), WithRecordLost's status (events/outcomes.h),
// told on standard error when it is not `exitStatus`.
int RecordedExit(int exitStatus, bool lost);

}  // namespace quillotron
