#include "ui/link_label.h"

#include "ui/shell_open.h"

namespace quillotron {

LinkLabel::LinkLabel(const QString& leadingText, const QString& linkText, const QString& target, QWidget* parent)
    : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setText(leadingText.toHtmlEscaped() + QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") +
          linkText.toHtmlEscaped() + QStringLiteral("</a>"));
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QLabel::linkActivated, this, [](const QString& link) { OpenInShell(link); });
}

}  // namespace quillotron
