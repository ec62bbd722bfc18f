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

#include "ui/about_dlg.h"
#include "ui/gui_test_support.h"
#include "ui/license_dlg.h"
#include "ui/license_terms.h"
#include "ui/log_win.h"
#include "ui/save_whole.h"
#include "ui/warning_win.h"
#include "ui/web_addresses.h"

namespace quillotron {

using DialogFactory = std::function<std::unique_ptr<QDialog>()>;
using DialogAction = std::function<void(QDialog&)>;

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
  void AboutShowsVersionAndOpensHomepage();
  void LicenseTermsAreFourParagraphsOf1135Characters();
  void SavesScreenshots();
};

void DialogsTest::DialogsHaveFixedSizeAndTitle_data() {
  QTest::addColumn<DialogFactory>("make");
  QTest::addColumn<QString>("title");
  QTest::newRow("warning") << DialogFactory([] { return std::make_unique<WarningWin>(nullptr); })
                           << QStringLiteral("Information");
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
  QTest::newRow("warning") << DialogFactory([] { return std::make_unique<WarningWin>(nullptr); });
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
  WarningWin warning(nullptr);
  ModalResponder responder([&](QWidget& dialog) { act(static_cast<QDialog&>(dialog)); });
  QCOMPARE(warning.exec(), result);
  QCOMPARE(responder.Title(), QStringLiteral("Information"));
  QVERIFY(warning.findChild<QLabel*>(QStringLiteral("message"))
              ->text()
              .startsWith(QStringLiteral("While the tests are being run, your computer may become less responsive.")));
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
  WarningWin warning(nullptr);
  CAboutDlg about(nullptr);
  CLicenseDlg license(nullptr);
  const std::pair<QDialog*, QString> shots[] = {
      {&warning, QStringLiteral("warning-dialog")},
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
