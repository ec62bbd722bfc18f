#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "ui/gui_test_support.h"
#include "ui/main_frame.h"
#include "ui/quillotron_doc.h"
#include "ui/quillotron_view.h"
#include "ui/verdict_box.h"

namespace quillotron {

// Whole runs on this machine's OpenCL device, which the test command turns
// into a small GPU with the fault-injection shim. With a corruption set for
// the shim the run has to end in a failure report.
class RunEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void RunEndsAsTheDeviceDeserves();
  void RepeatedRunGoesOnUntilStopped();
  void QuickPlanRunsItsTwoPasses();
};

namespace {

// Every run takes longer than the default wait of QTRY.
constexpr int kRunTimeoutMs = 600000;

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What differs between two runs of the same seed on the same device: their
// times and their rates.
QByteArray Timeless(const QByteArray& jsonLines) {
  QByteArray out;
  for (const QByteArray& line : jsonLines.split('\n')) {
    if (line.isEmpty()) continue;
    nlohmann::json event = nlohmann::json::parse(line.toStdString());
    for (const char* key : {"time", "milliseconds", "gigabytesPerSecond", "wallSeconds"}) event.erase(key);
    out += QByteArray::fromStdString(event.dump()) + '\n';
  }
  return out;
}

QByteArray TimelessLog(const QByteArray& log) {
  QByteArray out;
  for (const QByteArray& line : log.split('\n')) {
    if (line.startsWith("Time: ") || line.startsWith("\tTest time: ") || line.startsWith("Total time: ") ||
        line.startsWith("Bandwidth: ") || line.startsWith("Wall time: "))
      continue;
    out += line + '\n';
  }
  return out;
}

// Saves the window's log, JSON Lines and report of its one run, runs the
// command line on the same device with the same seed, and compares what
// both wrote: the same lines but for times and rates, the same page.
void SavedFilesMatchTheCommandLine(CQuillotronView& view) {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  // The report names the run by its file, which the window names after the machine.
  const QString jsonPath = folder.filePath(QSysInfo::machineHostName() + QStringLiteral(".jsonl"));
  QCOMPARE(view.SaveLog(folder.filePath(QStringLiteral("window.log"))), QString());
  QCOMPARE(view.SaveJsonLines(jsonPath), QString());
  QCOMPARE(view.SaveReport(folder.filePath(QStringLiteral("window.html"))), QString());
  const QByteArray windowLines = Contents(jsonPath);
  QVERIFY(windowLines.endsWith("\n"));
  const nlohmann::json start = nlohmann::json::parse(windowLines.left(windowLines.indexOf('\n')).toStdString());
  const QString seed = QString::number(start.at("seed").get<std::uint64_t>());

  const QString cli = QDir::current().filePath(QStringLiteral("quillotron-cli"));
  QProcess run;
  // A lock of its own: the other tests of the device may run the command line beside this one.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QUILLOTRON_LOCK_DIR"), folder.path());
  run.setProcessEnvironment(environment);
  run.setStandardOutputFile(folder.filePath(QStringLiteral("cli.log")));
  run.start(cli, {QStringLiteral("run"), QStringLiteral("--no-supervisor"), QStringLiteral("--seed"), seed,
                  QStringLiteral("--json"), folder.filePath(QStringLiteral("cli.jsonl"))});
  QVERIFY(run.waitForFinished(kRunTimeoutMs));
  QCOMPARE(Timeless(windowLines), Timeless(Contents(folder.filePath(QStringLiteral("cli.jsonl")))));
  QCOMPARE(TimelessLog(Contents(folder.filePath(QStringLiteral("window.log")))),
           TimelessLog(Contents(folder.filePath(QStringLiteral("cli.log")))));

  QProcess report;
  report.setWorkingDirectory(folder.path());
  report.start(cli, {QStringLiteral("report"), QFileInfo(jsonPath).fileName(), QStringLiteral("--html"),
                     QStringLiteral("cli.html")});
  QVERIFY(report.waitForFinished(kRunTimeoutMs));
  QCOMPARE(report.exitCode(), 0);
  const QByteArray page = Contents(folder.filePath(QStringLiteral("window.html")));
  QVERIFY(page.startsWith("<!DOCTYPE html>"));
  QVERIFY(page == Contents(folder.filePath(QStringLiteral("cli.html"))));
}

}  // namespace

