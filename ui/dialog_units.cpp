#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace quillotron {

QFont TemplateFont(int pointSize) { return QFont(QStringLiteral("Microsoft Sans Serif"), pointSize); }

namespace {

// The average width over the Latin letters, rounded, as dialog templates have
// always measured it; the font's own average width weighs in digits and
// punctuation and makes forms too narrow for their words.
int AverageCharWidth(const QFontMetrics& metrics) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int count = static_cast<int>(letters.size());
  return (metrics.horizontalAdvance(letters) + count / 2) / count;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  averageCharWidth_ = AverageCharWidth(metrics);
  charHeight_ = metrics.height();
}

int DialogUnits::X(int units) const { return (units * averageCharWidth_ + 2) / 4; }

int DialogUnits::Y(int units) const { return (units * charHeight_ + 4) / 8; }

QSize DialogUnits::Size(int width, int height) const { return {X(width), Y(height)}; }

QRect DialogUnits::Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

}  // namespace quillotron
