#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "device/discovery.h"
#include "ui/about_dlg.h"
#include "ui/gui_test_support.h"
#include "ui/license_dlg.h"
#include "ui/license_terms.h"
#include "ui/log_win.h"
#include "ui/run_options_dlg.h"
#include "ui/save_whole.h"
#include "ui/warning_win.h"
#include "ui/web_addresses.h"

Q_DECLARE_METATYPE(quillotron::RunSettings)

namespace quillotron {

using DialogFactory = std::function<std::unique_ptr<QDialog>()>;
using DialogAction = std::function<void(QDialog&)>;

namespace {

// A card of 4 GiB that allocates a quarter of it at once.
DeviceInfo Card() {
  DeviceInfo device;
  device.name = "GPU 1.1";
  device.globalMemSize = 4ull << 30;
  device.maxAllocSize = 1ull << 30;
  return device;
}

// The longest the warning tells: a limit, several loops and a duration.
std::unique_ptr<QDialog> Warning() {
  RunSettings settings;
  settings.memoryLimit = QStringLiteral("90%");
  settings.plan = PlanChoice::Extended;
  settings.loops = 12;
  settings.duration = QStringLiteral("2h30m");
  return std::make_unique<WarningWin>(
      nullptr, StartDetails(QStringLiteral("(2) GPU 1.1 (PCI 0000:65:00.0)"), Card(), settings, false));
}

std::unique_ptr<QDialog> OptionsDialog() {
  const DeviceInfo card = Card();
  return std::make_unique<RunOptionsDlg>(nullptr, RunSettings{}, &card);
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void DialogsHaveFixedSizeAndTitle_data();
  void DialogsHaveFixedSizeAndTitle();
  void TextsFitTheirControls_data();
  void TextsFitTheirControls();
  void LogWinShowsItsOwnCopyUnderTheGivenTitle();
  void LogWinKeepsLongLinesUnwrapped();
  void LogWinCloseButtonEndsWithZero();
  void LogWinSavesAndCopiesItsText();
  void WarningWinAcceptsOnlyProceed_data();
  void WarningWinAcceptsOnlyProceed();
  void WarningTellsTheDeviceTheClaimAndThePlan_data();
  void WarningTellsTheDeviceTheClaimAndThePlan();
  void RunOptionsTakeWhatTheCommandLineTakes();
  void RunOptionsRefuseAValueARunCannotUse_data();
  void RunOptionsRefuseAValueARunCannotUse();
  void RunOptionsTellEachPlanAndItsTimeOnTheDevice();
  void AboutShowsVersionAndOpensHomepage();
  void AboutClosesOnEnterWithoutOpeningTheLink();
  void LicenseTermsAreFourParagraphsOf1135Characters();
  void SavesScreenshots();
};

void DialogsTest::DialogsHaveFixedSizeAndTitle_data() {
  QTest::addColumn<DialogFactory>("make");
  QTest::addColumn<QString>("title");
  QTest::newRow("warning") << DialogFactory(Warning) << QStringLiteral("Information");
  QTest::newRow("run options") << DialogFactory(OptionsDialog) << QStringLiteral("Run Options");
  QTest::newRow("about") << DialogFactory([] { return std::make_unique<CAboutDlg>(nullptr); })
                         << QStringLiteral("About Quillotron");
  QTest::newRow("license") << DialogFactory([] { return std::make_unique<CLicenseDlg>(nullptr); })
                           << QStringLiteral("Quillotron License");
  QTest::newRow("log") << DialogFactory([] {
    auto log = std::make_unique<LogWin>(nullptr);
    log->logTitle = QStringLiteral("Devices Log");
    return log;
  }) << QStringLiteral("Devices Log");
}

void DialogsTest::DialogsHaveFixedSizeAndTitle() {
  QFETCH(DialogFactory, make);
  QFETCH(QString, title);
  std::unique_ptr<QDialog> dialog = make();
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  QCOMPARE(dialog->windowTitle(), title);
  QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
  QVERIFY(!(dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

// Every label and button must show its whole text at the font the desktop
// substitutes for the template's; a word-wrapped text must fit its height.
void DialogsTest::TextsFitTheirControls_data() {
  QTest::addColumn<DialogFactory>("make");
  QTest::newRow("warning") << DialogFactory(Warning);
  QTest::newRow("run options") << DialogFactory(OptionsDialog);
  QTest::newRow("about") << DialogFactory([] { return std::make_unique<CAboutDlg>(nullptr); });
  QTest::newRow("license") << DialogFactory([] { return std::make_unique<CLicenseDlg>(nullptr); });
  QTest::newRow("log") << DialogFactory([] { return std::make_unique<LogWin>(nullptr); });
}

void DialogsTest::TextsFitTheirControls() {
  QFETCH(DialogFactory, make);
  std::unique_ptr<QDialog> dialog = make();
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  const QRect area = dialog->rect();
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible()) continue;
    QVERIFY2(area.contains(child->geometry()), qPrintable(child->objectName()));
  }
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) continue;
    if (label->wordWrap()) {
      QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
    } else {
      QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
      QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->text()));
    }
  }
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(), qPrintable(button->text()));
  }
}

