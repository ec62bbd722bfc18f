#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "device/discovery.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "runner/test_plans.h"
#include "testing/run_start_double.h"
#include "ui/gui_test_support.h"
#include "ui/log_win.h"
#include "ui/progress_event.h"
#include "ui/quillotron_view.h"
#include "ui/run_settings.h"
#include "ui/web_addresses.h"

Q_DECLARE_METATYPE(quillotron::ProgressMessage)
Q_DECLARE_METATYPE(quillotron::RunSettings)
Q_DECLARE_METATYPE(quillotron::PlanChoice)

namespace quillotron {

using Platforms = std::vector<PlatformInfo>;
using Records = QList<ProgressMessage>;

namespace {

// Recognisable handles that nothing dereferences.
cl_device_id DeviceHandle(int platform, int device) {
  return reinterpret_cast<cl_device_id>(static_cast<std::uintptr_t>(0xD0000 + platform * 16 + device));
}

PlatformInfo Platform(int index, int deviceCount, int defaultDevice) {
  PlatformInfo platform;
  platform.name = "Platform " + std::to_string(index + 1);
  platform.version = "OpenCL 1." + std::to_string(index) + " Vendor" + std::to_string(index + 1);
  for (int d = 0; d < deviceCount; ++d) {
    DeviceInfo device;
    device.id = DeviceHandle(index, d);
    device.name = "GPU " + std::to_string(index + 1) + "." + std::to_string(d + 1);
    device.version = "OpenCL 1.2 dev" + std::to_string(d + 1);
    device.driverVersion = "31.0." + std::to_string(d);
    platform.devices.push_back(device);
  }
  platform.defaultDeviceIndex = defaultDevice;
  return platform;
}

// A discovery that found these suitable platforms and no failure.
Discovery Suitable(Platforms platforms) {
  Discovery discovery;
  discovery.suitable = std::move(platforms);
  return discovery;
}

// Platform(index, 2, 0) whose second device tells its card's PCI address.
PlatformInfo PlatformWithPci(int index) {
  PlatformInfo platform = Platform(index, 2, 0);
  platform.devices[1].identity.pciBusId = "0000:65:00.0";
  return platform;
}

ProgressMessage Line(int level, const char* text, bool toLog = true, bool toScreen = true) {
  return ProgressMessage{toLog, toScreen, level, OutcomeNone, text};
}

ProgressMessage Final(RunOutcome outcome, bool flags, const char* text = "") {
  return ProgressMessage{flags, flags, 1, outcome, text};
}

const TestPlan& Standard() { return PlanOf(PlanChoice::Standard); }

// The start of pass `pass` of test `test` of the standard plan, both counted
// from 1, as the worker tells it.
PassStart TestPass(int test, int pass) {
  return PassStart{test, 8, pass, Standard().tests[static_cast<size_t>(test - 1)].passes, "Block copy"};
}

// The start of the plan's pass `number`, counted from 1 over all its tests.
PassStart PlanPass(int number) {
  size_t test = 0;
  while (number > Standard().tests[test].passes) number -= Standard().tests[test++].passes;
  return TestPass(static_cast<int>(test) + 1, number);
}

// The plan's passes `first` to `last`, each started and ended.
void RunPasses(RunEvents& events, int first, int last) {
  for (int number = first; number <= last; ++number) {
    events.PassStarted(PlanPass(number));
    events.PassEnded({1, 4096});
  }
}

QStringList Entries(const QComboBox& list) {
  QStringList entries;
  for (int i = 0; i < list.count(); ++i) entries.append(list.itemText(i));
  return entries;
}

}  // namespace

class ViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void FirstUpdateFillsTheLists_data();
  void FirstUpdateFillsTheLists();
  void ProgressHandlerKeepsOneLinePerLevel_data();
  void ProgressHandlerKeepsOneLinePerLevel();
  void ControlsFollowTheRun_data();
  void ControlsFollowTheRun();
  void AHungDeviceIsToldAndNoRunStartsAfterIt();
  void PlanStepsShowTheLoopAndTheShareDone_data();
  void PlanStepsShowTheLoopAndTheShareDone();
  void PlanStepsFromTheWorkerFollowItsRecords();
  void DecliningTheWarningLeavesTheViewIdle_data();
  void DecliningTheWarningLeavesTheViewIdle();
  void RunHeaderIsTenLinesBeforeInitializing();
  void TwoRunsKeepBothRunsInTheLog();
  void RecordsFromTheWorkerArriveInOrderDuringAModalDialog();
  void LinkLineOpensTheSiteFromTheKeyboard();
  void TabOrderFollowsTheForm();
  void OptionsReachTheRun_data();
  void OptionsReachTheRun();
  void SettingsSurviveANewView();
  void StoredSettingsARunCannotUseAreLeftAtTheirDefaults();

