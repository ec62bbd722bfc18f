#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace quillotron {

// The log viewer: a long text under a title of the caller's choosing, to
// save or copy. It shows its own copy of the text, so a log that grows while
// the viewer is open does not change in it.
class LogWin : public QDialog {
  Q_OBJECT

 public:
  explicit LogWin(QWidget* parent);

  QString logText;
  QString logTitle;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnSave();

  QPlainTextEdit* textBox;
};

}  // namespace quillotron
