#pragma once

#include <QDialog>

namespace quillotron {

// Shown before every run: a test can make the desktop sluggish for minutes.
// Accepted only by "Proceed"; "Abort", Escape and the close button decline.
class WarningWin : public QDialog {
  Q_OBJECT

 public:
  explicit WarningWin(QWidget* parent);
};

}  // namespace quillotron