 private:
  void StartRunWithProceed();
  void Deliver();
  QPushButton& Button() { return *view->findChild<QPushButton*>(QStringLiteral("runStopButton")); }
  QCheckBox& RepeatCheck() { return *view->findChild<QCheckBox*>(QStringLiteral("repeatCheck")); }
  int Bar() { return view->findChild<QProgressBar*>(QStringLiteral("planBar"))->value(); }
  QComboBox& PlatformList() { return *view->findChild<QComboBox*>(QStringLiteral("platformList")); }
  QComboBox& DeviceList() { return *view->findChild<QComboBox*>(QStringLiteral("deviceList")); }
  QString Screen() { return view->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText(); }

  std::unique_ptr<CQuillotronView> view;
};

void ViewTest::init() {
  run_double::Reset();
  SaveRunSettings(RunSettings{});
  view = std::make_unique<CQuillotronView>(nullptr);
  view->OnInitialUpdate(Suitable({Platform(0, 1, 0)}));
  view->show();
  QVERIFY(QTest::qWaitForWindowExposed(view.get()));
}

void ViewTest::cleanup() {
  view.reset();
}

void ViewTest::StartRunWithProceed() {
  ModalResponder proceed(PressDefaultButton);
  Button().click();
  QVERIFY(proceed.Answered());
}

// Progress records and plan steps alike, in the order they were posted.
void ViewTest::Deliver() { QCoreApplication::sendPostedEvents(view.get(), 0); }

void ViewTest::FirstUpdateFillsTheLists_data() {
  QTest::addColumn<Platforms>("platforms");
  QTest::addColumn<QString>("pending");
  QTest::addColumn<QStringList>("platformEntries");
  QTest::addColumn<QStringList>("deviceEntries");
  QTest::addColumn<int>("selectedDevice");
  QTest::addColumn<QString>("screen");
  QTest::addColumn<bool>("runnable");

  QTest::newRow("no platform") << Platforms{} << QString() << QStringList{} << QStringList{} << -1
                               << QStringLiteral("No suitable devices.") << false;
  QTest::newRow("no platform, pending error")
      << Platforms{} << QStringLiteral("Cant find any OpenCL devices.") << QStringList{} << QStringList{} << -1
      << QStringLiteral("Error: Cant find any OpenCL devices.") << false;
  QTest::newRow("platform, pending error")
      << Platforms{Platform(0, 1, 0)} << QStringLiteral("Can't get device IDs")
      << QStringList{QStringLiteral("(1) Platform 1")} << QStringList{QStringLiteral("(1) GPU 1.1")} << 0
      << QStringLiteral("Error: Can't get device IDs") << true;
  QTest::newRow("no default device selects the first")
      << Platforms{Platform(0, 3, -1)} << QString() << QStringList{QStringLiteral("(1) Platform 1")}
      << QStringList{QStringLiteral("(1) GPU 1.1"), QStringLiteral("(2) GPU 1.2"), QStringLiteral("(3) GPU 1.3")} << 0
      << QString() << true;
  QTest::newRow("default device 2 selects the third")
      << Platforms{Platform(0, 3, 2)} << QString() << QStringList{QStringLiteral("(1) Platform 1")}
      << QStringList{QStringLiteral("(1) GPU 1.1"), QStringLiteral("(2) GPU 1.2"), QStringLiteral("(3) GPU 1.3")} << 2
      << QString() << true;
  QTest::newRow("platforms by name, not version, the first selected")
      << Platforms{Platform(0, 1, 0), Platform(1, 2, 1)} << QString()
      << QStringList{QStringLiteral("(1) Platform 1"), QStringLiteral("(2) Platform 2")}
      << QStringList{QStringLiteral("(1) GPU 1.1")} << 0 << QString() << true;
  QTest::newRow("a card's PCI address beside its name")
      << Platforms{PlatformWithPci(0)} << QString() << QStringList{QStringLiteral("(1) Platform 1")}
      << QStringList{QStringLiteral("(1) GPU 1.1"), QStringLiteral("(2) GPU 1.2 (PCI 0000:65:00.0)")} << 0 << QString()
      << true;
}

