/*
 * Turns the fold of a run's events into a verdict and shows it. VerdictOf goes from the outcome's
 * word to a state, from the state to a row of kLooks, and builds the summary lines from what the
 * fold tells. VerdictBox makes its labels once and Show refills them, so one box can serve one
 * verdict after another. VerdictOf must add no more than kVerdictLines lines, as the box has no
 * label for a further one.
 */
#include "ui/verdict_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "events/diagnosis.h"
#include "events/outcomes.h"
#include "ui/elided_label.h"
#include "ui/narrow_text.h"

namespace quillotron {

namespace {

// The summary's lines under the title: tested, passes and addresses,
// diagnosis, wall time, and why a run did not complete.
constexpr int kVerdictLines = 4;

QString Counted(std::uint64_t count, const char* one, const char* many) {
  return FromNarrow(FormatThousands(count)) + u' ' + QString::fromLatin1(count == 1 ? one : many);
}

struct StateLook {
  Verdict::State state;
  RunOutcome outcome;  // its row's word is the title
  QColor colour;
  QStyle::StandardPixmap icon;
};

// One row for each Verdict::State. VerdictOf starts from the first row, so a state added to the
// enum without a row here would take the look of OK.
const StateLook kLooks[] = {
    {Verdict::State::Ok, OutcomeOk, QColor(0x1b, 0x7f, 0x1b), QStyle::SP_DialogApplyButton},
    {Verdict::State::Failed, OutcomeFailed, QColor(0xc0, 0x00, 0x00), QStyle::SP_MessageBoxCritical},
    {Verdict::State::Stopped, OutcomeStopped, QColor(0x44, 0x55, 0x77), QStyle::SP_MediaStop},
    {Verdict::State::Incomplete, OutcomeError, QColor(0xb3, 0x5f, 0x00), QStyle::SP_MessageBoxWarning},
};

// An outcome other than the three named here counts as incomplete.
Verdict::State StateOf(const DeviceSummary& fold) {
  const std::string outcome = OutcomeOf(fold);
  if (outcome == "failed") return Verdict::State::Failed;
  if (outcome == "ok") return Verdict::State::Ok;
  if (outcome == "stopped") return Verdict::State::Stopped;
  return Verdict::State::Incomplete;
}

// The first cause that applies is told: a hang, then the error's code and message, then the
// health's reason, then the run's own message. The result can be empty, and VerdictOf then adds no
// line.
QString WhyIncomplete(const DeviceSummary& fold) {
  if (fold.hung) return QStringLiteral("The device hung");
  // The message goes in last, so a "%1" within it is not taken for a place to fill.
  if (fold.errorCode) return QStringLiteral("Error %1: %2").arg(*fold.errorCode).arg(FromNarrow(fold.errorMessage));
  if (fold.health && !fold.health->reason.empty()) return FromNarrow(fold.health->reason);
  return FromNarrow(fold.message);
}

}  // namespace

Verdict VerdictOf(const DeviceSummary& fold) {
  const Verdict::State state = StateOf(fold);
  const StateLook* look = &kLooks[0];
  for (const StateLook& each : kLooks) {
    if (each.state == state) look = &each;
  }
  Verdict verdict{state, QString::fromLatin1(RowOfOutcome(look->outcome).word), look->colour, look->icon, {}};

  // The shift gives whole MiB, rounded down: 3000000 bytes are told as 2 MiB.
  QString tested = fold.testedBytes
                       ? QStringLiteral("Tested %1 MiB").arg(FromNarrow(FormatThousands(*fold.testedBytes >> 20)))
                       : QStringLiteral("Tested nothing: the run claimed no memory");
  tested += QStringLiteral(" in ") + Counted(fold.passes, "pass", "passes");
  if (fold.faults > 0) {
    tested += QStringLiteral(", ") + Counted(fold.faults, "failing", "failing");
    if (fold.addresses.Count() > 0)
      tested += QStringLiteral(", ") + (fold.addresses.AtLeast() ? QStringLiteral("at least ") : QString()) +
                Counted(fold.addresses.Count(), "distinct address", "distinct addresses");
  }
  verdict.lines << tested;
  if (const auto diagnosis = Diagnose(fold))
    verdict.lines << QStringLiteral("Diagnosis: ") + QString::fromLatin1(DiagnosisWords(diagnosis->kind)) +
                         QStringLiteral(". ") + FromNarrow(diagnosis->finding);
  if (fold.milliseconds) verdict.lines << QStringLiteral("Wall time ") + FromNarrow(FormatDuration(*fold.milliseconds));
  if (state == Verdict::State::Incomplete) {
    if (const QString why = WhyIncomplete(fold); !why.isEmpty()) verdict.lines << why;
  }
  return verdict;
}

VerdictBox::VerdictBox(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  iconLabel = new QLabel(this);
  iconLabel->setObjectName(QStringLiteral("verdictIcon"));
  iconLabel->setAlignment(Qt::AlignTop);
  row->addWidget(iconLabel);
  auto* lines = new QVBoxLayout();
  lines->setSpacing(0);
  titleLabel = new QLabel(this);
  titleLabel->setObjectName(QStringLiteral("verdictTitle"));
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  lines->addWidget(titleLabel);
  for (int i = 0; i < kVerdictLines; ++i) {
    auto* line = new ElidedLabel(this);
    line->setObjectName(QStringLiteral("verdictLine%1").arg(i + 1));
    lineLabels << line;
    lines->addWidget(line);
  }
  lines->addStretch();
  row->addLayout(lines, 1);
}

void VerdictBox::Show(const Verdict& verdict) {
  state = verdict.state;
  // Twice the title's height, so that the icon grows with the font.
  const int side = titleLabel->sizeHint().height() * 2;
  iconLabel->setPixmap(style()->standardIcon(verdict.icon).pixmap(side, side));
  titleLabel->setText(verdict.title);
  titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(verdict.colour.name()));
  // value(i) is empty past the verdict's last line, which clears what an earlier verdict left
  // there.
  for (qsizetype i = 0; i < lineLabels.size(); ++i) lineLabels[i]->SetFullText(verdict.lines.value(i));
}

}  // namespace quillotron
