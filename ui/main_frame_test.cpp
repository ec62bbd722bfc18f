#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

#include "cli/option_values.h"
#include "device/discovery.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "testing/fake_opencl.h"
#include "testing/run_start_double.h"
#include "ui/fault_map_win.h"
#include "ui/gui_test_support.h"
#include "ui/log_win.h"
#include "ui/main_frame.h"
#include "ui/progress_event.h"
#include "ui/quillotron_app.h"
#include "ui/quillotron_doc.h"
#include "ui/quillotron_view.h"
#include "ui/recent_file_list.h"
#include "ui/run_options_dlg.h"
#include "ui/run_settings.h"
#include "ui/web_addresses.h"

Q_DECLARE_METATYPE(quillotron::FaultReport)

namespace quillotron {

using fakecl::DeviceSpec;
using fakecl::PlatformSpec;
using Machine = std::vector<PlatformSpec>;

namespace {

PlatformSpec GpuPlatform(const char* version) {
  PlatformSpec platform;
  platform.name = std::string("Platform of ") + version;
  platform.version = version;
  return platform;
}

PlatformSpec CpuPlatform() {
  PlatformSpec platform;
  platform.devices[0].type = CL_DEVICE_TYPE_CPU;
  return platform;
}

// Answers the next modal dialog with `answer`, runs `command`, and gives back
// what the dialog showed.
std::unique_ptr<ModalResponder> Answering(std::function<void(QWidget&)> answer, const std::function<void()>& command) {
  auto responder = std::make_unique<ModalResponder>(std::move(answer));
  command();
  QTest::qWait(30);
  return responder;
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void StartUpShowsTitleAndWarnsWithoutSuitableDevice_data();
  void StartUpShowsTitleAndWarnsWithoutSuitableDevice();
  void StartUpWithDocumentReadsNothing();
  void StartUpEndsWhenTheDocumentCannotBeOpened_data();
  void StartUpEndsWhenTheDocumentCannotBeOpened();
  void ProcessorOfferDeclinedLeavesNothingToRun();
  void RunOptionsOfferProcessorDevicesAndReachTheRun();
  void NoTwoItemsOfAMenuOrTheWindowShareAMnemonic();
  void MainWindowIsFixedAndFitsTheForm();
  void MenuCommands_data();
  void MenuCommands();
  void PlanMenuChoosesThePlanOfTheNextRun();
  void CtrlNRediscoversAndRenamesTheDocument();
  void CtrlSLeavesTheOpenedFileAsItWasAndAsksNothing();
  void CtrlOTakesAFileAndReadsNothing();
  void RecentListKeepsTheNewestFour();
  void CtrlNDuringARun_data();
  void CtrlNDuringARun();
  void SavesScreenshotsOfARun();
  void RepeatedRunShowsItsWholeFailureReport();
  void FaultMapPlacesTheSpanInHexAsTheReportDoes_data();
  void FaultMapPlacesTheSpanInHexAsTheReportDoes();
  void FaultMapBitAxisRunsFrom31To0();

 private:
  CQuillotronApp& App() { return *static_cast<CQuillotronApp*>(QCoreApplication::instance()); }
  CMainFrame& Frame() { return *App().MainFrame(); }
  CQuillotronView& View() { return Frame().View(); }
  const Discovery& Devices() { return App().Document()->Devices(); }
  QPushButton& Button() { return *View().findChild<QPushButton*>(QStringLiteral("runStopButton")); }
  QComboBox& PlatformList() { return *View().findChild<QComboBox*>(QStringLiteral("platformList")); }
  QString Screen() { return View().findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText(); }
  void StartUp(const QStringList& arguments = {});
  void Key(int key) {
    // The keys reach the window only while it is active, which it becomes
    // again a little after a modal dialog closes.
    Frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Frame(), static_cast<Qt::Key>(key), Qt::ControlModifier);
    QTest::qWait(30);
  }
  void Post(const ProgressMessage& message) {
    View().PostProgress(std::make_unique<ProgressMessage>(message));
    QCoreApplication::sendPostedEvents(&View(), 0);
  }
  void StartRun() {
    Answering(PressDefaultButton, [this] { Button().click(); });
    QCOMPARE(run_double::startedRuns().count, 1);
  }