void ViewTest::FirstUpdateFillsTheLists() {
  QFETCH(Platforms, platforms);
  QFETCH(QString, pending);
  QFETCH(QStringList, platformEntries);
  QFETCH(QStringList, deviceEntries);
  QFETCH(int, selectedDevice);
  QFETCH(QString, screen);
  QFETCH(bool, runnable);

  Discovery discovery = Suitable(platforms);
  if (!pending.isEmpty()) discovery.pendingError.Set(pending.toStdString());
  // Twice, as after a new document: the lists are refilled, not extended.
  view->OnInitialUpdate(discovery);
  view->OnInitialUpdate(discovery);

  QCOMPARE(Entries(PlatformList()), platformEntries);
  QCOMPARE(PlatformList().currentIndex(), platformEntries.isEmpty() ? -1 : 0);
  QCOMPARE(Entries(DeviceList()), deviceEntries);
  QCOMPARE(DeviceList().currentIndex(), selectedDevice);
  QCOMPARE(Screen(), screen);
  QCOMPARE(Button().isEnabled(), runnable);
  QCOMPARE(Button().text(), QStringLiteral("&Run Test"));
}

void ViewTest::ProgressHandlerKeepsOneLinePerLevel_data() {
  QTest::addColumn<Records>("before");
  QTest::addColumn<ProgressMessage>("record");
  QTest::addColumn<QString>("screen");
  QTest::addColumn<QString>("log");

  const Records threeLevels{Line(1, "A"), Line(2, "B"), Line(3, "C")};
  QTest::newRow("first line") << Records{} << Line(1, "Initializing") << "Initializing\n"
                              << "Initializing\n";
  QTest::newRow("deeper line indented in the log") << Records{Line(1, "A")} << Line(2, "Seed") << "A\nSeed\n"
                                                   << "A\n\tSeed\n";
  QTest::newRow("level 3 over one line leaves level 2 empty")
      << Records{Line(1, "A")} << Line(3, "C") << "A\n\nC\n" << "A\n\t\tC\n";
  QTest::newRow("level 1 cuts the deeper lines") << threeLevels << Line(1, "D") << "D\n" << "A\n\tB\n\t\tC\nD\n";
  QTest::newRow("same level overwrites") << threeLevels << Line(2, "E") << "A\nE\n" << "A\n\tB\n\t\tC\n\tE\n";
  QTest::newRow("level 0 empties the screen and logs nothing")
      << threeLevels << Line(0, "gone") << "" << "A\n\tB\n\t\tC\n";
  QTest::newRow("negative level empties the screen and logs nothing")
      << threeLevels << Line(-2, "gone") << "" << "A\n\tB\n\t\tC\n";
  QTest::newRow("log-only line leaves the screen") << threeLevels << Line(2, "chunk", true, false) << "A\nB\nC\n"
                                                   << "A\n\tB\n\t\tC\n\tchunk\n";
  QTest::newRow("screen-only line stays out of the log")
      << Records{Line(1, "A")} << Line(2, "Pass 3", false, true) << "A\nPass 3\n" << "A\n";
  QTest::newRow("final OK") << threeLevels << Final(OutcomeOk, true, "All tests OK.") << "All tests OK.\n"
                            << "A\n\tB\n\t\tC\nAll tests OK.\n";
  QTest::newRow("final FAILED after the report")
      << Records{Line(1, "A"), Line(2, "Test 1"), Line(3, "Mismatch at 00001000h")} << Final(OutcomeFailed, false)
      << "A\nTest 1\nMismatch at 00001000h\nOutcome: FAILED!\n"
      << "A\n\tTest 1\n\t\tMismatch at 00001000h\nOutcome: FAILED!\n";
  QTest::newRow("final error of its own")
      << Records{Line(1, "A"), Line(2, "B")} << Final(OutcomeError, true, "Not enough memory!")
      << "Not enough memory!\nTesting incomplete!\n"
      << "A\n\tB\nNot enough memory!\nTesting incomplete!\n";
  QTest::newRow("final error after the report")
      << Records{Line(1, "A"), Line(3, "Error 5020: Error waiting command queue to finish write!")}
      << Final(OutcomeError, false) << "A\n\nError 5020: Error waiting command queue to finish write!\nTesting incomplete!\n"
      << "A\n\t\tError 5020: Error waiting command queue to finish write!\nTesting incomplete!\n";
  QTest::newRow("final stopped adds nothing")
      << Records{Line(1, "A"), Line(2, "Test 2"), Line(3, "Stopped by user.")} << Final(OutcomeStopped, false)
      << "A\nTest 2\nStopped by user.\n" << "A\n\tTest 2\n\t\tStopped by user.\n";
}