void DialogsTest::LogWinShowsItsOwnCopyUnderTheGivenTitle() {
  LogWin log(nullptr);
  log.logTitle = QStringLiteral("Execution Log");
  QString text = QStringLiteral("first\n\tsecond\n");
  log.logText = text;
  text += QStringLiteral("grown later\n");
  log.show();
  QVERIFY(QTest::qWaitForWindowExposed(&log));
  const auto* box = log.findChild<QPlainTextEdit*>(QStringLiteral("logTextBox"));
  QCOMPARE(log.windowTitle(), QStringLiteral("Execution Log"));
  QCOMPARE(box->toPlainText(), QStringLiteral("first\n\tsecond\n"));
  QVERIFY(box->isReadOnly());
  QCOMPARE(QApplication::focusWidget(), log.findChild<QPushButton*>(QStringLiteral("okButton")));

  log.logText.clear();
  log.hide();
  log.show();
  QCOMPARE(box->toPlainText(), QString());
}

void DialogsTest::LogWinKeepsLongLinesUnwrapped() {
  LogWin log(nullptr);
  log.logText = QString(500, u'x') + QStringLiteral("\nshort\n");
  log.show();
  QVERIFY(QTest::qWaitForWindowExposed(&log));
  auto* box = log.findChild<QPlainTextEdit*>(QStringLiteral("logTextBox"));
  QCOMPARE(box->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(box->document()->lineCount(), 3);
  QVERIFY(box->horizontalScrollBar()->maximum() > 0);
}

void DialogsTest::LogWinCloseButtonEndsWithZero() {
  LogWin log(nullptr);
  ModalResponder closer([](QWidget& dialog) { dialog.close(); });
  QCOMPARE(log.exec(), 0);
  QVERIFY(closer.Answered());
}

// The file named in the save dialog gets the text exactly.
void DialogsTest::LogWinSavesAndCopiesItsText() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  LogWin log(nullptr);
  log.logTitle = QStringLiteral("Execution Log");
  log.logText = QStringLiteral("Initializing\n\tChunk 0 \u00b5\nAll tests OK.\n");
  log.show();
  QVERIFY(QTest::qWaitForWindowExposed(&log));

  const QString path = folder.filePath(QStringLiteral("saved.log"));
  {
    ModalResponder chooser(ChooseFile(path));
    log.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    QTRY_VERIFY(QFile::exists(path));
    QVERIFY(chooser.Answered());
  }
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(saved.readAll()), log.logText);

  // A folder that is not there is told, and leaves nothing.
  const QString nowhere = folder.filePath(QStringLiteral("no-such-folder/saved.log"));
  QVERIFY(!SaveWhole(nowhere, log.logText.toUtf8()).isEmpty());
  QVERIFY(!QFile::exists(nowhere));

  log.findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
  QCOMPARE(QGuiApplication::clipboard()->text(), log.logText);
}

