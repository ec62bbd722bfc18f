#include "ui/license_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/dialog_template.h"
#include "ui/license_terms.h"
#include "ui/maker_lines.h"
#include "ui/program_icon.h"

namespace quillotron {

namespace {

QLabel* PlainLine(const char* text, QRect geometry, QWidget* parent) {
  auto* line = new QLabel(QString::fromUtf8(text), parent);
  line->setTextFormat(Qt::PlainText);
  line->setGeometry(geometry);
  return line;
}

}  // namespace

CLicenseDlg::CLicenseDlg(QWidget* parent) : QDialog(parent) {
  const DialogUnits units = ApplyDialogTemplate(*this, 10, 269, 249);
  setWindowTitle(QStringLiteral("Quillotron License"));

  auto* icon = new QLabel(this);
  icon->setGeometry(units.Rect(13, 7, 13, 13));
  icon->setPixmap(ProgramIconPixmap(std::min(icon->width(), icon->height())));

  PlainLine("Quillotron", units.Rect(45, 7, 114, 8), this)->setObjectName(QStringLiteral("nameLine"));
  PlainLine(MakerNotice, units.Rect(45, 19, 185, 11), this);
  PlainLine(MakerContact, units.Rect(45, 30, 164, 12), this);

  QLabel* terms = PlainLine(LicenseTerms, units.Rect(7, 49, 254, 173), this);
  terms->setObjectName(QStringLiteral("terms"));
  terms->setWordWrap(true);
  terms->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(units.Rect(106, 228, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace quillotron