void ViewTest::ProgressHandlerKeepsOneLinePerLevel() {
  QFETCH(Records, before);
  QFETCH(ProgressMessage, record);
  QFETCH(QString, screen);
  QFETCH(QString, log);

  for (const ProgressMessage& line : before) view->PostProgress(std::make_unique<ProgressMessage>(line));
  view->PostProgress(std::make_unique<ProgressMessage>(record));
  Deliver();
  QCOMPARE(Screen(), screen);
  QCOMPARE(view->ExecutionLog(), log);
}

// A run repeated until stopped is stopped in the cases that press Stop.
void ViewTest::ControlsFollowTheRun_data() {
  QTest::addColumn<bool>("pressStop");
  QTest::addColumn<ProgressMessage>("final");
  for (bool pressStop : {false, true}) {
    const char* stop = pressStop ? "repeated, stop requested, " : "";
    QTest::addRow("%sOK", stop) << pressStop << Final(OutcomeOk, true, "All tests OK.");
    QTest::addRow("%sFAILED", stop) << pressStop << Final(OutcomeFailed, false);
    QTest::addRow("%serror", stop) << pressStop << Final(OutcomeError, false);
    QTest::addRow("%sstopped", stop) << pressStop << Final(OutcomeStopped, false);
  }
}

void ViewTest::ControlsFollowTheRun() {
  QFETCH(bool, pressStop);
  QFETCH(ProgressMessage, final);
  view->OnInitialUpdate(Suitable({Platform(0, 1, 0), Platform(1, 3, 1)}));
  PlatformList().setCurrentIndex(1);
  DeviceList().setCurrentIndex(2);
  RepeatCheck().setChecked(pressStop);

  StartRunWithProceed();
  QCOMPARE(run_double::LastRun().options.loops, pressStop ? 0u : 1u);
  QVERIFY(run_double::LastRun().events != nullptr);
  QCOMPARE(run_double::startedRuns().count, 1);
  QCOMPARE(run_double::LastRun().receiver, static_cast<ProgressReceiver*>(view.get()));
  QCOMPARE(run_double::LastRun().device, DeviceHandle(1, 2));
  QCOMPARE(Button().text(), QStringLiteral("&Stop"));
  QVERIFY(Button().isEnabled());
  QVERIFY(!PlatformList().isEnabled());
  QVERIFY(!DeviceList().isEnabled());
  QVERIFY(!RepeatCheck().isEnabled());
  QVERIFY(view->RunInProgress());

  if (pressStop) {
    Button().click();
    QVERIFY(stopRequested.load());
    QCOMPARE(Button().text(), QStringLiteral("&Stop"));
    QVERIFY(!Button().isEnabled());
    QVERIFY(!PlatformList().isEnabled());
  }
  view->PostProgress(std::make_unique<ProgressMessage>(Line(2, "a line before the end")));
  Deliver();
  QCOMPARE(Button().text(), QStringLiteral("&Stop"));

  run_double::LastRun().done.store(true);
  view->PostProgress(std::make_unique<ProgressMessage>(final));
  Deliver();
  QCOMPARE(Button().text(), QStringLiteral("&Run Test"));
  QVERIFY(Button().isEnabled());
  QVERIFY(PlatformList().isEnabled());
  QVERIFY(DeviceList().isEnabled());
  QVERIFY(RepeatCheck().isEnabled());
  QCOMPARE(RepeatCheck().isChecked(), pressStop);
  QVERIFY(!view->RunInProgress());
  QCOMPARE(run_double::startedRuns().count, 1);
}

void ViewTest::AHungDeviceIsToldAndNoRunStartsAfterIt() {
  StartRunWithProceed();
  view->PostProgress(std::make_unique<ProgressMessage>(
      Line(3, "Error 474: The device did not finish the randomFillCheck kernel within 61 s!")));
  run_double::LastRun().hung.store(true);
  run_double::LastRun().done.store(true);
  view->PostProgress(std::make_unique<ProgressMessage>(Final(OutcomeError, false)));
  Deliver();
  QVERIFY2(Screen().endsWith(QStringLiteral("within 61 s!\nTesting incomplete!\n"
                                            "The device hung: quit and start Quillotron again to run another test.\n")),
           qPrintable(Screen()));
  QVERIFY(!view->RunInProgress());
  QVERIFY(!Button().isEnabled());
  QVERIFY(!PlatformList().isEnabled());
  QVERIFY(!DeviceList().isEnabled());
}