void DialogsTest::WarningWinAcceptsOnlyProceed_data() {
  QTest::addColumn<DialogAction>("act");
  QTest::addColumn<int>("result");
  QTest::newRow("Proceed") << DialogAction([](QDialog& d) {
    d.findChild<QPushButton*>(QStringLiteral("proceedButton"))->click();
  }) << int(QDialog::Accepted);
  QTest::newRow("Enter") << DialogAction([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); })
                         << int(QDialog::Accepted);
  QTest::newRow("Abort") << DialogAction([](QDialog& d) {
    d.findChild<QPushButton*>(QStringLiteral("abortButton"))->click();
  }) << int(QDialog::Rejected);
  QTest::newRow("Escape") << DialogAction([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); })
                          << int(QDialog::Rejected);
  QTest::newRow("close") << DialogAction([](QDialog& d) { d.close(); }) << int(QDialog::Rejected);
}

void DialogsTest::WarningWinAcceptsOnlyProceed() {
  QFETCH(DialogAction, act);
  QFETCH(int, result);
  WarningWin warning(nullptr, QString());
  ModalResponder responder([&](QWidget& dialog) { act(static_cast<QDialog&>(dialog)); });
  QCOMPARE(warning.exec(), result);
  QCOMPARE(responder.Title(), QStringLiteral("Information"));
  QVERIFY(warning.findChild<QLabel*>(QStringLiteral("message"))
              ->text()
              .startsWith(QStringLiteral("While the tests are being run, your computer may become less responsive.")));
}

void DialogsTest::WarningTellsTheDeviceTheClaimAndThePlan_data() {
  QTest::addColumn<RunSettings>("settings");
  QTest::addColumn<bool>("repeat");
  QTest::addColumn<QString>("details");
  const QString device = QStringLiteral("Device: (1) GPU 1.1\n");
  QTest::newRow("the whole memory, once")
      << RunSettings{} << false
      << device + QStringLiteral(
                      "Memory to claim: up to 4 GiB, all it has\nPlan: standard, once\n"
                      "Expected time of a loop: about ");
  QTest::newRow("a limit in MiB, repeated for a duration")
      << RunSettings{.memoryLimit = QStringLiteral("1024"), .plan = PlanChoice::Quick, .duration = QStringLiteral("8h")}
      << true
      << device + QStringLiteral(
                      "Memory to claim: up to 1 GiB (memory limit 1024)\nPlan: quick, repeated until "
                      "stopped for at most 8h\nExpected time of a loop: about ");
  QTest::newRow("a share, counted loops")
      << RunSettings{.memoryLimit = QStringLiteral("50%"), .loops = 3} << false
      << device + QStringLiteral(
                      "Memory to claim: up to 2 GiB (memory limit 50%)\nPlan: standard, 3 times\n"
                      "Expected time of a loop: about ");
  QTest::newRow("a limit above the memory claims the memory")
      << RunSettings{.memoryLimit = QStringLiteral("16G")} << false
      << device + QStringLiteral(
                      "Memory to claim: up to 4 GiB (memory limit 16G)\nPlan: standard, once\n"
                      "Expected time of a loop: about ");
}

void DialogsTest::WarningTellsTheDeviceTheClaimAndThePlan() {
  QFETCH(RunSettings, settings);
  QFETCH(bool, repeat);
  QFETCH(QString, details);
  const QString told = StartDetails(QStringLiteral("(1) GPU 1.1"), Card(), settings, repeat);
  QVERIFY2(told.startsWith(details), qPrintable(told));
  QVERIFY2(told.endsWith(QStringLiteral(" at 100 GB/s")), qPrintable(told));
  WarningWin warning(nullptr, told);
  QCOMPARE(warning.findChild<QLabel*>(QStringLiteral("details"))->text(), told);
}

