#include "ui/log_win.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/dialog_template.h"

namespace quillotron {

LogWin::LogWin(QWidget* parent) : QDialog(parent) {
  const DialogUnits units = ApplyDialogTemplate(*this, 12, 244, 200);
  setWindowTitle(QStringLiteral("Dialog"));

  textBox = new QPlainTextEdit(this);
  textBox->setObjectName(QStringLiteral("logTextBox"));
  textBox->setGeometry(units.Rect(7, 7, 230, 169));
  textBox->setReadOnly(true);
  textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(units.Rect(95, 179, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void LogWin::showEvent(QShowEvent* event) {
  setWindowTitle(logTitle);
  textBox->setPlainText(logText);
  findChild<QPushButton*>(QStringLiteral("okButton"))->setFocus();
  QDialog::showEvent(event);
}

}  // namespace quillotron