void ViewTest::PlanStepsShowTheLoopAndTheShareDone_data() {
  QTest::addColumn<std::function<void(RunEvents&)>>("steps");
  QTest::addColumn<QString>("loopLine");
  QTest::addColumn<int>("passesDone");
  using Steps = std::function<void(RunEvents&)>;

  QTest::newRow("a single run has no loop line") << Steps([](RunEvents& e) {
    e.LoopStarted(1, 1, 7);
    RunPasses(e, 1, 6);
    e.PassStarted(PlanPass(7));
  }) << QString() << 6;
  QTest::newRow("a run told of no loop counts its passes") << Steps([](RunEvents& e) { RunPasses(e, 1, 3); })
                                                          << QString() << 3;
  QTest::newRow("a repeated run names the loop as it starts")
      << Steps([](RunEvents& e) { e.LoopStarted(3, 0, 7); }) << QStringLiteral("Loop 3") << 0;
  QTest::newRow("the pass counts over the whole plan") << Steps([](RunEvents& e) {
    e.LoopStarted(3, 0, 7);
    RunPasses(e, 1, 4);
    e.PassStarted(TestPass(2, 1));
  }) << QStringLiteral("Loop 3, test 2 of 8, pass 5 of 51") << 4;
  QTest::newRow("the plan's last pass fills the bar") << Steps([](RunEvents& e) {
    e.LoopStarted(1, 0, 7);
    RunPasses(e, 1, 51);
  }) << QStringLiteral("Loop 1, test 8 of 8, pass 51 of 51") << 51;
  QTest::newRow("the next loop starts the bar again") << Steps([](RunEvents& e) {
    e.LoopStarted(1, 0, 7);
    RunPasses(e, 1, 51);
    e.LoopStarted(2, 0, 8);
  }) << QStringLiteral("Loop 2") << 0;
  QTest::newRow("a counted number of loops shows the loop too") << Steps([](RunEvents& e) {
    e.LoopStarted(2, 3, 7);
    e.PassStarted(TestPass(8, 14));
  }) << QStringLiteral("Loop 2, test 8 of 8, pass 51 of 51") << 0;
  QTest::newRow("a pass outside the plan changes nothing") << Steps([](RunEvents& e) {
    e.LoopStarted(2, 0, 7);
    e.PassStarted(TestPass(2, 1));
    e.PassStarted(PassStart{9, 8, 1, 1, "none"});
    e.PassStarted(PassStart{2, 8, 3, 2, "none"});
    e.PassStarted(PassStart{0, 8, 1, 4, "none"});
    e.PassEnded({1, 4096});
  }) << QStringLiteral("Loop 2, test 2 of 8, pass 5 of 51") << 5;
}

void ViewTest::PlanStepsShowTheLoopAndTheShareDone() {
  QFETCH(std::function<void(RunEvents&)>, steps);
  QFETCH(QString, loopLine);
  QFETCH(int, passesDone);
  StartRunWithProceed();
  QVERIFY(run_double::LastRun().events != nullptr);
  view->PostProgress(std::make_unique<ProgressMessage>(Line(1, "Allocated 64 MiB total, in 2 chunks")));
  view->PostProgress(std::make_unique<ProgressMessage>(Line(2, "[test 1/8 pass 1/4] Random data, sequential")));
  steps(*run_double::LastRun().events);
  Deliver();

  const QString workerLines = QStringLiteral("Allocated 64 MiB total, in 2 chunks\n[test 1/8 pass 1/4] Random data, sequential\n");
  QCOMPARE(Screen(), loopLine.isEmpty() ? workerLines : loopLine + u'\n' + workerLines);
  QCOMPARE(Bar(), passesDone);
  QVERIFY(!view->ExecutionLog().contains(QStringLiteral("Loop")));
}