void DialogsTest::RunOptionsTakeWhatTheCommandLineTakes() {
  const DeviceInfo card = Card();
  const RunSettings given{.memoryLimit = QStringLiteral("4G"),
                          .plan = PlanChoice::Extended,
                          .loops = 7,
                          .duration = QStringLiteral("2h30m"),
                          .keepGoing = true,
                          .processorDevices = true};
  RunOptionsDlg shown(nullptr, given, &card);
  QCOMPARE(shown.Settings(), given);

  RunOptionsDlg dialog(nullptr, RunSettings{}, &card);
  dialog.findChild<QLineEdit*>(QStringLiteral("memoryLimitEdit"))->setText(QStringLiteral(" 90% "));
  dialog.findChild<QComboBox*>(QStringLiteral("planList"))->setCurrentIndex(0);
  dialog.findChild<QSpinBox*>(QStringLiteral("loopsBox"))->setValue(3);
  dialog.findChild<QLineEdit*>(QStringLiteral("durationEdit"))->setText(QStringLiteral("30m"));
  dialog.findChild<QCheckBox*>(QStringLiteral("keepGoingCheck"))->setChecked(true);
  dialog.findChild<QCheckBox*>(QStringLiteral("processorCheck"))->setChecked(true);
  ModalResponder ok(PressDefaultButton);
  QCOMPARE(dialog.exec(), int(QDialog::Accepted));
  QCOMPARE(dialog.Settings(),
           (RunSettings{QStringLiteral("90%"), PlanChoice::Quick, 3, QStringLiteral("30m"), true, true}));
}

void DialogsTest::RunOptionsRefuseAValueARunCannotUse_data() {
  QTest::addColumn<QString>("memoryLimit");
  QTest::addColumn<QString>("duration");
  QTest::addColumn<QString>("problem");
  QTest::newRow("less than a run claims")
      << QStringLiteral("16") << QString() << QStringLiteral("Memory limit \"16\" is out of range: 32 to ");
  QTest::newRow("not a number") << QStringLiteral("lots") << QString()
                                << QStringLiteral("Memory limit \"lots\" is not a whole number of MiB");
  QTest::newRow("a share above the whole")
      << QStringLiteral("101%") << QString() << QStringLiteral("Memory limit \"101%\" is out of range: 1 to 100 %");
  QTest::newRow("a duration without its unit")
      << QString() << QStringLiteral("90") << QStringLiteral("Duration \"90\" is not a time such as 90s");
  QTest::newRow("no time at all") << QString() << QStringLiteral("0s")
                                  << QStringLiteral("Duration \"0s\" is not a time such as 90s");
}

