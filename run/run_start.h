#pragma once

#include "run/progress_message.h"

namespace quillotron {

void StartTestRun(ProgressReceiver* view);

}  // namespace quillotron
