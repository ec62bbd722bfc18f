#pragma once

// Which plan of memory tests a run follows; the plans themselves are the
// runner's (runner/test_plans.h).

namespace quillotron {

enum class PlanChoice { Quick, Standard, Extended, Transfer };

}  // namespace quillotron