  QTemporaryDir folder;
};

void MainFrameTest::init() {
  run_double::Reset();
  SaveRunSettings(RunSettings{});
  fakecl::machine().Reset();
  fakecl::machine().platforms = {GpuPlatform("OpenCL 1.2 First")};
}

void MainFrameTest::cleanup() {
  if (App().MainFrame() != nullptr) Frame().hide();
}

void MainFrameTest::StartUp(const QStringList& arguments) {
  const auto answered = Answering(PressDefaultButton, [&] { QVERIFY(App().InitInstance(arguments)); });
  Q_UNUSED(answered);
  Frame().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&Frame()));
}

void MainFrameTest::StartUpShowsTitleAndWarnsWithoutSuitableDevice_data() {
  QTest::addColumn<Machine>("machine");
  QTest::addColumn<bool>("warns");
  QTest::addColumn<bool>("offers");
  QTest::newRow("a suitable GPU") << Machine{GpuPlatform("OpenCL 1.2 First")} << false << false;
  QTest::newRow("no OpenCL platform") << Machine{} << true << false;
  QTest::newRow("only a processor device, offered and taken") << Machine{CpuPlatform()} << true << true;
}

void MainFrameTest::StartUpShowsTitleAndWarnsWithoutSuitableDevice() {
  QFETCH(Machine, machine);
  QFETCH(bool, warns);
  QFETCH(bool, offers);
  fakecl::machine().platforms = machine;
  bool started = false;
  QString offer;
  const auto info = Answering(
      [&](QWidget& box) {
        offer = static_cast<QMessageBox&>(box).informativeText();
        PressDefaultButton(box);
      },
      [&] { started = App().InitInstance({}); });
  QVERIFY(started);
  QVERIFY(Frame().isVisible());
  QCOMPARE(Frame().windowTitle(), QStringLiteral("Quillotron v1.2"));
  QCOMPARE(info->Answered(), warns);
  if (warns) {
    QCOMPARE(info->Title(), QStringLiteral("Info"));
    QCOMPARE(info->Text(), QStringLiteral("No suitable OpenCL platforms or devices found."));
    QCOMPARE(info->Icon(), int(QMessageBox::Warning));
  }
  QCOMPARE(offer.contains(QStringLiteral("processor's OpenCL device")), offers);
  // The offer taken lists the processor's device and keeps the choice.
  QCOMPARE(Button().isEnabled(), !warns || offers);
  QCOMPARE(PlatformList().count(), !warns || offers ? 1 : 0);
  QCOMPARE(View().Settings().processorDevices, offers);
  QCOMPARE(LoadRunSettings().processorDevices, offers);
  QCOMPARE(Devices().all.size(), machine.size());
}

void MainFrameTest::StartUpWithDocumentReadsNothing() {
  const QString path = folder.filePath(QStringLiteral("given.qtr"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("not a document");
  file.close();

  bool started = false;
  const auto info = Answering(PressDefaultButton, [&] { started = App().InitInstance({path}); });
  QVERIFY(started);
  QCOMPARE(fakecl::machine().CallCount(fakecl::Api::GetPlatformIDs), 0);
  QVERIFY(Devices().all.empty());
  QCOMPARE(PlatformList().count(), 0);
  QCOMPARE(Screen(), QStringLiteral("No suitable devices."));
  QCOMPARE(info->Text(), QStringLiteral("No suitable OpenCL platforms or devices found."));
  QCOMPARE(Frame().windowTitle(), QStringLiteral("Quillotron v1.2"));
  QCOMPARE(RecentFileList::Load().value(0), path);
}

void MainFrameTest::StartUpEndsWhenTheDocumentCannotBeOpened_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("message");
  QTest::newRow("missing file") << QStringList{QStringLiteral("/nonexistent/doc.qtr")}
                                << QStringLiteral("Cannot open the document \"/nonexistent/doc.qtr\"");
  QTest::newRow("two documents") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                 << QStringLiteral("Usage: quillotron [document]");
}

void MainFrameTest::StartUpEndsWhenTheDocumentCannotBeOpened() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, message);
  bool started = true;
  const auto error = Answering(PressDefaultButton, [&] { started = App().InitInstance(arguments); });
  QVERIFY(!started);
  QVERIFY2(error->Text().startsWith(message), qPrintable(error->Text()));
  QCOMPARE(error->Icon(), int(QMessageBox::Critical));
}

