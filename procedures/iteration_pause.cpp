#include "procedures/iteration_pause.h"

#include <thread>

namespace quillotron {

void PauseBeforeIteration(const RunContext& run) { std::this_thread::sleep_for(run.options.iterationPause); }

}  // namespace quillotron
