/*
 * Cuts the kept full text afresh to the label's current width each time the text or the size
 * changes.
 */
#include "ui/elided_label.h"

#include <QFontMetrics>

namespace quillotron {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Without Ignored, the width of the shown text would feed back into the layout.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::SetFullText(const QString& text) {
  fullText = text;
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  const QString shown = fontMetrics().elidedText(fullText, Qt::ElideRight, contentsRect().width());
  setText(shown);
  setToolTip(shown == fullText ? QString() : fullText);
}

}  // namespace quillotron