void MainFrameTest::ProcessorOfferDeclinedLeavesNothingToRun() {
  fakecl::machine().platforms = {CpuPlatform()};
  bool started = false;
  const auto info = Answering([](QWidget& box) { static_cast<QMessageBox&>(box).button(QMessageBox::Close)->click(); },
                              [&] { started = App().InitInstance({}); });
  QVERIFY(started);
  QVERIFY(info->Answered());
  QVERIFY(!Button().isEnabled());
  QCOMPARE(PlatformList().count(), 0);
  QVERIFY(!LoadRunSettings().processorDevices);
}

// Chosen in the options, the processor's device joins the GPU in the lists
// at once, and a run on it takes the other options too.
void MainFrameTest::RunOptionsOfferProcessorDevicesAndReachTheRun() {
  fakecl::machine().platforms = {GpuPlatform("OpenCL 1.2 First"), CpuPlatform()};
  StartUp();
  QCOMPARE(PlatformList().count(), 1);
  QMenu* runMenu = Frame().menuBar()->actions()[3]->menu();
  QAction* options = runMenu->actions().value(0);
  QVERIFY(options != nullptr);
  emit runMenu->aboutToShow();
  QVERIFY(options->isEnabled());
  const auto dialog = Answering(
      [](QWidget& shown) {
        shown.findChild<QCheckBox*>(QStringLiteral("processorCheck"))->setChecked(true);
        shown.findChild<QLineEdit*>(QStringLiteral("memoryLimitEdit"))->setText(QStringLiteral("50%"));
        shown.findChild<QCheckBox*>(QStringLiteral("keepGoingCheck"))->setChecked(true);
        PressDefaultButton(shown);
      },
      [&] { options->trigger(); });
  QCOMPARE(dialog->ClassName(), QStringLiteral("quillotron::RunOptionsDlg"));
  QCOMPARE(PlatformList().count(), 2);
  QVERIFY(LoadRunSettings().processorDevices);

  PlatformList().setCurrentIndex(1);
  StartRun();
  const RunContext& run = run_double::LastRun();
  QCOMPARE(run.device, Devices().suitable[1].devices[0].id);
  QCOMPARE(run.options.memoryLimit, MemoryLimitBytes({0, 50}, Devices().suitable[1].devices[0].globalMemSize));
  QVERIFY(run.options.keepGoing);
  emit runMenu->aboutToShow();
  QVERIFY(!options->isEnabled());
  run_double::FinishRun(OutcomeOk, true, "All tests OK.");
  QCoreApplication::sendPostedEvents(&View(), 0);
}

namespace {

// The letter after a single '&', lower case; none for a text without one.
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return QChar();
}

// Each text's mnemonic against the others' of the same group.
QString Clashes(const QString& group, const QStringList& texts) {
  QString found;
  QHash<QChar, QString> taken;
  for (const QString& text : texts) {
    const QChar letter = Mnemonic(text);
    if (letter.isNull()) continue;
    if (taken.contains(letter)) found += QStringLiteral("%1: \"%2\" and \"%3\"; ").arg(group, taken[letter], text);
    taken.insert(letter, text);
  }
  return found;
}

}  // namespace

// The window's own keys are the menu bar's and its controls' together (Alt
// reaches both); each menu's items only need to differ from each other. The
// options dialog is a window of its own.
void MainFrameTest::NoTwoItemsOfAMenuOrTheWindowShareAMnemonic() {
  StartUp();
  QStringList window;
  QString clashes;
  for (QAction* menu : Frame().menuBar()->actions()) {
    window.append(menu->text());
    QStringList items;
    for (QAction* item : menu->menu()->actions()) items.append(item->text());
    clashes += Clashes(menu->text(), items);
  }
  for (QAbstractButton* control : View().findChildren<QAbstractButton*>()) window.append(control->text());
  // Run and Stop share the one button.
  window.append(QStringLiteral("&Stop"));
  clashes += Clashes(QStringLiteral("the window"), window);

  RunOptionsDlg options(&Frame(), RunSettings{}, nullptr);
  QStringList dialog;
  for (QLabel* label : options.findChildren<QLabel*>()) dialog.append(label->text());
  for (QAbstractButton* control : options.findChildren<QAbstractButton*>()) dialog.append(control->text());
  clashes += Clashes(QStringLiteral("Run Options"), dialog);
  QVERIFY2(clashes.isEmpty(), qPrintable(clashes));
  QVERIFY(window.contains(QStringLiteral("Repeat &until stopped")));
}

