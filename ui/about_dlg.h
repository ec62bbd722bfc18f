#pragma once

#include <QDialog>

namespace quillotron {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
};

}  // namespace quillotron
