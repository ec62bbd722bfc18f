#include "ui/link_label.h"

#include <QKeyEvent>

#include "ui/shell_open.h"

namespace quillotron {

LinkLabel::LinkLabel(const QString& leadingText, const QString& linkText, const QString& target, QWidget* parent)
    : QLabel(parent), target(target) {
  setTextFormat(Qt::RichText);
  setText(leadingText.toHtmlEscaped() + QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") +
          linkText.toHtmlEscaped() + QStringLiteral("</a>"));
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QLabel::linkActivated, this, [](const QString& link) { OpenInShell(link); });
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenInShell(target);
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

}  // namespace quillotron
