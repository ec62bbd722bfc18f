#include "common/program_title.h"

namespace quillotron {

std::string ProgramTitle() { return std::string("Quillotron v") + ProgramVersion; }

}  // namespace quillotron