void RunEndToEndTest::RunEndsAsTheDeviceDeserves() {
  const bool faulty = qEnvironmentVariableIsSet("QUILLOTRON_SHIM_CORRUPT");
  CQuillotronDoc document;
  CMainFrame frame(document);
  frame.OnFileNew();
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  auto* button = frame.findChild<QPushButton*>(QStringLiteral("runStopButton"));
  auto* screen = frame.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
  QVERIFY(button->isEnabled());

  ModalResponder proceed(PressDefaultButton);
  button->click();
  QVERIFY(proceed.Answered());
  QCOMPARE(button->text(), QStringLiteral("&Stop"));
  QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("&Run Test"), kRunTimeoutMs);

  const QString log = frame.View().ExecutionLog();
  QVERIFY(log.startsWith(QStringLiteral("====================================================\nQuillotron v1.2\n")));
  QVERIFY(log.contains(QStringLiteral("\nInitializing\n")));
  if (faulty) {
    // The closing line, then what the fault points to: one flipped bit is a cell.
    QVERIFY2(screen->toPlainText().endsWith(QStringLiteral("Outcome: FAILED!\nDiagnosis: single cell, 1 address\n")),
             qPrintable(screen->toPlainText()));
    QVERIFY2(log.contains(QStringLiteral("Outcome: FAILED!\n\nSummary of the run\n")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Error at: ")));
    auto* verdict = frame.findChild<VerdictBox*>(QStringLiteral("verdictBox"));
    QVERIFY(verdict->isVisible());
    QCOMPARE(verdict->State(), Verdict::State::Failed);
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("verdictTitle"))->text(), QStringLiteral("FAILED"));
    SaveScreenshot(frame, QStringLiteral("main-window-failed"));
    // The map of the fault, from a menu item that only a failure shows.
    QAction* faultMap = nullptr;
    for (QAction* action : frame.findChildren<QAction*>()) {
      if (action->text() == QStringLiteral("&Fault Map")) faultMap = action;
    }
    QVERIFY(faultMap != nullptr && faultMap->isVisible());
    QVERIFY(!frame.View().LastFault().map.empty());
    QCOMPARE(frame.View().LastFault().map.front().chunk, frame.View().LastFault().chunk);
    ModalResponder shown([](QWidget& map) {
      SaveScreenshot(map, QStringLiteral("main-window-fault-map"));
      PressDefaultButton(map);
    });
    faultMap->trigger();
    QVERIFY(shown.Answered());
    QCOMPARE(shown.ClassName(), QStringLiteral("quillotron::FaultMapWin"));
  } else {
    QCOMPARE(screen->toPlainText(), QStringLiteral("All tests OK.\n"));
    auto* bar = frame.findChild<QProgressBar*>(QStringLiteral("planBar"));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(log.contains(QStringLiteral("All tests OK.\n\nSummary of the run\n")), qPrintable(log));
    QCOMPARE(frame.findChild<VerdictBox*>(QStringLiteral("verdictBox"))->State(), Verdict::State::Ok);
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("verdictTitle"))->text(), QStringLiteral("OK"));
    SaveScreenshot(frame, QStringLiteral("main-window-after-a-real-run"));
    for (QAction* action : frame.findChildren<QAction*>()) {
      QVERIFY(action->text() != QStringLiteral("&Fault Map") || !action->isVisible());
    }
  }
  QVERIFY(!frame.View().RunInProgress());
  SavedFilesMatchTheCommandLine(frame.View());
}

