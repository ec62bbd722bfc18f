#include "run/health_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillotron {
namespace {

CardHealth NvmlCard() {
  CardHealth health;
  health.source = HealthSource::Nvml;
  health.errorCorrection = true;
  health.correctedErrors = 0;
  health.uncorrectedErrors = 0;
  health.remappedRows = RemappedRows{0, 0, false, false};
  return health;
}

struct LineCase {
  CardHealth health;
  std::string line;
};

TEST(HealthLines, TheStartNamesTheSourceAndTheStateLeavingOutWhatIsUnknown) {
  CardHealth pending = NvmlCard();
  pending.remappedRows->pending = true;
  pending.remappedRows->failed = true;
  pending.correctedErrors = 1;
  CardHealth eccOff;
  eccOff.errorCorrection = false;
  CardHealth oldCard = NvmlCard();
  oldCard.remappedRows.reset();
  oldCard.retiredPagesPending = true;
  oldCard.uncorrectedErrors.reset();
  oldCard.correctedErrors = 2;
  CardHealth amdgpu;
  amdgpu.source = HealthSource::Amdgpu;
  amdgpu.correctedErrors = 0;
  amdgpu.uncorrectedErrors = 1;
  amdgpu.badPages = 1;
  CardHealth nothing;
  nothing.temperatureC = 50;
  const std::vector<LineCase> cases = {
      {NvmlCard(),
       "Card health from NVML: ECC on; 0 corrected and 0 uncorrectable errors; no rows waiting to be remapped."},
      {pending,
       "Card health from NVML: ECC on; 1 corrected and 0 uncorrectable errors; row remapping failed; rows waiting "
       "to be remapped."},
      {eccOff, "Card health from NVML: ECC off."},
      {oldCard, "Card health from NVML: ECC on; 2 corrected errors; pages waiting to be retired."},
      {amdgpu, "Card health from amdgpu: 0 corrected and 1 uncorrectable error; 1 bad page."},
      {nothing, "Card health from NVML: no readings."},
  };
  for (const LineCase& c : cases) EXPECT_EQ(HealthStartLine(c.health), c.line);
}

TEST(HealthLines, TheEndSaysWhatChangedAndTheHighestTemperatures) {
  HealthOutcome outcome;
  outcome.correctedErrors = 12;
  outcome.uncorrectedErrors = 0;
  outcome.correctedPerHour = 24;
  outcome.highestTemperatureC = 71;
  outcome.highestMemoryTemperatureC = 84.25;
  EXPECT_EQ(HealthEndLine(outcome),
            "Card health at the end: 12 corrected and 0 uncorrectable errors during the run (24.0 corrected per "
            "hour); highest temperature 71 C; highest memory temperature 84.2 C.");

  HealthOutcome amdgpu;
  amdgpu.source = HealthSource::Amdgpu;
  amdgpu.uncorrectedErrors = 1;
  amdgpu.badPagesAdded = 2;
  EXPECT_EQ(HealthEndLine(amdgpu), "Card health at the end: 1 uncorrectable error during the run; 2 bad pages added.");
  EXPECT_EQ(HealthEndLine(HealthOutcome{}), "Card health at the end: no readings.");
}

}  // namespace
}  // namespace quillotron
