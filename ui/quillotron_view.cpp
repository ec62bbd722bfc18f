#include "ui/quillotron_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "device/discovery.h"
#include "events/end_summary.h"
#include "events/outcomes.h"
#include "report/report_html.h"
#include "report/report_reading.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "runner/execution_log.h"
#include "runner/run_start.h"
#include "ui/dialog_units.h"
#include "ui/link_label.h"
#include "ui/narrow_text.h"
#include "ui/progress_event.h"
#include "ui/run_panel.h"
#include "ui/save_whole.h"
#include "ui/verdict_box.h"
#include "ui/warning_win.h"
#include "ui/web_addresses.h"

namespace quillotron {

namespace {

// The execution log holds many runs of a few hundred lines each; room for a
// million characters keeps appending from reallocating during a run.
constexpr qsizetype kExecutionLogReserve = 1048576;

// A few times a second: the figures move no faster than a person reads.
constexpr int kPanelIntervalMs = 400;

const QString kRunCaption = QStringLiteral("&Run Test");
const QString kHungNote = QStringLiteral("The device hung: quit and start Quillotron again to run another test.\n");
const QString kStopCaption = QStringLiteral("&Stop");

QString NumberedEntry(int index, const std::string& text) {
  return QStringLiteral("(%1) %2").arg(index + 1).arg(FromNarrow(text));
}

}  // namespace

CQuillotronView::CQuillotronView(QWidget* parent) : QWidget(parent) {
  setFont(TemplateFont(11));
  const DialogUnits units(font());
  setFixedSize(units.Size(270, 208));
  executionLog.reserve(kExecutionLogReserve);

  runStopButton = new QPushButton(kRunCaption, this);
  runStopButton->setObjectName(QStringLiteral("runStopButton"));
  runStopButton->setGeometry(units.Rect(15, 51, 50, 14));
  connect(runStopButton, &QPushButton::clicked, this, &CQuillotronView::OnRunStopClicked);

  repeatCheck = new QCheckBox(QStringLiteral("Repeat &until stopped"), this);
  repeatCheck->setObjectName(QStringLiteral("repeatCheck"));
  repeatCheck->setGeometry(units.Rect(75, 53, 110, 10));

  planLine = new QLabel(this);
  planLine->setObjectName(QStringLiteral("planLine"));
  planLine->setTextFormat(Qt::PlainText);
  planLine->setGeometry(units.Rect(190, 53, 65, 10));
  ShowPlanChoice();

  // A drop-down list is as tall as its font needs; the template's height
  // counts the dropped list, which Qt sizes on its own.
  deviceList = new QComboBox(this);
  deviceList->setObjectName(QStringLiteral("deviceList"));
  deviceList->setGeometry(units.X(15), units.Y(24), units.X(177), deviceList->sizeHint().height());

  platformList = new QComboBox(this);
  platformList->setObjectName(QStringLiteral("platformList"));
  platformList->setGeometry(units.X(15), units.Y(7), units.X(177), platformList->sizeHint().height());
  connect(platformList, &QComboBox::currentIndexChanged, this, &CQuillotronView::OnPlatformSelectionChanged);

  const QString site = QString::fromUtf8(SiteUrl);
  linkLine = new LinkLabel(QStringLiteral("Learn computer programming at "), site, site, this);
  linkLine->setObjectName(QStringLiteral("linkLine"));
  linkLine->setGeometry(units.Rect(15, 197, 240, 10));

  logBox = new QPlainTextEdit(this);
  logBox->setObjectName(QStringLiteral("logBox"));
  logBox->setGeometry(units.Rect(15, 84, 240, 54));
  logBox->setReadOnly(true);
  logBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  logBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  logBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  logBox->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

  // The status lines give the numbers; the bar shows only the share done.
  planBar = new QProgressBar(this);
  planBar->setObjectName(QStringLiteral("planBar"));
  planBar->setGeometry(units.Rect(15, 142, 240, 8));
  planBar->setRange(0, planProgress.PlanPasses());
  planBar->setValue(0);
  planBar->setTextVisible(false);

  runState = new QStackedWidget(this);
  runState->setObjectName(QStringLiteral("runState"));
  runState->setGeometry(units.Rect(15, 153, 240, 42));
  runPanel = new RunPanel(runState);
  runPanel->setObjectName(QStringLiteral("runPanel"));
  verdictBox = new VerdictBox(runState);
  verdictBox->setObjectName(QStringLiteral("verdictBox"));
  runState->addWidget(runPanel);
  runState->addWidget(verdictBox);
  runState->hide();
  panelTimer.setInterval(kPanelIntervalMs);
  connect(&panelTimer, &QTimer::timeout, this, &CQuillotronView::UpdatePanel);

  setTabOrder(runStopButton, repeatCheck);
  setTabOrder(repeatCheck, deviceList);
  setTabOrder(deviceList, platformList);
  setTabOrder(platformList, linkLine);
  setTabOrder(linkLine, logBox);
}

// The program ends without destroying the view while a worker runs, so no
// worker can be using the poster now.
CQuillotronView::~CQuillotronView() = default;

bool CQuillotronView::DeviceHung() const { return run && run->Hung(); }

void CQuillotronView::OnInitialUpdate(const Discovery& discovery) {
  platforms = discovery.suitable;
  const int platformCount = static_cast<int>(platforms.size());
  {
    // The selection step runs once below, for the refilled list as a whole.
    const QSignalBlocker blocker(platformList);
    platformList->clear();
    for (int i = 0; i < platformCount; ++i) {
      platformList->addItem(NumberedEntry(i, platforms[static_cast<size_t>(i)].name));
    }
  }
  if (platformCount < 1) logBox->setPlainText(QStringLiteral("No suitable devices."));
  if (discovery.pendingError.isSet)
    logBox->setPlainText(QStringLiteral("Error: ") + FromNarrow(discovery.pendingError.text));
  if (platformCount >= 1) {
    const QSignalBlocker blocker(platformList);
    platformList->setCurrentIndex(0);
    OnPlatformSelectionChanged();
  } else {
    deviceList->clear();
    runStopButton->setEnabled(false);
  }
}

void CQuillotronView::OnPlatformSelectionChanged() {
  const int p = platformList->currentIndex();
  deviceList->clear();
  if (p < 0 || p >= static_cast<int>(platforms.size())) {
    runStopButton->setEnabled(false);
    return;
  }
  const PlatformInfo& platform = platforms[static_cast<size_t>(p)];
  for (size_t i = 0; i < platform.devices.size(); ++i) {
    // The card's place in the machine, where the driver tells it, tells
    // apart cards of one model.
    const DeviceInfo& device = platform.devices[i];
    const std::string pci = device.identity.pciBusId.empty() ? "" : " (PCI " + device.identity.pciBusId + ")";
    deviceList->addItem(NumberedEntry(static_cast<int>(i), device.name + pci));
  }
  deviceList->setCurrentIndex(platform.defaultDeviceIndex == -1 ? 0 : platform.defaultDeviceIndex);
  runStopButton->setEnabled(true);
}

void CQuillotronView::SetPlan(PlanChoice choice) {
  RunSettings chosen = settings;
  chosen.plan = choice;
  SetSettings(chosen);
}

void CQuillotronView::SetSettings(const RunSettings& chosen) {
  settings = chosen;
  SaveRunSettings(settings);
  ShowPlanChoice();
}

DeviceTypes CQuillotronView::OfferedDevices() const {
  return settings.processorDevices ? DeviceTypes::Any : DeviceTypes::GpuOnly;
}

const DeviceInfo* CQuillotronView::ChosenDevice() const {
  if (!HasValidChoice()) return nullptr;
  return &platforms[static_cast<size_t>(platformList->currentIndex())]
              .devices[static_cast<size_t>(deviceList->currentIndex())];
}

void CQuillotronView::ShowPlanChoice() {
  const std::string_view name = PlanOf(settings.plan).name;
  planLine->setText(QStringLiteral("Plan: ") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

bool CQuillotronView::HasValidChoice() const {
  const int p = platformList->currentIndex();
  const int d = deviceList->currentIndex();
  if (p < 0 || p >= static_cast<int>(platforms.size())) return false;
  return d >= 0 && d < static_cast<int>(platforms[static_cast<size_t>(p)].devices.size());
}

void CQuillotronView::OnRunStopClicked() {
  if (run && !run->Done()) {
    runStopButton->setEnabled(false);
    stopRequested.store(true);
    return;
  }
  if (!HasValidChoice()) return;
  const int p = platformList->currentIndex();
  const int d = deviceList->currentIndex();

  statusLines.clear();
  logBox->setPlainText(QStringLiteral("Starting..."));
  const PlatformInfo& platform = platforms[static_cast<size_t>(p)];
  const DeviceInfo& device = platform.devices[static_cast<size_t>(d)];
  WarningWin warning(this, StartDetails(deviceList->currentText(), device, settings, repeatCheck->isChecked()));
  if (warning.exec() != QDialog::Accepted) {
    logBox->clear();
    return;
  }

  AppendRunHeader(platform, device, p, d);
  statusLines.clear();
  planProgress = PlanProgress(PlanOf(settings.plan));
  planBar->setRange(0, planProgress.PlanPasses());
  planBar->setValue(0);
  HandleProgress(std::make_unique<ProgressMessage>(ProgressMessage{true, true, 1, OutcomeNone, "Initializing"}));
  runStopButton->setText(kStopCaption);
  platformList->setEnabled(false);
  deviceList->setEnabled(false);
  repeatCheck->setEnabled(false);
  runInProgress = true;
  const RunOptions options = OptionsOf(settings, repeatCheck->isChecked(), device.globalMemSize);
  temperatureC.reset();
  memoryTemperatureC.reset();
  // A card whose driver tells no PCI address cannot be matched to a source.
  CardHealthOpener openHealth;
  if (!device.identity.pciBusId.empty()) {
    openHealth = [pciBusId = device.identity.pciBusId](const HealthSources& sources, std::string& note) {
      return OpenCardHealth(pciBusId, sources, note);
    };
  }
  // The last run is over: nothing tells the old followers any more.
  followers = std::make_unique<RunFollowers>();
  followers->fold.SetDevice(platform, device, std::time(nullptr));
  followers->fold.SetPlan(settings.plan);
  followers->both.Add(&runEventsPoster);
  followers->both.Add(&followers->fold);
  runDeviceId = std::to_string(p + 1) + ":" + std::to_string(d + 1);
  runClock.start();
  runState->setCurrentWidget(runPanel);
  runState->show();
  UpdatePanel();
  panelTimer.start();
  run = std::make_shared<TestRun>(options, device.id, this, &followers->both, std::move(openHealth));
  StartTestRun(run);
}

void CQuillotronView::UpdatePanel() {
  if (!followers || !run) return;
  runPanel->Show(PanelTextsOf(FiguresOf(followers->fold.Fold(), planProgress,
                                        static_cast<std::uint64_t>(runClock.elapsed()), run->Options().duration)));
}

// The run's end, as the command line ends its own: the end event, then the
// summary in the log after one empty line, and the verdict in the window.
void CQuillotronView::EndRunRecord(const ProgressMessage& final) {
  panelTimer.stop();
  if (!followers) return;
  followers->fold.RunEnded({.outcome = final.outcome,
                            .exitStatus = RowOfOutcome(final.outcome).exitStatus,
                            .milliseconds = runClock.elapsed(),
                            .message = UntoldReason(final),
                            .hung = DeviceHung(),
                            .health = run ? run->Health() : std::nullopt});
  const DeviceSummary fold = followers->fold.Fold();
  executionLog += u'\n' + FromNarrow(EndSummaryText(fold, runDeviceId));
  verdictBox->Show(VerdictOf(fold));
  runState->setCurrentWidget(verdictBox);
}

QString CQuillotronView::SaveLog(const QString& path) const { return SaveWhole(path, executionLog.toUtf8()); }

QString CQuillotronView::SaveJsonLines(const QString& path) const {
  if (!followers) return QStringLiteral("no run has started");
  // After a failed write the file holds only the lines before it.
  if (const int lost = followers->fold.WriteError(); lost != 0)
    return QStringLiteral("the run's JSON Lines could not all be kept: ") + QString::fromLocal8Bit(std::strerror(lost));
  QString error;
  const QByteArray lines = followers->lines.WholeLines(error);
  return error.isEmpty() ? SaveWhole(path, lines) : error;
}

// The run's own file is read, as the command line reads the file it names,
// and named by its name alone, as in a report of a file in the folder.
QString CQuillotronView::SaveReport(const QString& path) const {
  if (!followers) return QStringLiteral("no run has started");
  if (!followers->lines.Stream()) return QStringLiteral("the run's JSON Lines could not be kept in a temporary file");
  ReportReadError error;
  const ReportRuns runs = ReadReportRuns({QFile::encodeName(followers->lines.Path()).toStdString()}, error);
  if (!error.problem.empty()) return FromNarrow(error.problem);
  if (!error.eventless.empty()) return QStringLiteral("the run has told nothing yet");
  const QByteArray page =
      QByteArray::fromStdString(ReportHtml(runs, {QFile::encodeName(followers->lines.FileName()).toStdString()}));
  return SaveWhole(path, page);
}

void CQuillotronView::AppendRunHeader(const PlatformInfo& platform, const DeviceInfo& device, int platformIndex,
                                      int deviceIndex) {
  executionLog += FromNarrow(RunHeader(platform, device, platformIndex, deviceIndex, std::time(nullptr)));
}

void CQuillotronView::PostProgress(std::unique_ptr<ProgressMessage> message) noexcept {
  // Without memory for the event the record cannot be delivered; it is freed
  // here, and the run goes on.
  auto* event = new (std::nothrow) ProgressEvent(std::move(message));
  if (event != nullptr) QCoreApplication::postEvent(this, event);
}

bool CQuillotronView::event(QEvent* event) {
  if (event->type() == ProgressEvent::kType) {
    HandleProgress(static_cast<ProgressEvent*>(event)->TakeMessage());
    return true;
  }
  if (event->type() == PlanStepEvent::Type()) {
    HandlePlanStep(static_cast<PlanStepEvent*>(event)->step);
    return true;
  }
  if (event->type() == HealthEvent::Type()) {
    const CardHealth& health = static_cast<HealthEvent*>(event)->health;
    temperatureC = health.temperatureC;
    memoryTemperatureC = health.memoryTemperatureC;
    if (runInProgress) ShowStatusLines(QString());
    return true;
  }
  if (event->type() == FaultEvent::Type()) {
    lastFault = static_cast<FaultEvent*>(event)->fault;
    emit FaultFound();
    return true;
  }
  return QWidget::event(event);
}

void CQuillotronView::HandleProgress(std::unique_ptr<ProgressMessage> message) {
  if (message->outcome != OutcomeNone) {
    runInProgress = false;
    // A device that hung may hold the driver for good: nothing in this
    // process may wait on a device again, so no run starts.
    const bool hung = DeviceHung();
    // A new document during the run may have left nothing to choose from.
    runStopButton->setEnabled(!hung && HasValidChoice());
    runStopButton->setText(kRunCaption);
    platformList->setEnabled(!hung);
    deviceList->setEnabled(!hung);
    repeatCheck->setEnabled(!hung);
    setFocus();
  }
  if (message->toScreen) {
    const qsizetype level = std::max(message->level, 0);
    statusLines.resize(level);
    if (level > 0) statusLines[level - 1] = FromNarrow(message->text);
    ShowStatusLines(QString());
  }
  executionLog += FromNarrow(LogLine(*message));
  // The status under the closing text tells what the faults point to.
  QString closingText = FromNarrow(ClosingText(message->outcome));
  // The worker tells nothing after its final record: the fold is whole.
  if (message->outcome != OutcomeNone && followers) closingText += FromNarrow(DiagnosisLine(followers->fold.Fold()));
  executionLog += FromNarrow(ClosingText(message->outcome));
  if (message->outcome != OutcomeNone) EndRunRecord(*message);
  if (!closingText.isEmpty())
    ShowStatusLines(message->outcome != OutcomeNone && DeviceHung() ? closingText + kHungNote : closingText);
}

void CQuillotronView::HandlePlanStep(const PlanStep& step) {
  const QString loopLineBefore = planProgress.LoopLine();
  planProgress.Apply(step);
  planBar->setValue(planProgress.PassesDone());
  if (planProgress.LoopLine() != loopLineBefore) ShowStatusLines(QString());
}

QString CQuillotronView::TemperatureLine() const {
  QStringList sensors;
  if (temperatureC) sensors << QStringLiteral("%1 C").arg(*temperatureC, 0, 'f', 0);
  if (memoryTemperatureC) sensors << QStringLiteral("memory %1 C").arg(*memoryTemperatureC, 0, 'f', 0);
  return QStringLiteral("Card temperature: ") + sensors.join(QStringLiteral(", "));
}

// A run that repeats the plan has its loop line above the worker's lines,
// and a card whose health is read its temperatures while the run goes on.
void CQuillotronView::ShowStatusLines(const QString& closingText) {
  QString text;
  const QString loopLine = planProgress.LoopLine();
  if (!loopLine.isEmpty()) text = loopLine + u'\n';
  if (runInProgress && (temperatureC || memoryTemperatureC)) text += TemperatureLine() + u'\n';
  for (const QString& line : statusLines) text += line + u'\n';
  logBox->setPlainText(text + closingText);
}

}  // namespace quillotron
