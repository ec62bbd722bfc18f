/*
 * Builds a fixed-layout confirmation dialog entirely in its constructor; the buttons go straight
 * to QDialog's accept and reject, so the caller reads the choice from the result code.
 */
#include "ui/warning_win.h"

#include <QLabel>
#include <QPushButton>

#include "ui/dialog_template.h"

namespace quillotron {

WarningWin::WarningWin(QWidget* parent) : QDialog(parent) {
  // Must come first: every rectangle below is converted through these units.
  const DialogUnits units = ApplyDialogTemplate(*this, 12, 189, 95);
  setWindowTitle(QStringLiteral("Information"));

  auto* message = new QLabel(
      QStringLiteral("While the tests are being run, your computer may become less responsive. As a precaution, "
                     "please save all your important work before proceeding."),
      this);
  message->setObjectName(QStringLiteral("message"));
  message->setGeometry(units.Rect(16, 15, 162, 26));
  // Without wrapping, the text would stay on one line and be cut off at 162 units.
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* proceed = new QPushButton(QStringLiteral("Proceed"), this);
  proceed->setObjectName(QStringLiteral("proceedButton"));
  proceed->setGeometry(units.Rect(38, 61, 50, 14));
  proceed->setDefault(true);
  connect(proceed, &QPushButton::clicked, this, &QDialog::accept);

  auto* abort = new QPushButton(QStringLiteral("Abort"), this);
  abort->setObjectName(QStringLiteral("abortButton"));
  // Proceed ends at 38 + 50 = 88, leaving a 12-unit gap.
  abort->setGeometry(units.Rect(100, 61, 50, 14));
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);

  // Dialog buttons are auto-default, so Enter follows focus between them.
  proceed->setFocus();
}

}  // namespace quillotron
