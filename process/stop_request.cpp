#include "process/stop_request.h"

#include <type_traits>

namespace quillotron {

std::atomic<bool> stopRequested{false};

// Read by a signal's handler until the process ends: never destroyed first.
static_assert(std::is_trivially_destructible_v<decltype(stopRequested)>);

}  // namespace quillotron
