#include "ui/gui_test_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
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
