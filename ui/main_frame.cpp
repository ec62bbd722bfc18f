#include "ui/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "device/devices_report.h"
#include "device/discovery.h"
#include "runner/test_plans.h"
#include "ui/about_dlg.h"
#include "ui/plan_estimate.h"
#include "ui/fault_map_win.h"
#include "ui/license_dlg.h"
#include "ui/log_win.h"
#include "ui/narrow_text.h"
#include "ui/program_icon.h"
#include "ui/quillotron_doc.h"
#include "ui/quillotron_view.h"
#include "ui/recent_file_list.h"
#include "ui/run_options_dlg.h"
#include "ui/shell_open.h"
#include "ui/web_addresses.h"

namespace quillotron {

CMainFrame::CMainFrame(CQuillotronDoc& document)
    : QMainWindow(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      document(document),
      view(new CQuillotronView(this)) {
  setWindowIcon(ProgramIcon());
  setCentralWidget(view);
  CreateMenu();
  CreateDocumentKeys();
  resize(1000, 650);
}

void CMainFrame::CreateMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("Save &Log..."), this, [this] {
    SaveAs(QStringLiteral("Save Log"), QStringLiteral("Logs (*.log *.txt)"), QStringLiteral("quillotron.log"),
           &CQuillotronView::SaveLog);
  });
  QAction* saveJson = file->addAction(QStringLiteral("Save &JSON Lines..."), this, [this] {
    SaveAs(QStringLiteral("Save JSON Lines"), QStringLiteral("JSON Lines (*.jsonl)"),
           QStringLiteral("quillotron.jsonl"), &CQuillotronView::SaveJsonLines);
  });
  QAction* saveReport = file->addAction(QStringLiteral("Save &Report..."), this, [this] {
    SaveAs(QStringLiteral("Save Report"), QStringLiteral("Web pages (*.html)"), QStringLiteral("quillotron.html"),
           &CQuillotronView::SaveReport);
  });
  // Only a run has events and a report to save.
  connect(file, &QMenu::aboutToShow, this, [this, saveJson, saveReport] {
    saveJson->setEnabled(view->HasRun());
    saveReport->setEnabled(view->HasRun());
  });
  file->addSeparator();
  file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);

  QMenu* logs = menuBar()->addMenu(QStringLiteral("&Logs"));
  logs->addAction(QStringLiteral("&Execution Log"), this, &CMainFrame::OnExecutionLog);
  logs->addAction(QStringLiteral("&Devices Log"), this, &CMainFrame::OnDevicesLog);
  // Only a run that found a fault has a map to show.
  QAction* faultMap = logs->addAction(QStringLiteral("&Fault Map"), this, &CMainFrame::OnFaultMap);
  faultMap->setVisible(false);
  connect(view, &CQuillotronView::FaultFound, faultMap, [faultMap] { faultMap->setVisible(true); });

  CreatePlanMenu();
  CreateRunMenu();

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("&About Quillotron..."), this, &CMainFrame::OnAbout);
  help->addAction(QStringLiteral("&License..."), this, &CMainFrame::OnLicense);
  help->addAction(QStringLiteral("&Homepage and Updates..."), this, &CMainFrame::OnHomepage);
}

// One checkable entry for each plan, the view's choice checked. A run keeps
// the plan it started with, so the choice waits for the run's end.
void CMainFrame::CreatePlanMenu() {
  QMenu* planMenu = menuBar()->addMenu(QStringLiteral("&Plan"));
  // Each entry tells what its plan is for and how long it takes on the
  // chosen device, where the menu shows it.
  planMenu->setToolTipsVisible(true);
  auto* choices = new QActionGroup(this);
  for (const TestPlan& plan : AllPlans()) {
    QString label = QString::fromLatin1(plan.name.data(), static_cast<qsizetype>(plan.name.size()));
    label[0] = label[0].toUpper();
    QAction* action = planMenu->addAction(QStringLiteral("&") + label);
    action->setCheckable(true);
    action->setChecked(plan.choice == view->Plan());
    action->setToolTip(PlanDescription(plan));
    action->setData(static_cast<int>(plan.choice));
    choices->addAction(action);
    connect(action, &QAction::triggered, this, [this, choice = plan.choice] { view->SetPlan(choice); });
  }
  // The options dialog chooses the plan too.
  connect(planMenu, &QMenu::aboutToShow, this, [this, choices] {
    choices->setEnabled(!view->RunInProgress());
    const DeviceInfo* device = view->ChosenDevice();
    for (QAction* action : choices->actions()) {
      const TestPlan& plan = PlanOf(static_cast<PlanChoice>(action->data().toInt()));
      action->setChecked(plan.choice == view->Plan());
      if (device == nullptr) continue;
      const std::uint64_t claimed =
          ClaimedBytes(device->globalMemSize, MemoryLimitOf(view->Settings(), device->globalMemSize));
      action->setToolTip(PlanDescription(plan) + QStringLiteral("; ") +
                         ExpectedTimeText(plan, claimed, device->maxAllocSize));
    }
  });
}