void RunEndToEndTest::RepeatedRunGoesOnUntilStopped() {
  CQuillotronDoc document;
  CMainFrame frame(document);
  frame.OnFileNew();
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  auto* button = frame.findChild<QPushButton*>(QStringLiteral("runStopButton"));
  auto* screen = frame.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
  auto* bar = frame.findChild<QProgressBar*>(QStringLiteral("planBar"));
  frame.findChild<QCheckBox*>(QStringLiteral("repeatCheck"))->setChecked(true);

  ModalResponder proceed(PressDefaultButton);
  button->click();
  QVERIFY(proceed.Answered());
  // Some way into the second loop, with the bar of its passes part full.
  QTRY_VERIFY_WITH_TIMEOUT(screen->toPlainText().startsWith(QStringLiteral("Loop 2, test ")) && bar->value() >= 6,
                           kRunTimeoutMs);
  QVERIFY(bar->value() < bar->maximum());
  // The live panel tells the loop and the passes, and no time left for a run without an end.
  auto* passes = frame.findChild<QLabel*>(QStringLiteral("panelPasses"));
  QTRY_VERIFY_WITH_TIMEOUT(passes->text().startsWith(QStringLiteral("Loop 2 (until stopped), pass ")), kRunTimeoutMs);
  QVERIFY(frame.findChild<QLabel*>(QStringLiteral("panelTime"))->text().startsWith(QStringLiteral("Elapsed ")));
  QVERIFY(!frame.findChild<QLabel*>(QStringLiteral("panelBandwidth"))->text().isEmpty());
  QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("panelErrors"))->text(), QStringLiteral("No errors"));
  SaveScreenshot(frame, QStringLiteral("main-window-repeating"));
  button->click();
  QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("&Run Test"), kRunTimeoutMs);

  // The stop ends the run at the start of the next pass, which a slow
  // machine may reach only in the next loop.
  const QString shown = screen->toPlainText();
  QVERIFY2(QRegularExpression(QStringLiteral("^Loop [2-9], test [1-8] of 8, pass \\d+ of 51\n(.+\n)+Stopped by user\\.\n$"))
               .match(shown)
               .hasMatch(),
           qPrintable(shown));
  const QString log = frame.View().ExecutionLog();
  const qsizetype secondLoop = log.indexOf(QStringLiteral("\nLoop 2\n"));
  QVERIFY2(log.contains(QStringLiteral("\nLoop 1\n")) && secondLoop > 0, qPrintable(log.left(2000)));
  QVERIFY2(log.indexOf(QStringLiteral("\t\tStopped by user.\nEnd execution\n"), secondLoop) > 0, qPrintable(log.right(500)));
  QVERIFY(!log.contains(QStringLiteral("All tests OK.")));
  QVERIFY(!frame.View().RunInProgress());
  QCOMPARE(frame.findChild<VerdictBox*>(QStringLiteral("verdictBox"))->State(), Verdict::State::Stopped);
}

// Chosen in the Plan menu, the quick plan runs its two passes, random data
// and own address, over all claimed memory, and the bar is full after them.
void RunEndToEndTest::QuickPlanRunsItsTwoPasses() {
  CQuillotronDoc document;
  CMainFrame frame(document);
  frame.OnFileNew();
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  QAction* quick = nullptr;
  for (QAction* menu : frame.menuBar()->actions()) {
    if (menu->text() != QStringLiteral("&Plan")) continue;
    for (QAction* choice : menu->menu()->actions()) {
      if (choice->text() == QStringLiteral("&Quick")) quick = choice;
    }
  }
  QVERIFY(quick != nullptr);
  quick->trigger();
  auto* button = frame.findChild<QPushButton*>(QStringLiteral("runStopButton"));
  ModalResponder proceed(PressDefaultButton);
  button->click();
  QVERIFY(proceed.Answered());
  QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("&Run Test"), kRunTimeoutMs);

  const QString log = frame.View().ExecutionLog();
  QVERIFY2(log.contains(QStringLiteral("\t[test 1/2 pass 1/1] Random data, sequential\n")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral("\t[test 2/2 pass 1/1] Own address, all tested memory\n")), qPrintable(log));
  QVERIFY2(!log.contains(QStringLiteral("[test 3/")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral("All tests OK.\n\nSummary of the run\n")), qPrintable(log));
  auto* bar = frame.findChild<QProgressBar*>(QStringLiteral("planBar"));
  QCOMPARE(bar->maximum(), 2);
  QCOMPARE(bar->value(), 2);
}

}  // namespace quillotron

// The options a test chooses stay out of the user's settings.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillotron::UseTemporarySettings();
  quillotron::RunEndToEndTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "run_end_to_end_test.moc"