void MainFrameTest::MainWindowIsFixedAndFitsTheForm() {
  StartUp();
  QCOMPARE(Frame().minimumSize(), Frame().maximumSize());
  QVERIFY(Frame().width() <= 1000 && Frame().height() <= 650);
  QVERIFY(!(Frame().windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(Frame().windowFlags() & Qt::WindowMinimizeButtonHint);
  QCOMPARE(View().size(), View().minimumSize());
  QCOMPARE(Frame().centralWidget()->geometry().size(), View().size());

  QStringList menus;
  for (QAction* menu : Frame().menuBar()->actions()) {
    QStringList items;
    for (QAction* item : menu->menu()->actions()) {
      if (item->isVisible()) items.append(item->text());
    }
    menus.append(menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(", ")));
  }
  QCOMPARE(menus,
           (QStringList{QStringLiteral("&File: Save &Log..., Save &JSON Lines..., Save &Report..., , E&xit"),
                        QStringLiteral("&Logs: &Execution Log, &Devices Log"),
                        QStringLiteral("&Plan: &Quick, &Standard, &Extended, &Transfer"), QStringLiteral("Ru&n: &Options..."),
                        QStringLiteral("&Help: &About Quillotron..., &License..., &Homepage and Updates...")}));
}

void MainFrameTest::MenuCommands_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QString>("item");
  QTest::addColumn<QString>("dialogClass");
  QTest::addColumn<QString>("dialogTitle");
  QTest::newRow("Execution Log") << "&Logs" << "&Execution Log" << "quillotron::LogWin" << "Execution Log";
  QTest::newRow("Devices Log") << "&Logs" << "&Devices Log" << "quillotron::LogWin" << "Devices Log";
  QTest::newRow("About") << "&Help" << "&About Quillotron..." << "quillotron::CAboutDlg" << "About Quillotron";
  QTest::newRow("License") << "&Help" << "&License..." << "quillotron::CLicenseDlg" << "Quillotron License";
  QTest::newRow("Homepage") << "&Help" << "&Homepage and Updates..." << "" << "";
  QTest::newRow("Exit") << "&File" << "E&xit" << "" << "";
}

void MainFrameTest::MenuCommands() {
  QFETCH(QString, menu);
  QFETCH(QString, item);
  QFETCH(QString, dialogClass);
  QFETCH(QString, dialogTitle);
  StartUp();
  QAction* command = nullptr;
  for (QAction* entry : Frame().menuBar()->actions()) {
    if (entry->text() != menu) continue;
    for (QAction* candidate : entry->menu()->actions()) {
      if (candidate->text() == item) command = candidate;
    }
  }
  QVERIFY(command != nullptr);

  OpenedUrls opened;
  QString logText;
  const auto dialog = Answering(
      [&](QWidget& shown) {
        if (auto* log = qobject_cast<LogWin*>(&shown)) logText = log->logText;
        PressDefaultButton(shown);
      },
      [&] { command->trigger(); });
  QCOMPARE(dialog->ClassName(), dialogClass);
  QCOMPARE(dialog->Title(), dialogTitle);
  if (item == QStringLiteral("&Devices Log")) QVERIFY(logText.startsWith(QStringLiteral("Quillotron v1.2\n")));
  if (item == QStringLiteral("&Execution Log")) QCOMPARE(logText, QString());
  const bool homepage = item == QStringLiteral("&Homepage and Updates...");
  QCOMPARE(opened.Urls(), homepage ? QList<QUrl>{QUrl(QString::fromUtf8(HomepageUrl))} : QList<QUrl>{});
  QCOMPARE(Frame().isVisible(), item != QStringLiteral("E&xit"));
}

