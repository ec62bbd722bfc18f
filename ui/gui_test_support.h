#pragma once

// Tools for the desktop program's tests: answering the modal dialogs the
// program opens, catching the web addresses it hands to the desktop, and
// saving screenshots for a person to look at.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace quillotron {

// Waits in the background for the next modal dialog, notes what it showed
// and answers it with `answer`. A modal dialog blocks the test that opened
// it, so the answer has to be arranged before.
class ModalResponder : public QObject {
  Q_OBJECT

 public:
  explicit ModalResponder(std::function<void(QWidget&)> answer);

  bool Answered() const { return answered; }
  QString Title() const { return title; }
  // The text of a message box; empty for other dialogs.
  QString Text() const { return text; }
  QString ClassName() const { return className; }
  int Icon() const { return icon; }

 private:
  void Poll();

  std::function<void(QWidget&)> answer;
  bool answered = false;
  QString title;
  QString text;
  QString className;
  int icon = -1;
};

// Answers a file chooser with `path`, typed into its name box as a user
// could, and confirmed.
std::function<void(QWidget&)> ChooseFile(const QString& path);

// Presses the dialog's default button, as Enter would.
void PressDefaultButton(QWidget& dialog);

// Catches every web address the program asks the desktop to open.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  OpenedUrls();
  ~OpenedUrls() override;

  const QList<QUrl>& Urls() const { return urls; }

 public slots:
  void Open(const QUrl& url);

 private:
  QList<QUrl> urls;
};

// Saves the widget as `name`.png in the folder the test command names in
// QUILLOTRON_SCREENSHOT_DIR; does nothing when it names none.
void SaveScreenshot(QWidget& widget, const QString& name);

// Points the program's settings into a fresh temporary folder.
void UseTemporarySettings();

}  // namespace quillotron
