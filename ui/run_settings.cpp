/*
 * Keeps the options of a run between sessions, tells what is wrong with them, and turns them into
 * what the runner takes. The memory limit and the duration are held as the text typed and read
 * anew at each use, by the same readers on loading, checking and converting. Loading drops stored
 * values that cannot be used, while saving checks nothing.
 */
#include "ui/run_settings.h"

#include <QSettings>

#include <chrono>
#include <optional>

#include "cli/option_values.h"
#include "process/program_folder.h"
#include "runner/test_plans.h"

namespace quillotron {

namespace {

// These names are the keys in the store: with one renamed, the value saved under the old name is
// no longer found.
const QString kGroup = QStringLiteral("Run");
const QString kMemoryLimit = QStringLiteral("MemoryLimit");
const QString kPlan = QStringLiteral("Plan");
const QString kLoops = QStringLiteral("Loops");
const QString kDuration = QStringLiteral("Duration");
const QString kKeepGoing = QStringLiteral("KeepGoing");
const QString kProcessorDevices = QStringLiteral("ProcessorDevices");

// Loading and saving must open the same store, so its two names stand here alone. A QSettings
// cannot be copied; returning it works because the caller's object is built in place.
QSettings Store() {
  return QSettings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Quillotron"));
}

// Gives none both for an empty text and for one that cannot be read, so a caller that must tell
// the two apart checks for emptiness first. DurationOf does the same.
std::optional<MemoryLimit> LimitOf(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return ReadMemoryLimit(text.toStdString()).limit;
}

std::optional<std::chrono::seconds> DurationOf(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return ReadDuration(text.toStdString());
}

QString PlanName(PlanChoice choice) {
  const std::string_view name = PlanOf(choice).name;
  // The size is passed along because a string_view need not end in a null character.
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// Starts from the defaults of RunSettings and replaces one only with a stored value that passes
// its check, so a missing or damaged entry costs that setting alone.
RunSettings LoadRunSettings() {
  QSettings settings = Store();
  settings.beginGroup(kGroup);
  RunSettings loaded;
  if (const QString limit = settings.value(kMemoryLimit).toString(); LimitOf(limit)) loaded.memoryLimit = limit;
  if (const auto plan = PlanNamed(settings.value(kPlan).toString().toStdString())) loaded.plan = *plan;
  bool number = false;
  const qulonglong loops = settings.value(kLoops).toULongLong(&number);
  // The range is checked on the wide number, before the cast could cut it down to a valid-looking
  // one. A stored 0 is refused.
  if (number && loops >= 1 && loops <= kMostLoops) loaded.loops = static_cast<std::uint32_t>(loops);
  if (const QString duration = settings.value(kDuration).toString(); DurationOf(duration)) loaded.duration = duration;
  loaded.keepGoing = settings.value(kKeepGoing, false).toBool();
  loaded.processorDevices = settings.value(kProcessorDevices, false).toBool();
  return loaded;
}

void SaveRunSettings(const RunSettings& saved) {
  QSettings settings = Store();
  settings.beginGroup(kGroup);
  settings.setValue(kMemoryLimit, saved.memoryLimit);
  // The plan is stored by name, which PlanNamed finds again on loading, so the order of the enum's
  // values may change.
  settings.setValue(kPlan, PlanName(saved.plan));
  settings.setValue(kLoops, saved.loops);
  settings.setValue(kDuration, saved.duration);
  settings.setValue(kKeepGoing, saved.keepGoing);
  settings.setValue(kProcessorDevices, saved.processorDevices);
}

// An empty result means the settings can be used. Only the first problem is told, the memory limit
// before the duration, and an empty text for either means none is set.
QString RunSettingsProblem(const RunSettings& settings) {
  if (!settings.memoryLimit.isEmpty()) {
    // Both texts go into the message in a single arg call, so a "%2" typed into the limit is not
    // itself replaced.
    const MemoryLimitReading reading = ReadMemoryLimit(settings.memoryLimit.toStdString());
    if (!reading.limit)
      return QStringLiteral("Memory limit \"%1\" %2")
          .arg(settings.memoryLimit, QString::fromStdString(reading.problem));
  }
  if (!settings.duration.isEmpty() && !DurationOf(settings.duration))
    return QStringLiteral(
               "Duration \"%1\" is not a time such as 90s, 30m, 8h or 2h30m, more than none and at most a hundred "
               "years")
        .arg(settings.duration);
  return QString();
}

std::uint64_t MemoryLimitOf(const RunSettings& settings, std::uint64_t globalMemSize) {
  const std::optional<MemoryLimit> limit = LimitOf(settings.memoryLimit);
  // 0 stands for no limit.
  return limit ? MemoryLimitBytes(*limit, globalMemSize) : 0;
}

// An unreadable limit or duration counts here as none, without a word, so the settings should have
// passed RunSettingsProblem first.
RunOptions OptionsOf(const RunSettings& settings, bool repeatUntilStopped, std::uint64_t globalMemSize) {
  RunOptions options;
  options.plan = settings.plan;
  // With 30m, 1 loop becomes 0, until stopped, but 5 loops stay 5 and the run has both bounds.
  // `repeatUntilStopped` gives 0 whatever the settings say, and a duration still applies.
  const auto duration = DurationOf(settings.duration);
  // As on the command line, a duration with the one loop that is the
  // default loops for as long as the duration lasts.
  options.loops = repeatUntilStopped || (duration && settings.loops == 1) ? 0 : settings.loops;
  if (duration) options.duration = std::chrono::duration_cast<std::chrono::milliseconds>(*duration);
  options.keepGoing = settings.keepGoing;
  options.memoryLimit = MemoryLimitOf(settings, globalMemSize);
  options.programFolder = ProgramFolder();
  return options;
}

}  // namespace quillotron
