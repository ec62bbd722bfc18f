/*
 * Works out the figures of a run under way and words them for the panel, in two steps. FiguresOf
 * gathers plain numbers from the event fold, the plan's progress and the clock, and settles which
 * time left holds; PanelTextsOf turns those numbers into lines without looking at the run again.
 * What is not known stays an empty optional in the figures, and the wording then leaves that part
 * out.
 */
#include "ui/run_panel_text.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <string>

#include "common/number_format.h"
#include "runner/pass_traffic.h"
#include "ui/narrow_text.h"

namespace quillotron {

namespace {

// The copy passes' traffic depends a little on the device's thread limit,
// which the window is not told: counted as the plan shapes them without
// one, the estimate stays close.
constexpr std::uint32_t kNoThreadLimit = std::numeric_limits<std::uint32_t>::max();

QString Duration(std::uint64_t milliseconds) { return FromNarrow(FormatDuration(milliseconds)); }

// Only a count of exactly 1 takes the singular; 0 would take the plural.
QString Counted(std::uint64_t count, const char* one, const char* many) {
  return FromNarrow(FormatThousands(count)) + u' ' + QString::fromLatin1(count == 1 ? one : many);
}

QString Rate(double gigabytesPerSecond) {
  return FromNarrow(FormatFixed(gigabytesPerSecond, 1)) + QStringLiteral(" GB/s");
}

// The bytes of the plan's passes after the first `passesDone`, and of
// `loopsAfter` whole loops more.
std::uint64_t BytesLeft(const TestPlan& plan, const std::vector<std::uint64_t>& chunks, int passesDone,
                        std::uint64_t loopsAfter) {
  std::uint64_t bytes = 0;
  // Numbers the passes over the whole plan, while `pass` starts again at 1 in each test, as
  // PassBytes wants it. With 2 passes done, the third and later ones are added; with none done,
  // the whole plan is.
  int number = 0;
  for (const PlanTest& test : plan.tests) {
    for (int pass = 1; pass <= test.passes; ++pass) {
      if (++number > passesDone) bytes += PassBytes(test, pass, chunks, kNoThreadLimit);
    }
  }
  return bytes + loopsAfter * PlanBytes(plan, chunks, kNoThreadLimit);
}

}  // namespace

RunFigures FiguresOf(const DeviceSummary& fold, const PlanProgress& progress, std::uint64_t elapsedMs,
                     std::chrono::milliseconds duration) {
  RunFigures figures;
  figures.elapsedMs = elapsedMs;
  figures.pass = progress.Pass();
  figures.passesDone = progress.PassesDone();
  figures.planPasses = progress.PlanPasses();
  figures.loop = progress.Loop();
  figures.loops = progress.Loops();
  figures.lastGigabytesPerSecond = progress.LastPassGigabytesPerSecond();
  figures.meanGigabytesPerSecond = GigabytesPerSecond(fold);
  figures.failingPasses = fold.faults;
  figures.addresses = fold.addresses.Count();
  figures.addressesAtLeast = fold.addresses.AtLeast();
  // Without a health reading both temperatures stay empty, and so does their line.
  if (fold.health) {
    figures.temperatureC = fold.health->temperatureC;
    figures.memoryTemperatureC = fold.health->memoryTemperatureC;
  }
  if (duration.count() > 0) {
    const auto limit = static_cast<std::uint64_t>(duration.count());
    // Once the duration is over, the smaller value is the limit itself and the difference 0; a
    // plain subtraction would wrap round.
    figures.durationLeftMs = limit - std::min(limit, elapsedMs);
  }
  // An estimate needs a last loop, a loop begun and some bytes moved; the last condition also
  // keeps the rate below from dividing by zero.
  if (figures.loops != 0 && figures.loop != 0 && fold.passBytes > 0) {
    // In loop 2 of 3 one whole loop follows the current one. The minimum keeps a loop number above
    // the count from wrapping round.
    const std::uint64_t loopsAfter = figures.loops - std::min(figures.loops, figures.loop);
    // A pass under way counts with all its bytes until it ends, and the elapsed time plays no
    // part, so this estimate moves on with the passes and not with the clock.
    const double bytesLeft =
        static_cast<double>(BytesLeft(progress.Plan(), fold.chunks, figures.passesDone, loopsAfter));
    // The rate is taken over the passes of all loops so far and their own time alone. It is
    // reckoned in doubles, as a whole number of milliseconds per byte would mostly be 0.
    const double msPerByte = static_cast<double>(fold.passMilliseconds) / static_cast<double>(fold.passBytes);
    figures.leftMs = static_cast<std::uint64_t>(bytesLeft * msPerByte);
  }
  // A duration that ends sooner than the loops ends the run.
  if (figures.durationLeftMs && (!figures.leftMs || *figures.durationLeftMs < *figures.leftMs))
    figures.leftMs = figures.durationLeftMs;
  return figures;
}

PanelTexts PanelTextsOf(const RunFigures& figures) {
  PanelTexts texts;
  texts.time = QStringLiteral("Elapsed ") + Duration(figures.elapsedMs);
  // Equal values mean that the duration decides the end: FiguresOf copies it over a longer or
  // absent estimate. It is a known end, so it is told without "about".
  if (figures.durationLeftMs && figures.leftMs == figures.durationLeftMs)
    texts.time += QStringLiteral(", ") + Duration(*figures.leftMs) + QStringLiteral(" of the duration left");
  else if (figures.leftMs)
    texts.time += QStringLiteral(", about ") + Duration(*figures.leftMs) + QStringLiteral(" left");
  else if (figures.loops != 0)
    texts.time += QStringLiteral(", time left after the first pass");

  // Begins in lower case because it may follow the loop's part. The percentage multiplies before
  // it divides, since 2 / 51 in whole numbers would be 0 and not the 3 % told.
  QString pass = figures.pass == 0
                     ? QStringLiteral("no pass begun yet, %1 in the plan").arg(figures.planPasses)
                     : QStringLiteral("pass %1 of %2, %3 % done")
                           .arg(figures.pass)
                           .arg(figures.planPasses)
                           .arg(figures.planPasses > 0 ? figures.passesDone * 100 / figures.planPasses : 0);
  // A run of one loop leaves the loop out, as does one whose first loop has not started; the
  // passes then open the line and need the capital.
  if (figures.loop > 0 && figures.loops != 1) {
    texts.passes = figures.loops == 0 ? QStringLiteral("Loop %1 (until stopped), ").arg(figures.loop)
                                      : QStringLiteral("Loop %1 of %2, ").arg(figures.loop).arg(figures.loops);
  } else {
    pass[0] = pass[0].toUpper();
  }
  texts.passes += pass;

  if (figures.lastGigabytesPerSecond) {
    texts.bandwidth = QStringLiteral("Last pass ") + Rate(*figures.lastGigabytesPerSecond);
    if (figures.meanGigabytesPerSecond)
      texts.bandwidth += QStringLiteral(", mean ") + Rate(*figures.meanGigabytesPerSecond);
  }

  if (figures.failingPasses == 0) {
    texts.errors = QStringLiteral("No errors");
  } else {
    texts.errorsFound = true;
    texts.errors = QStringLiteral("Errors: ") + Counted(figures.failingPasses, "failing pass", "failing passes");
    // A failing pass may come without counted addresses, and then they are not mentioned.
    if (figures.addresses > 0)
      texts.errors += QStringLiteral(", ") + (figures.addressesAtLeast ? QStringLiteral("at least ") : QString()) +
                      Counted(figures.addresses, "distinct address", "distinct addresses");
  }

  // Either reading may be absent, so the parts are joined only afterwards, with a comma just
  // between two.
  QStringList sensors;
  if (figures.temperatureC) sensors << QStringLiteral("%1 C").arg(*figures.temperatureC, 0, 'f', 0);
  if (figures.memoryTemperatureC) sensors << QStringLiteral("memory %1 C").arg(*figures.memoryTemperatureC, 0, 'f', 0);
  if (!sensors.isEmpty()) texts.temperature = QStringLiteral("Card temperature: ") + sensors.join(QStringLiteral(", "));
  return texts;
}

}  // namespace quillotron
