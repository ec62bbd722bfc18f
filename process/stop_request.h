#pragma once

// The one flag a stop sets: a signal's handler (stop_signals.h), the
// desktop's Stop button or a test, and each memory test reads it at its
// entry. It lives below the run so that the handler can reach it.

#include <atomic>

namespace quillotron {

extern std::atomic<bool> stopRequested;

}  // namespace quillotron
