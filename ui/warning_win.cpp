/*
 * Builds the text and the modal question that stand between the user and a test run. StartDetails
 * turns the settings into run options, works out the memory and time from them, and returns four
 * lines of text. WarningWin shows whatever text it is handed and reports the choice through the
 * QDialog result, so starting the run is left to the caller.
 */
#include "ui/warning_win.h"

#include <QLabel>
#include <QPushButton>

#include "common/number_format.h"
#include "device/discovery.h"
#include "runner/test_plans.h"
#include "ui/dialog_template.h"
#include "ui/narrow_text.h"
#include "ui/plan_estimate.h"

namespace quillotron {

namespace {

// Zero loops means no loop limit, yet a duration still applies: 3 loops with duration "10m" give
// "3 times for at most 10m".
QString HowLong(const RunOptions& options, const RunSettings& settings) {
  const QString duration =
      settings.duration.isEmpty() ? QString() : QStringLiteral(" for at most %1").arg(settings.duration);
  if (options.loops == 0) return QStringLiteral("repeated until stopped") + duration;
  if (options.loops == 1) return QStringLiteral("once") + duration;
  return QStringLiteral("%1 times").arg(options.loops) + duration;
}

}  // namespace

QString StartDetails(const QString& deviceEntry, const DeviceInfo& device, const RunSettings& settings,
                     bool repeatUntilStopped) {
  const RunOptions options = OptionsOf(settings, repeatUntilStopped, device.globalMemSize);
  // The same figure feeds the memory line and the time estimate, so the two agree.
  const std::uint64_t claimed = ClaimedBytes(device.globalMemSize, options.memoryLimit);
  const QString memory =
      options.memoryLimit == 0
          ? QStringLiteral("up to %1, all it has").arg(FromNarrow(FormatBytes(claimed)))
          : QStringLiteral("up to %1 (memory limit %2)").arg(FromNarrow(FormatBytes(claimed)), settings.memoryLimit);
  const TestPlan& plan = PlanOf(settings.plan);
  // One arg() call with all five values substitutes in a single pass, so a "%2" inside a device
  // name stays literal; chained calls would replace it.
  return QStringLiteral("Device: %1\nMemory to claim: %2\nPlan: %3, %4\nExpected time of a loop: %5")
      .arg(deviceEntry, memory, QString::fromLatin1(plan.name.data(), static_cast<qsizetype>(plan.name.size())),
           HowLong(options, settings), ExpectedTimeText(plan, claimed, device.maxAllocSize));
}

WarningWin::WarningWin(QWidget* parent, const QString& details) : QDialog(parent) {
  const DialogUnits units = ApplyDialogTemplate(*this, 12, 189, 133);
  setWindowTitle(QStringLiteral("Information"));

  auto* message = new QLabel(
      QStringLiteral("While the tests are being run, your computer may become less responsive. As a precaution, "
                     "please save all your important work before proceeding."),
      this);
  message->setObjectName(QStringLiteral("message"));
  message->setGeometry(units.Rect(16, 15, 162, 26));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* detailLines = new QLabel(details, this);
  detailLines->setObjectName(QStringLiteral("details"));
  // Device names reach this label, and the default format would render anything resembling HTML as
  // markup.
  detailLines->setTextFormat(Qt::PlainText);
  detailLines->setGeometry(units.Rect(16, 47, 162, 50));
  detailLines->setWordWrap(true);
  detailLines->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* proceed = new QPushButton(QStringLiteral("Proceed"), this);
  proceed->setObjectName(QStringLiteral("proceedButton"));
  proceed->setGeometry(units.Rect(38, 105, 50, 14));
  proceed->setDefault(true);
  connect(proceed, &QPushButton::clicked, this, &QDialog::accept);

  auto* abort = new QPushButton(QStringLiteral("Abort"), this);
  abort->setObjectName(QStringLiteral("abortButton"));
  abort->setGeometry(units.Rect(100, 105, 50, 14));
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);

  // Buttons in a QDialog are auto-default, so Enter presses whichever has focus, ahead of the
  // default one.
  proceed->setFocus();
}

}  // namespace quillotron
