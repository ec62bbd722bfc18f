#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "common/program_title.h"
#include "ui/dialog_template.h"
#include "ui/link_label.h"
#include "ui/maker_lines.h"
#include "ui/program_icon.h"
#include "ui/web_addresses.h"

namespace quillotron {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const DialogUnits units = ApplyDialogTemplate(*this, 10, 210, 84);
  setWindowTitle(QStringLiteral("About Quillotron"));

  auto* icon = new QLabel(this);
  icon->setGeometry(units.Rect(14, 7, 20, 20));
  icon->setPixmap(ProgramIconPixmap(std::min(icon->width(), icon->height())));

  auto* version = new QLabel(QStringLiteral("Quillotron, version ") + QString::fromUtf8(ProgramVersion), this);
  version->setObjectName(QStringLiteral("versionLine"));
  version->setTextFormat(Qt::PlainText);
  version->setGeometry(units.Rect(42, 7, 114, 8));

  auto* notice = new QLabel(QString::fromUtf8(MakerNotice), this);
  notice->setTextFormat(Qt::PlainText);
  notice->setGeometry(units.Rect(42, 22, 114, 8));

  auto* updates = new LinkLabel(QString(), QStringLiteral("Updates"), QString::fromUtf8(HomepageUrl), this);
  updates->setObjectName(QStringLiteral("updatesLink"));
  updates->setGeometry(units.Rect(42, 36, 60, 14));
  updates->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(units.Rect(80, 63, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The link would take Enter while it has the focus and open the browser.
  ok->setFocus();
}

}  // namespace quillotron
