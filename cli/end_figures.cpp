#include "cli/end_figures.h"

#include <cmath>

#include "events/diagnosis.h"

namespace quillotron {

void AddEndFigures(nlohmann::ordered_json& end, const DeviceSummary& fold, std::int64_t milliseconds) {
  end["loops"] = fold.loops;
  end["passes"] = fold.passes;
  end["distinctAddresses"] = fold.addresses.Count();
  if (fold.addresses.AtLeast()) end["addressesCut"] = true;
  if (const auto diagnosis = Diagnose(fold)) {
    end["diagnosis"] = DiagnosisName(diagnosis->kind);
    if (diagnosis->stored) end["reread"] = *diagnosis->stored ? "stored" : "readError";
  }
  end["wallSeconds"] = std::round(static_cast<double>(milliseconds)) / 1000;
}

}  // namespace quillotron
