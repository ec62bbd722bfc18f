#include "ui/gui_test_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace quillotron {

ModalResponder::ModalResponder(std::function<void(QWidget&)> answer) : answer(std::move(answer)) {
  QTimer::singleShot(10, this, &ModalResponder::Poll);
}

void ModalResponder::Poll() {
  QWidget* dialog = QApplication::activeModalWidget();
  if (dialog == nullptr || !dialog->isVisible()) {
    QTimer::singleShot(10, this, &ModalResponder::Poll);
    return;
  }
  title = dialog->windowTitle();
  className = QString::fromUtf8(dialog->metaObject()->className());
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    text = box->text();
    icon = box->icon();
  }
  answered = true;
  answer(*dialog);
}

namespace {

// Types the whole path into the chooser's name box, as a user could, and
// confirms it. The chooser lists its folder in the background and can still
// be busy with it, so the answer is repeated until the chooser closes.
void AcceptFile(QPointer<QFileDialog> chooser, const QString& path) {
  if (chooser.isNull() || !chooser->isVisible()) return;
  if (QApplication::activeModalWidget() == chooser.data()) {
    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    QMetaObject::invokeMethod(chooser.data(), "accept");
  }
  QTimer::singleShot(20, [chooser, path] { AcceptFile(chooser, path); });
}

}  // namespace

std::function<void(QWidget&)> ChooseFile(const QString& path) {
  return [path](QWidget& dialog) { AcceptFile(qobject_cast<QFileDialog*>(&dialog), path); };
}

void PressDefaultButton(QWidget& dialog) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isVisible()) {
      button->click();
      return;
    }
  }
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) box->defaultButton()->click();
}

OpenedUrls::OpenedUrls() {
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
}

OpenedUrls::~OpenedUrls() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void OpenedUrls::Open(const QUrl& url) { urls.append(url); }

void SaveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("QUILLOTRON_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void UseTemporarySettings() {
  static QTemporaryDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

}  // namespace quillotron
