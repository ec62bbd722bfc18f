#include "procedures/iteration_pause.h"

#include <thread>
#include <type_traits>

namespace quillotron {

namespace {

std::chrono::milliseconds gPause = kIterationPause;
static_assert(std::is_trivially_destructible_v<decltype(gPause)>);

}  // namespace

void PauseBeforeIteration() { std::this_thread::sleep_for(gPause); }

void SetIterationPause(std::chrono::milliseconds pause) { gPause = pause; }

}  // namespace quillotron
