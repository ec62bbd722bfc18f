#pragma once

#include <QDialog>

namespace quillotron {

class CLicenseDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLicenseDlg(QWidget* parent);
};

}  // namespace quillotron
