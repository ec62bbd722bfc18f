#include "ui/log_win.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/dialog_template.h"
#include "ui/save_whole.h"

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

  auto* save = new QPushButton(QStringLiteral("&Save..."), this);
  save->setObjectName(QStringLiteral("saveButton"));
  save->setGeometry(units.Rect(7, 179, 50, 14));
  connect(save, &QPushButton::clicked, this, &LogWin::OnSave);

  auto* copy = new QPushButton(QStringLiteral("&Copy"), this);
  copy->setObjectName(QStringLiteral("copyButton"));
  copy->setGeometry(units.Rect(61, 179, 50, 14));
  connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(logText); });

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(units.Rect(187, 179, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void LogWin::OnSave() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save ") + logTitle,
                                                    logTitle.toLower().replace(u' ', u'-') + QStringLiteral(".log"));
  if (path.isEmpty()) return;
  if (const QString error = SaveWhole(path, logText.toUtf8()); !error.isEmpty())
    QMessageBox::critical(this, QStringLiteral("Quillotron"),
                          QStringLiteral("Cannot save \"%1\": %2").arg(path, error));
}

void LogWin::showEvent(QShowEvent* event) {
  setWindowTitle(logTitle);
  textBox->setPlainText(logText);
  findChild<QPushButton*>(QStringLiteral("okButton"))->setFocus();
  QDialog::showEvent(event);
}

}  // namespace quillotron