// The worker posts its records and tells its events on its own thread; the
// view shows both in the order they happened, up to a stop in the second loop.
void ViewTest::PlanStepsFromTheWorkerFollowItsRecords() {
  RepeatCheck().setChecked(true);
  StartRunWithProceed();
  RunEvents* events = run_double::LastRun().events;
  QVERIFY(events != nullptr);
  std::thread worker([this, events] {
    view->PostProgress(std::make_unique<ProgressMessage>(Line(1, "Allocated 64 MiB total, in 2 chunks")));
    for (std::uint32_t loop = 1; loop <= 2; ++loop) {
      events->LoopStarted(loop, 0, 100 + loop);
      for (int number = 1; number <= (loop == 1 ? 51 : 9); ++number) {
        const PassStart pass = PlanPass(number);
        view->PostProgress(std::make_unique<ProgressMessage>(
            ProgressMessage{true, true, 2, OutcomeNone, "[test " + std::to_string(pass.test) + "/8]"}));
        events->PassStarted(pass);
        if (loop == 1 || number < 9) events->PassEnded({1, 4096});
      }
    }
    view->PostProgress(std::make_unique<ProgressMessage>(Line(3, "Stopped by user.")));
    run_double::FinishRun(OutcomeStopped, false, "");
  });
  worker.join();
  Deliver();

  QCOMPARE(Screen(), QStringLiteral("Loop 2, test 3 of 8, pass 9 of 51\nAllocated 64 MiB total, in 2 chunks\n"
                                    "[test 3/8]\nStopped by user.\n"));
  QCOMPARE(Bar(), 8);
  QCOMPARE(Button().text(), QStringLiteral("&Run Test"));
}

void ViewTest::DecliningTheWarningLeavesTheViewIdle_data() {
  QTest::addColumn<std::function<void(QWidget&)>>("decline");
  QTest::newRow("Abort") << std::function<void(QWidget&)>(
      [](QWidget& d) { d.findChild<QPushButton*>(QStringLiteral("abortButton"))->click(); });
  QTest::newRow("Escape") << std::function<void(QWidget&)>([](QWidget& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  QTest::newRow("close") << std::function<void(QWidget&)>([](QWidget& d) { d.close(); });
}

void ViewTest::DecliningTheWarningLeavesTheViewIdle() {
  QFETCH(std::function<void(QWidget&)>, decline);
  QString screenDuringWarning;
  ModalResponder responder([&](QWidget& dialog) {
    screenDuringWarning = Screen();
    decline(dialog);
  });
  Button().click();
  QVERIFY(responder.Answered());
  QCOMPARE(responder.ClassName(), QStringLiteral("quillotron::WarningWin"));
  QCOMPARE(screenDuringWarning, QStringLiteral("Starting..."));
  QCOMPARE(Screen(), QString());
  QCOMPARE(view->ExecutionLog(), QString());
  QCOMPARE(run_double::startedRuns().count, 0);
  QCOMPARE(Button().text(), QStringLiteral("&Run Test"));
  QVERIFY(Button().isEnabled());
  QVERIFY(PlatformList().isEnabled());
}

void ViewTest::RunHeaderIsTenLinesBeforeInitializing() {
  view->OnInitialUpdate(Suitable({Platform(0, 1, 0), Platform(1, 3, 0)}));
  PlatformList().setCurrentIndex(1);
  DeviceList().setCurrentIndex(2);
  StartRunWithProceed();

  const QStringList lines = view->ExecutionLog().split(u'\n');
  const QStringList expected{
      QStringLiteral("===================================================="),
      QStringLiteral("Quillotron v1.2"),
      QStringLiteral("Platform name   :Platform 2"),
      QStringLiteral("Platform version:OpenCL 1.1 Vendor2"),
      QStringLiteral("Device name     :GPU 2.3"),
      QStringLiteral("Device version  :OpenCL 1.2 dev3"),
      QStringLiteral("Driver version  :31.0.2"),
      QStringLiteral("Platform selected #: 2"),
      QStringLiteral("Device selected #: 3"),
  };
  QCOMPARE(lines.mid(0, expected.size()), expected);
  QVERIFY2(QRegularExpression(QStringLiteral("^Time: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"))
               .match(lines.value(expected.size()))
               .hasMatch(),
           qPrintable(lines.value(expected.size())));
  QCOMPARE(lines.mid(expected.size() + 1), (QStringList{QStringLiteral("Initializing"), QString()}));
  QCOMPARE(Screen(), QStringLiteral("Initializing\n"));
}

void ViewTest::TwoRunsKeepBothRunsInTheLog() {
  for (int run = 0; run < 2; ++run) {
    StartRunWithProceed();
    view->PostProgress(std::make_unique<ProgressMessage>(Line(2, run == 0 ? "first run" : "second run")));
    run_double::FinishRun(OutcomeOk, true, "All tests OK.");
    Deliver();
  }
  const QString log = view->ExecutionLog();
  QCOMPARE(log.count(QStringLiteral("====================================================\n")), 2);
  QVERIFY(log.startsWith(QStringLiteral("====")));
  // Each run ends with its summary after an empty line, as the command line's does.
  const qsizetype firstEnd = log.indexOf(QStringLiteral("\tfirst run\nAll tests OK.\n\nSummary of the run\n"));
  QVERIFY2(firstEnd > 0, qPrintable(log));
  QVERIFY(log.indexOf(QStringLiteral("\n===="), firstEnd) > firstEnd);
  QVERIFY2(log.contains(QStringLiteral("Initializing\n\tsecond run\nAll tests OK.\n\nSummary of the run\n")),
           qPrintable(log));
  QCOMPARE(run_double::startedRuns().count, 2);
}

void ViewTest::RecordsFromTheWorkerArriveInOrderDuringAModalDialog() {
  constexpr int kLines = 300;
  QString logWhileOpen;
  ModalResponder responder([&](QWidget& dialog) {
    std::thread worker([this] {
      for (int i = 0; i < kLines; ++i) {
        view->PostProgress(std::make_unique<ProgressMessage>(
            ProgressMessage{true, true, 1 + i % 2, OutcomeNone, std::to_string(i)}));
      }
    });
    worker.join();
    QTest::qWait(20);
    logWhileOpen = view->ExecutionLog();
    dialog.close();
  });
  LogWin log(view.get());
  log.exec();
  QVERIFY(responder.Answered());

  QString expected;
  for (int i = 0; i < kLines; ++i) expected += (i % 2 ? QStringLiteral("\t") : QString()) + QString::number(i) + u'\n';
  QCOMPARE(logWhileOpen, expected);
  QCOMPARE(Screen(), QStringLiteral("298\n299\n"));
}

void ViewTest::LinkLineOpensTheSiteFromTheKeyboard() {
  OpenedUrls opened;
  QWidget* link = view->findChild<QWidget*>(QStringLiteral("linkLine"));
  view->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(view.get()));
  view->findChild<QWidget*>(QStringLiteral("platformList"))->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), link);
  QTest::keyClick(link, Qt::Key_Return);
  QCOMPARE(opened.Urls(), QList<QUrl>{QUrl(QString::fromUtf8(SiteUrl))});
}