// The options wait for the run's end, as the plan does.
void CMainFrame::CreateRunMenu() {
  QMenu* runMenu = menuBar()->addMenu(QStringLiteral("Ru&n"));
  QAction* options = runMenu->addAction(QStringLiteral("&Options..."), this, &CMainFrame::OnRunOptions);
  connect(runMenu, &QMenu::aboutToShow, this, [this, options] { options->setEnabled(!view->RunInProgress()); });
}

void CMainFrame::OnRunOptions() {
  RunOptionsDlg dialog(this, view->Settings(), view->ChosenDevice());
  if (dialog.exec() != QDialog::Accepted) return;
  const bool offerChanged = dialog.Settings().processorDevices != view->Settings().processorDevices;
  view->SetSettings(dialog.Settings());
  if (offerChanged) OfferDevicesAgain();
}

void CMainFrame::OfferDevicesAgain() {
  document.Rediscover(view->OfferedDevices());
  InitialUpdateView();
}

void CMainFrame::WarnWithoutSuitableDevice() {
  const QString text = QStringLiteral("No suitable OpenCL platforms or devices found.");
  bool processor = false;
  for (const PlatformInfo& platform : document.Devices().all) {
    for (const DeviceInfo& device : platform.devices)
      processor = processor || IsSuitableDevice(device, DeviceTypes::Any);
  }
  if (!processor || view->OfferedDevices() == DeviceTypes::Any) {
    QMessageBox::warning(this, QStringLiteral("Info"), text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Info"), text, QMessageBox::NoButton, this);
  box.setInformativeText(
      QStringLiteral("This machine has a processor's OpenCL device, which can be tested instead (as "
                     "quillotron-cli's --all-devices does)."));
  QPushButton* offer = box.addButton(QStringLiteral("&Offer Processor Devices"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Close);
  box.setDefaultButton(offer);
  box.exec();
  if (box.clickedButton() != offer) return;
  RunSettings settings = view->Settings();
  settings.processorDevices = true;
  view->SetSettings(settings);
  OfferDevicesAgain();
}

void CMainFrame::CreateDocumentKeys() {
  const auto bind = [this](const QKeySequence& keys, void (CMainFrame::*command)()) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, command);
    addAction(action);
  };
  bind(QKeySequence(Qt::CTRL | Qt::Key_N), &CMainFrame::OnFileNew);
  bind(QKeySequence(Qt::CTRL | Qt::Key_O), &CMainFrame::OnFileOpen);
  // No Ctrl+S: the document holds nothing to write, and saving it would only
  // empty the file it was opened with.
}

void CMainFrame::OnFileNew() {
  document.OnNewDocument(view->OfferedDevices());
  InitialUpdateView();
  ShowDocumentTitle();
}

bool CMainFrame::OpenDocumentFile(const QString& path) {
  QString error;
  if (!document.OnOpenDocument(path, error)) {
    QMessageBox::critical(this, QStringLiteral("Quillotron"),
                          QStringLiteral("Cannot open the document \"%1\": %2").arg(path, error));
    return false;
  }
  RecentFileList::Add(document.PathName());
  InitialUpdateView();
  ShowDocumentTitle();
  return true;
}

void CMainFrame::OnFileOpen() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"));
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CMainFrame::InitialUpdateView() {
  view->OnInitialUpdate(document.Devices());
  ShrinkToFitForm();
}

void CMainFrame::ShrinkToFitForm() {
  layout()->activate();
  const QSize fit = sizeHint().boundedTo(size());
  setFixedSize(fit);
}

void CMainFrame::ShowDocumentTitle() { setWindowTitle(QStringLiteral("Quillotron - ") + document.Title()); }

void CMainFrame::ShowLog(const QString& title, const QString& text) {
  LogWin log(this);
  log.logTitle = title;
  log.logText = text;
  log.exec();
}

void CMainFrame::SaveAs(const QString& title, const QString& filter, const QString& name,
                        QString (CQuillotronView::*save)(const QString&) const) {
  const QString path = QFileDialog::getSaveFileName(this, title, name, filter);
  if (path.isEmpty()) return;
  if (const QString error = (view->*save)(path); !error.isEmpty())
    QMessageBox::critical(this, QStringLiteral("Quillotron"),
                          QStringLiteral("Cannot save \"%1\": %2").arg(path, error));
}

void CMainFrame::OnExecutionLog() { ShowLog(QStringLiteral("Execution Log"), view->ExecutionLog()); }

void CMainFrame::OnDevicesLog() {
  ShowLog(QStringLiteral("Devices Log"), FromNarrow(BuildDevicesReport(document.Devices())));
}

void CMainFrame::OnFaultMap() {
  FaultMapWin map(this);
  map.ShowFault(view->LastFault());
  map.exec();
}

void CMainFrame::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CMainFrame::OnLicense() {
  CLicenseDlg license(this);
  license.exec();
}

void CMainFrame::OnHomepage() { OpenInShell(QString::fromUtf8(HomepageUrl)); }

}  // namespace quillotron