// The standard plan is checked at first; a run follows the plan checked when
// it starts, and the choice waits while a run goes on.
void MainFrameTest::PlanMenuChoosesThePlanOfTheNextRun() {
  StartUp();
  QMenu* planMenu = Frame().menuBar()->actions()[2]->menu();
  const QList<QAction*> choices = planMenu->actions();
  QCOMPARE(choices.size(), 4);
  QVERIFY(!choices[0]->isChecked() && choices[1]->isChecked() && !choices[2]->isChecked() && !choices[3]->isChecked());
  emit planMenu->aboutToShow();
  QVERIFY2(choices[0]->toolTip().startsWith(QStringLiteral("2 tests in 2 passes: a health check")),
           qPrintable(choices[0]->toolTip()));
  QVERIFY2(choices[0]->toolTip().endsWith(QStringLiteral(" at 100 GB/s")), qPrintable(choices[0]->toolTip()));
  // A plan chosen elsewhere, in the options, is the one checked.
  View().SetPlan(PlanChoice::Extended);
  emit planMenu->aboutToShow();
  QVERIFY(!choices[1]->isChecked() && choices[2]->isChecked());
  choices[0]->trigger();
  QVERIFY(choices[0]->isChecked() && !choices[1]->isChecked());

  View().findChild<QCheckBox*>(QStringLiteral("repeatCheck"))->setChecked(true);
  StartRun();
  QCOMPARE(run_double::LastRun().options.plan, PlanChoice::Quick);
  auto* bar = View().findChild<QProgressBar*>(QStringLiteral("planBar"));
  QCOMPARE(bar->maximum(), 2);
  run_double::LastRun().events->LoopStarted(1, 0, 7);
  run_double::LastRun().events->PassStarted({1, 2, 1, 1, "Random data, sequential"});
  run_double::LastRun().events->PassEnded({1, 4096});
  QCoreApplication::sendPostedEvents(&View(), 0);
  QVERIFY2(Screen().startsWith(QStringLiteral("Loop 1, test 1 of 2, pass 1 of 2\n")), qPrintable(Screen()));
  QCOMPARE(bar->value(), 1);

  emit planMenu->aboutToShow();
  QVERIFY(!choices[2]->isEnabled());
  run_double::FinishRun(OutcomeStopped, false, "");
  QCoreApplication::sendPostedEvents(&View(), 0);
  emit planMenu->aboutToShow();
  QVERIFY(choices[2]->isEnabled());
  choices[1]->trigger();
  QCOMPARE(View().Plan(), PlanChoice::Standard);
}

void MainFrameTest::CtrlNRediscoversAndRenamesTheDocument() {
  StartUp();
  Post({true, true, 1, OutcomeNone, "kept line"});
  fakecl::machine().platforms = {GpuPlatform("OpenCL 3.0 New"), GpuPlatform("OpenCL 2.0 Other"), CpuPlatform()};
  Key(Qt::Key_N);
  QCOMPARE(Frame().windowTitle(), QStringLiteral("Quillotron - Untitled"));
  QCOMPARE(Devices().all.size(), 3u);
  QCOMPARE(PlatformList().count(), 2);
  QCOMPARE(PlatformList().itemText(0), QStringLiteral("(1) Platform of OpenCL 3.0 New"));
  QCOMPARE(PlatformList().currentIndex(), 0);
  QCOMPARE(Screen(), QStringLiteral("kept line\n"));
  QCOMPARE(View().ExecutionLog(), QStringLiteral("kept line\n"));

  QString report;
  Answering(
      [&](QWidget& log) {
        report = static_cast<LogWin&>(log).logText;
        PressDefaultButton(log);
      },
      [&] { Frame().findChild<QMenuBar*>()->actions()[1]->menu()->actions()[1]->trigger(); });
  QVERIFY(report.contains(QStringLiteral("OpenCL 2.0 Other")));
}

void MainFrameTest::CtrlSLeavesTheOpenedFileAsItWasAndAsksNothing() {
  const QString path = folder.filePath(QStringLiteral("kept.qtr"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("something");
  file.close();
  StartUp();
  QVERIFY(Answering(ChooseFile(path), [&] { Key(Qt::Key_O); })->Answered());
  const auto opened = Answering(ChooseFile(folder.filePath(QStringLiteral("other.qtr"))), [&] { Key(Qt::Key_S); });
  QVERIFY(!opened->Answered());
  QFile kept(path);
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), QByteArray("something"));
  QCOMPARE(Frame().windowTitle(), QStringLiteral("Quillotron - kept.qtr"));

  // An untitled document offers no file chooser either.
  Key(Qt::Key_N);
  const QString untitled = folder.filePath(QStringLiteral("untitled.qtr"));
  const auto chooser = Answering(ChooseFile(untitled), [&] { Key(Qt::Key_S); });
  QVERIFY(!chooser->Answered());
  QVERIFY(!QFile::exists(untitled));
}