void DialogsTest::RunOptionsRefuseAValueARunCannotUse() {
  QFETCH(QString, memoryLimit);
  QFETCH(QString, duration);
  QFETCH(QString, problem);
  const DeviceInfo card = Card();
  RunOptionsDlg dialog(nullptr, RunSettings{}, &card);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  dialog.findChild<QLineEdit*>(QStringLiteral("memoryLimitEdit"))->setText(memoryLimit);
  dialog.findChild<QLineEdit*>(QStringLiteral("durationEdit"))->setText(duration);
  dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  QVERIFY(dialog.isVisible());
  const QString told = dialog.findChild<QLabel*>(QStringLiteral("problemLine"))->text();
  QVERIFY2(told.startsWith(problem), qPrintable(told));

  // Mended, the same values are taken.
  dialog.findChild<QLineEdit*>(QStringLiteral("memoryLimitEdit"))->setText(QStringLiteral("1024"));
  dialog.findChild<QLineEdit*>(QStringLiteral("durationEdit"))->setText(QStringLiteral("1h"));
  dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// The quick plan moves a few bytes for each claimed byte, the extended many
// times more; a limit halves the time as it halves the claim.
void DialogsTest::RunOptionsTellEachPlanAndItsTimeOnTheDevice() {
  const DeviceInfo card = Card();
  RunOptionsDlg dialog(nullptr, RunSettings{}, &card);
  auto* plans = dialog.findChild<QComboBox*>(QStringLiteral("planList"));
  auto* description = dialog.findChild<QLabel*>(QStringLiteral("planDescription"));
  auto* time = dialog.findChild<QLabel*>(QStringLiteral("planTime"));
  QCOMPARE(plans->currentText(), QStringLiteral("Standard"));
  QCOMPARE(description->text(), QStringLiteral("8 tests in 51 passes: the default check of a card"));
  QVERIFY2(time->text().startsWith(QStringLiteral("Expected time: about ")), qPrintable(time->text()));
  QVERIFY2(time->text().endsWith(QStringLiteral(" for 4 GiB at 100 GB/s")), qPrintable(time->text()));

  plans->setCurrentIndex(0);
  QCOMPARE(description->text(),
           QStringLiteral("2 tests in 2 passes: a health check, random data and own address over all the memory"));
  plans->setCurrentIndex(2);
  QVERIFY(description->text().startsWith(QStringLiteral("15 tests in 115 passes: burn-in")));
  dialog.findChild<QLineEdit*>(QStringLiteral("memoryLimitEdit"))->setText(QStringLiteral("50%"));
  QVERIFY2(time->text().endsWith(QStringLiteral(" for 2 GiB at 100 GB/s")), qPrintable(time->text()));

  RunOptionsDlg deviceless(nullptr, RunSettings{}, nullptr);
  QCOMPARE(deviceless.findChild<QLabel*>(QStringLiteral("planTime"))->text(),
           QStringLiteral("The time depends on the device's memory: choose a device first."));
}

void DialogsTest::AboutShowsVersionAndOpensHomepage() {
  OpenedUrls opened;
  CAboutDlg about(nullptr);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  QCOMPARE(about.findChild<QLabel*>(QStringLiteral("versionLine"))->text(), QStringLiteral("Quillotron, version 1.2"));

  auto* link = about.findChild<QLabel*>(QStringLiteral("updatesLink"));
  emit link->linkActivated(QString::fromUtf8(HomepageUrl));
  QCOMPARE(opened.Urls(), QList<QUrl>{QUrl(QString::fromUtf8(HomepageUrl))});
  QVERIFY(about.isVisible());
}

void DialogsTest::AboutClosesOnEnterWithoutOpeningTheLink() {
  OpenedUrls opened;
  CAboutDlg about(nullptr);
  // A box that Enter left open is closed, declined, for the test to go on.
  ModalResponder enter([](QWidget& dialog) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (dialog.isVisible()) static_cast<QDialog&>(dialog).reject();
  });
  QCOMPARE(about.exec(), int(QDialog::Accepted));
  QVERIFY(enter.Answered());
  QVERIFY(opened.Urls().isEmpty());
}

void DialogsTest::LicenseTermsAreFourParagraphsOf1135Characters() {
  const QString terms = QString::fromUtf8(LicenseTerms);
  QCOMPARE(terms.size(), 1135);
  const QStringList paragraphs = terms.split(QStringLiteral("\n\n"));
  QCOMPARE(paragraphs.size(), 4);
  for (const QString& paragraph : paragraphs) {
    QVERIFY(!paragraph.isEmpty());
    QVERIFY(!paragraph.contains(u'\n'));
  }
  CLicenseDlg license(nullptr);
  QCOMPARE(license.findChild<QLabel*>(QStringLiteral("terms"))->text(), terms);
  QCOMPARE(license.findChild<QLabel*>(QStringLiteral("nameLine"))->text(), QStringLiteral("Quillotron"));
}

void DialogsTest::SavesScreenshots() {
  const std::unique_ptr<QDialog> warning = Warning();
  const std::unique_ptr<QDialog> options = OptionsDialog();
  CAboutDlg about(nullptr);
  CLicenseDlg license(nullptr);
  const std::pair<QDialog*, QString> shots[] = {
      {warning.get(), QStringLiteral("warning-dialog")},
      {options.get(), QStringLiteral("run-options-dialog")},
      {&about, QStringLiteral("about-dialog")},
      {&license, QStringLiteral("license-dialog")},
  };
  for (const auto& [dialog, name] : shots) {
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    SaveScreenshot(*dialog, name);
  }
}

}  // namespace quillotron

QTEST_MAIN(quillotron::DialogsTest)
#include "dialogs_test.moc"
