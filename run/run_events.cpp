#include "run/run_events.h"

namespace quillotron {

RunEvents* runEvents = nullptr;

}  // namespace quillotron