void MainFrameTest::CtrlOTakesAFileAndReadsNothing() {
  StartUp();
  const int discoveries = fakecl::machine().CallCount(fakecl::Api::GetPlatformIDs);
  const QString path = folder.filePath(QStringLiteral("any.bin"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("\x01\x02 whatever");
  file.close();
  fakecl::machine().platforms = {};

  const auto chooser = Answering(ChooseFile(path), [&] { Key(Qt::Key_O); });
  QVERIFY(chooser->Answered());
  QCOMPARE(Frame().windowTitle(), QStringLiteral("Quillotron - any.bin"));
  QCOMPARE(fakecl::machine().CallCount(fakecl::Api::GetPlatformIDs), discoveries);
  QCOMPARE(PlatformList().count(), 1);
  QVERIFY(Button().isEnabled());
  QCOMPARE(QFile(path).size(), 11);
  QCOMPARE(RecentFileList::Load().value(0), path);
}

void MainFrameTest::RecentListKeepsTheNewestFour() {
  QStringList paths;
  for (int i = 1; i <= 5; ++i) {
    paths.append(folder.filePath(QStringLiteral("doc%1").arg(i)));
    RecentFileList::Add(paths.last());
  }
  RecentFileList::Add(paths[3]);
  QCOMPARE(RecentFileList::Load(), (QStringList{paths[3], paths[4], paths[2], paths[1]}));
}

void MainFrameTest::CtrlNDuringARun_data() {
  QTest::addColumn<Machine>("machineAfter");
  QTest::addColumn<bool>("stoppable");
  QTest::addColumn<QString>("screen");
  QTest::newRow("suitable platform found again")
      << Machine{GpuPlatform("OpenCL 1.2 First"), GpuPlatform("OpenCL 2.1 Second")} << true
      << QStringLiteral("Initializing\n");
  QTest::newRow("no suitable platform any more") << Machine{CpuPlatform()} << false << QStringLiteral("No suitable devices.");
}

void MainFrameTest::CtrlNDuringARun() {
  QFETCH(Machine, machineAfter);
  QFETCH(bool, stoppable);
  QFETCH(QString, screen);
  StartUp();
  StartRun();

  fakecl::machine().platforms = machineAfter;
  Key(Qt::Key_N);
  QCOMPARE(PlatformList().count(), static_cast<int>(Devices().suitable.size()));
  QVERIFY(!PlatformList().isEnabled());
  QCOMPARE(Button().text(), QStringLiteral("&Stop"));
  QCOMPARE(Button().isEnabled(), stoppable);
  QCOMPARE(Screen(), screen);
  if (stoppable) {
    Button().click();
    QVERIFY(stopRequested.load());
    QVERIFY(!Button().isEnabled());
  }

  run_double::FinishRun(OutcomeStopped, false, "");
  QCoreApplication::sendPostedEvents(&View(), ProgressEvent::kType);
  QCOMPARE(Button().text(), QStringLiteral("&Run Test"));
  QCOMPARE(Button().isEnabled(), stoppable);
  QVERIFY(PlatformList().isEnabled());
}

void MainFrameTest::SavesScreenshotsOfARun() {
  fakecl::machine().platforms[0].name = "Fake OpenCL Platform";
  fakecl::machine().platforms[0].devices[0].name = "Fake GPU with a rather long marketing name";
  StartUp();
  SaveScreenshot(Frame(), QStringLiteral("main-window-idle"));

  StartRun();
  Post({true, true, 1, OutcomeNone, "Memory to test: 7936 MiB in 16 chunks"});
  Post({true, true, 2, OutcomeNone, "Seed: 1234567"});
  Post({true, true, 2, OutcomeNone, "Test 3 of 8: walking inversions, stride 16, pass 12 of 51"});
  Post({true, true, 3, OutcomeNone, "Test time:  1234 ms"});
  SaveScreenshot(Frame(), QStringLiteral("main-window-running"));

  run_double::FinishRun(OutcomeOk, true, "All tests OK.");
  QCoreApplication::sendPostedEvents(&View(), ProgressEvent::kType);
  SaveScreenshot(Frame(), QStringLiteral("main-window-finished"));

  Answering(
      [](QWidget& log) {
        SaveScreenshot(log, QStringLiteral("devices-log"));
        PressDefaultButton(log);
      },
      [&] { Frame().findChild<QMenuBar*>()->actions()[1]->menu()->actions()[1]->trigger(); });
}

void MainFrameTest::FaultMapPlacesTheSpanInHexAsTheReportDoes_data() {
  QTest::addColumn<FaultReport>("fault");
  QTest::addColumn<QString>("text");
  FaultReport dead{};
  dead.chunk = 2;
  dead.chunkOffset = 0x1234;
  dead.testedOffset = 0x22001234;
  dead.highestChunk = 2;
  dead.highestOffset = 0x22DFFFFF;
  dead.highestChunkOffset = 0x2DFFFFF;
  QTest::newRow("a span within chunk 2")
      << dead << QStringLiteral("Failing bytes from 0x22001234 (chunk 2 + 0x1234) to 0x22DFFFFF (chunk 2 + 0x2DFFFFF)");
  FaultReport across{};
  across.chunk = 0;
  across.chunkOffset = 0;
  across.testedOffset = 0;
  across.highestChunk = 40;
  across.highestOffset = 0x500000010;
  across.highestChunkOffset = 0x10;
  QTest::newRow("from the first byte to a chunk above 4 GiB")
      << across << QStringLiteral("Failing bytes from 0x0 (chunk 0 + 0x0) to 0x500000010 (chunk 40 + 0x10)");
}

void MainFrameTest::FaultMapPlacesTheSpanInHexAsTheReportDoes() {
  QFETCH(FaultReport, fault);
  QFETCH(QString, text);
  QCOMPARE(FailingSpanText(fault), text);
}

namespace {

// The leftmost column of the map's red, which only the bars are drawn in,
// with only `bit` wrong; -1 where none shows.
int BarLeft(int bit) {
  FaultReport fault{};
  fault.bitCounts[static_cast<size_t>(bit)] = 5;
  FaultMapWin map(nullptr);
  map.ShowFault(fault);
  const QImage image = map.grab().toImage();
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(x, y) == QColor(200, 40, 40)) return x;
    }
  }
  return -1;
}

}  // namespace