void ViewTest::TabOrderFollowsTheForm() {
  QStringList order;
  QWidget* widget = &Button();
  for (int i = 0; i < 6; ++i) {
    order.append(widget->objectName());
    do {
      widget = widget->nextInFocusChain();
    } while (!(widget->focusPolicy() & Qt::TabFocus));
  }
  QCOMPARE(order, (QStringList{QStringLiteral("runStopButton"), QStringLiteral("repeatCheck"), QStringLiteral("deviceList"),
                               QStringLiteral("platformList"), QStringLiteral("linkLine"), QStringLiteral("logBox")}));
  QCOMPARE(widget, &Button());
}

void ViewTest::OptionsReachTheRun_data() {
  QTest::addColumn<RunSettings>("settings");
  QTest::addColumn<bool>("repeat");
  QTest::addColumn<std::uint64_t>("memoryLimit");
  QTest::addColumn<PlanChoice>("plan");
  QTest::addColumn<std::uint32_t>("loops");
  QTest::addColumn<qint64>("durationMs");
  QTest::addColumn<bool>("keepGoing");
  constexpr std::uint64_t kGiB = 1ull << 30;
  QTest::newRow("the defaults: once, all the memory")
      << RunSettings{} << false << std::uint64_t{0} << PlanChoice::Standard << 1u << qint64{0} << false;
  QTest::newRow("a limit in MiB") << RunSettings{.memoryLimit = QStringLiteral("1024")} << false << kGiB
                                  << PlanChoice::Standard << 1u << qint64{0} << false;
  QTest::newRow("a limit as a share of the device's 4 GiB")
      << RunSettings{.memoryLimit = QStringLiteral("25%")} << false << kGiB << PlanChoice::Standard << 1u << qint64{0}
      << false;
  QTest::newRow("a limit above the memory, as the command line passes it")
      << RunSettings{.memoryLimit = QStringLiteral("16g")} << false << 16 * kGiB << PlanChoice::Standard << 1u
      << qint64{0} << false;
  QTest::newRow("a plan and loops") << RunSettings{.plan = PlanChoice::Extended, .loops = 5} << false
                                    << std::uint64_t{0} << PlanChoice::Extended << 5u << qint64{0} << false;
  QTest::newRow("a duration alone loops as long as it lasts")
      << RunSettings{.duration = QStringLiteral("90s")} << false << std::uint64_t{0} << PlanChoice::Standard << 0u
      << qint64{90000} << false;
  QTest::newRow("a duration and loops: whichever ends first")
      << RunSettings{.loops = 3, .duration = QStringLiteral("2h")} << false << std::uint64_t{0} << PlanChoice::Standard
      << 3u << qint64{7200000} << false;
  QTest::newRow("repeated until stopped over the loops")
      << RunSettings{.loops = 3} << true << std::uint64_t{0} << PlanChoice::Standard << 0u << qint64{0} << false;
  QTest::newRow("keep going") << RunSettings{.keepGoing = true} << false << std::uint64_t{0} << PlanChoice::Standard
                              << 1u << qint64{0} << true;
}

