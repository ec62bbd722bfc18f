#include "device/kernel_program_loader.h"

#include <utility>

#include "device/kernel_program_format.h"
#include "device/kernel_program_reader.h"
#include "device/program_build.h"
#include "run/progress_reporting.h"
#include "run/run_status.h"

namespace quillotron {

int LoadKernelProgramFile() {
  KernelProgram program = ReadKernelProgram(kKernelProgramFileName);
  switch (program.status) {
    case KernelProgramStatus::CannotOpen: return ReportError(85, "Cannot open file brcdiff.ogr");
    case KernelProgramStatus::Damaged: return ReportError(87, "Error in input file brcdiff.ogr");
    case KernelProgramStatus::Ok: break;
  }
  return BuildProgramAndRun(selectedDevice, std::move(program.body));
}

}  // namespace quillotron