// As the report writes a word: the most significant bit first.
void MainFrameTest::FaultMapBitAxisRunsFrom31To0() {
  const int left31 = BarLeft(31);
  const int left16 = BarLeft(16);
  const int left15 = BarLeft(15);
  const int left0 = BarLeft(0);
  QVERIFY(left31 >= 0);
  QVERIFY2(left31 < left16 && left16 < left15 && left15 < left0,
           qPrintable(QStringLiteral("%1 %2 %3 %4").arg(left31).arg(left16).arg(left15).arg(left0)));
}

// The longest screen a run leaves: a repeated run's loop line above a
// failure report and the closing line.
void MainFrameTest::RepeatedRunShowsItsWholeFailureReport() {
  StartUp();
  View().findChild<QCheckBox*>(QStringLiteral("repeatCheck"))->setChecked(true);
  StartRun();
  Post({true, true, 1, OutcomeNone, "Allocated 7936 MiB total, in 16 chunks"});
  run_double::LastRun().events->LoopStarted(4, 0, 1234567);
  Post({true, true, 2, OutcomeNone, "[test 5/8 pass 2/4] Block copy, sparse inversions, overlapping"});
  run_double::LastRun().events->PassStarted({5, 8, 2, 4, "Block copy, sparse inversions, overlapping"});
  Post({true, true, 3, OutcomeNone, "Error at: 0000F014h (at 0 MiB)   expected:11000000b  found:11001000b"});
  Post({true, false, 3, OutcomeNone,
        "Chunk 3 of 16: 1 address, 1 bad word at 0x5D00F014 in all tested memory; word expected 0x5A3C17C0, found "
        "0x5A3C17C8 (XOR 0x00000008); failing bits: 3 (1)"});
  run_double::LastRun().events->PassEnded({40, 1u << 30});
  run_double::FinishRun(OutcomeFailed, false, "");
  QCoreApplication::sendPostedEvents(&View(), 0);

  auto* box = View().findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
  QCOMPARE(box->toPlainText().split(u'\n').first(), QStringLiteral("Loop 4, test 5 of 8, pass 19 of 51"));
  QTextCursor end = box->textCursor();
  end.movePosition(QTextCursor::End);
  end.movePosition(QTextCursor::PreviousBlock);
  QCOMPARE(end.block().text(), QStringLiteral("Outcome: FAILED!"));
  QVERIFY2(box->cursorRect(end).bottom() < box->viewport()->height(), qPrintable(box->toPlainText()));
  SaveScreenshot(Frame(), QStringLiteral("main-window-repeat-failed"));
}

}  // namespace quillotron

int main(int argc, char** argv) {
  quillotron::CQuillotronApp app(argc, argv);
  quillotron::UseTemporarySettings();
  quillotron::MainFrameTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_frame_test.moc"
