#pragma once

// Every memory test's definition, and each kernel's place in them.

#include <span>

#include "common/test_resources.h"
#include "procedures/test_definition.h"

namespace quillotron {

std::span<const TestDefinition* const> AllTestDefinitions();

// The definition's row of `kernel`: every kernel of the program belongs to
// exactly one test.
const TestKernel& KernelDefinition(KernelIndex kernel);

}  // namespace quillotron