void ViewTest::OptionsReachTheRun() {
  QFETCH(RunSettings, settings);
  QFETCH(bool, repeat);
  QFETCH(std::uint64_t, memoryLimit);
  QFETCH(PlanChoice, plan);
  QFETCH(std::uint32_t, loops);
  QFETCH(qint64, durationMs);
  QFETCH(bool, keepGoing);
  PlatformInfo platform = Platform(0, 1, 0);
  platform.devices[0].globalMemSize = 4ull << 30;
  view->OnInitialUpdate(Suitable({platform}));
  view->SetSettings(settings);
  RepeatCheck().setChecked(repeat);
  StartRunWithProceed();
  const RunOptions& options = run_double::LastRun().options;
  QCOMPARE(options.memoryLimit, memoryLimit);
  QCOMPARE(options.plan, plan);
  QCOMPARE(options.loops, loops);
  QCOMPARE(static_cast<qint64>(options.duration.count()), durationMs);
  QCOMPARE(options.keepGoing, keepGoing);
  QCOMPARE(Bar(), 0);
  QCOMPARE(view->findChild<QProgressBar*>(QStringLiteral("planBar"))->maximum(), PlanPasses(PlanOf(plan)));
}

void ViewTest::SettingsSurviveANewView() {
  auto* planLine = view->findChild<QLabel*>(QStringLiteral("planLine"));
  QCOMPARE(planLine->text(), QStringLiteral("Plan: standard"));
  const RunSettings chosen{.memoryLimit = QStringLiteral("90%"),
                           .plan = PlanChoice::Quick,
                           .loops = 4,
                           .duration = QStringLiteral("8h"),
                           .keepGoing = true,
                           .processorDevices = true};
  view->SetSettings(chosen);
  QCOMPARE(planLine->text(), QStringLiteral("Plan: quick"));
  view->SetPlan(PlanChoice::Extended);
  QCOMPARE(planLine->text(), QStringLiteral("Plan: extended"));

  view = std::make_unique<CQuillotronView>(nullptr);
  RunSettings expected = chosen;
  expected.plan = PlanChoice::Extended;
  QCOMPARE(view->Settings(), expected);
  QCOMPARE(view->OfferedDevices(), DeviceTypes::Any);
  QCOMPARE(view->findChild<QLabel*>(QStringLiteral("planLine"))->text(), QStringLiteral("Plan: extended"));
}

// The settings file is anyone's to edit.
void ViewTest::StoredSettingsARunCannotUseAreLeftAtTheirDefaults() {
  {
    QSettings stored(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Quillotron"));
    stored.beginGroup(QStringLiteral("Run"));
    stored.setValue(QStringLiteral("MemoryLimit"), QStringLiteral("8"));
    stored.setValue(QStringLiteral("Plan"), QStringLiteral("thorough"));
    stored.setValue(QStringLiteral("Loops"), QStringLiteral("0"));
    stored.setValue(QStringLiteral("Duration"), QStringLiteral("forever"));
  }
  view = std::make_unique<CQuillotronView>(nullptr);
  QCOMPARE(view->Settings(), RunSettings{});

  {
    QSettings stored(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Quillotron"));
    stored.setValue(QStringLiteral("Run/Loops"), QStringLiteral("99999999999"));
  }
  view = std::make_unique<CQuillotronView>(nullptr);
  QCOMPARE(view->Settings().loops, 1u);
}

}  // namespace quillotron

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillotron::UseTemporarySettings();
  quillotron::ViewTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "view_test.moc"
