#include "run/run_options.h"

namespace quillotron {

namespace {

// Written before the worker starts and only read by it, like the device
// choice.
RunOptions options;

}  // namespace

void SetRunOptions(const RunOptions& newOptions) { options = newOptions; }

const RunOptions& CurrentRunOptions() { return options; }

}  // namespace quillotron
