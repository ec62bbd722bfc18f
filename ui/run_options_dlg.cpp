#include "ui/run_options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "device/discovery.h"
#include "runner/test_plans.h"
#include "ui/dialog_template.h"
#include "ui/plan_estimate.h"

namespace quillotron {

namespace {

QLabel* Label(const QString& text, QWidget* buddy, const QRect& place, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  label->setGeometry(place);
  return label;
}

QLabel* Hint(const QString& text, const QRect& place, QWidget* parent) {
  auto* hint = new QLabel(text, parent);
  hint->setTextFormat(Qt::PlainText);
  hint->setGeometry(place);
  return hint;
}

QString PlanLabel(const TestPlan& plan) {
  QString label = QString::fromLatin1(plan.name.data(), static_cast<qsizetype>(plan.name.size()));
  label[0] = label[0].toUpper();
  return label;
}

}  // namespace

RunOptionsDlg::RunOptionsDlg(QWidget* parent, const RunSettings& settings, const DeviceInfo* device) : QDialog(parent) {
  const DialogUnits units = ApplyDialogTemplate(*this, 10, 250, 172);
  setWindowTitle(QStringLiteral("Run Options"));
  if (device != nullptr) {
    globalMemSize = device->globalMemSize;
    maxAllocSize = device->maxAllocSize;
  }

  memoryLimitEdit = new QLineEdit(settings.memoryLimit, this);
  memoryLimitEdit->setObjectName(QStringLiteral("memoryLimitEdit"));
  memoryLimitEdit->setGeometry(units.Rect(70, 7, 60, 12));
  Label(QStringLiteral("&Memory limit:"), memoryLimitEdit, units.Rect(7, 9, 62, 10), this);
  Hint(QStringLiteral("MiB, 4G or 90%; empty: all it has"), units.Rect(134, 9, 112, 10), this);

  planList = new QComboBox(this);
  planList->setObjectName(QStringLiteral("planList"));
  for (const TestPlan& plan : AllPlans()) planList->addItem(PlanLabel(plan), static_cast<int>(plan.choice));
  planList->setCurrentIndex(planList->findData(static_cast<int>(settings.plan)));
  planList->setGeometry(units.X(70), units.Y(23), units.X(80), planList->sizeHint().height());
  Label(QStringLiteral("&Plan:"), planList, units.Rect(7, 25, 62, 10), this);

  planDescription = Hint(QString(), units.Rect(7, 40, 236, 10), this);
  planDescription->setObjectName(QStringLiteral("planDescription"));
  planTime = Hint(QString(), units.Rect(7, 52, 236, 10), this);
  planTime->setObjectName(QStringLiteral("planTime"));

  loopsBox = new QSpinBox(this);
  loopsBox->setObjectName(QStringLiteral("loopsBox"));
  loopsBox->setRange(1, static_cast<int>(kMostLoops));
  loopsBox->setValue(static_cast<int>(settings.loops));
  loopsBox->setGeometry(units.Rect(70, 67, 60, 12));
  Label(QStringLiteral("L&oops:"), loopsBox, units.Rect(7, 69, 62, 10), this);

  durationEdit = new QLineEdit(settings.duration, this);
  durationEdit->setObjectName(QStringLiteral("durationEdit"));
  durationEdit->setGeometry(units.Rect(70, 83, 60, 12));
  Label(QStringLiteral("&Duration:"), durationEdit, units.Rect(7, 85, 62, 10), this);
  Hint(QStringLiteral("90s, 30m or 8h; empty: none"), units.Rect(134, 85, 112, 10), this);

  keepGoingCheck = new QCheckBox(QStringLiteral("&Keep going after a failing pass"), this);
  keepGoingCheck->setObjectName(QStringLiteral("keepGoingCheck"));
  keepGoingCheck->setChecked(settings.keepGoing);
  keepGoingCheck->setGeometry(units.Rect(7, 101, 236, 10));

  processorCheck = new QCheckBox(QStringLiteral("Offer p&rocessor devices beside the GPUs"), this);
  processorCheck->setObjectName(QStringLiteral("processorCheck"));
  processorCheck->setChecked(settings.processorDevices);
  processorCheck->setGeometry(units.Rect(7, 115, 236, 10));

  problemLine = new QLabel(this);
  problemLine->setObjectName(QStringLiteral("problemLine"));
  problemLine->setTextFormat(Qt::PlainText);
  problemLine->setWordWrap(true);
  problemLine->setStyleSheet(QStringLiteral("color: #b00000"));
  problemLine->setGeometry(units.Rect(7, 128, 236, 20));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(units.Rect(139, 152, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &RunOptionsDlg::accept);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setGeometry(units.Rect(193, 152, 50, 14));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  connect(planList, &QComboBox::currentIndexChanged, this, &RunOptionsDlg::ShowPlan);
  connect(memoryLimitEdit, &QLineEdit::textChanged, this, &RunOptionsDlg::ShowPlan);
  ShowPlan();
  memoryLimitEdit->setFocus();
}

RunSettings RunOptionsDlg::Settings() const {
  RunSettings settings;
  settings.memoryLimit = memoryLimitEdit->text().trimmed();
  settings.plan = static_cast<PlanChoice>(planList->currentData().toInt());
  settings.loops = static_cast<std::uint32_t>(loopsBox->value());
  settings.duration = durationEdit->text().trimmed();
  settings.keepGoing = keepGoingCheck->isChecked();
  settings.processorDevices = processorCheck->isChecked();
  return settings;
}

void RunOptionsDlg::accept() {
  const QString problem = RunSettingsProblem(Settings());
  problemLine->setText(problem);
  if (problem.isEmpty()) QDialog::accept();
}

// The time follows the memory limit as it is typed; a limit that is not one
// yet counts as none.
void RunOptionsDlg::ShowPlan() {
  const RunSettings settings = Settings();
  const TestPlan& plan = PlanOf(settings.plan);
  planDescription->setText(PlanDescription(plan));
  planTime->setText(globalMemSize == 0
                        ? QStringLiteral("The time depends on the device's memory: choose a device first.")
                        : QStringLiteral("Expected time: ") +
                              ExpectedTimeText(plan,
                                               ClaimedBytes(globalMemSize, MemoryLimitOf(settings, globalMemSize)),
                                               maxAllocSize));
}

}  // namespace quillotron
