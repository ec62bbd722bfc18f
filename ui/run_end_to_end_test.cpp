#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ui/gui_test_support.h"
#include "ui/main_frame.h"
#include "ui/quillotron_doc.h"
#include "ui/quillotron_view.h"

namespace quillotron {

// A whole run on this machine's OpenCL device, which the test command turns
// into a small GPU with the fault-injection shim. With a corruption set for
// the shim the run has to end in a failure report.
class RunEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void RunEndsAsTheDeviceDeserves();
};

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
  QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("&Run Test"), 600000);

  const QString log = frame.View().ExecutionLog();
  QVERIFY(log.startsWith(QStringLiteral("====================================================\nQuillotron v1.2\n")));
  QVERIFY(log.contains(QStringLiteral("\nInitializing\n")));
  if (faulty) {
    QVERIFY2(screen->toPlainText().endsWith(QStringLiteral("Outcome: FAILED!\n")), qPrintable(screen->toPlainText()));
    QVERIFY2(log.endsWith(QStringLiteral("Outcome: FAILED!\n")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Error at: ")));
  } else {
    QCOMPARE(screen->toPlainText(), QStringLiteral("All tests OK.\n"));
    QVERIFY2(log.endsWith(QStringLiteral("All tests OK.\n")), qPrintable(log));
    SaveScreenshot(frame, QStringLiteral("main-window-after-a-real-run"));
  }
  QVERIFY(!frame.View().RunInProgress());
}

}  // namespace quillotron

QTEST_MAIN(quillotron::RunEndToEndTest)
#include "run_end_to_end_test.moc"
