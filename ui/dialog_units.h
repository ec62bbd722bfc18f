#pragma once

// Every form and dialog is laid out in dialog units of its own font, so the
// layout keeps its proportions whatever font the desktop substitutes.

#include <QFont>
#include <QRect>
#include <QSize>

namespace quillotron {

// The font a form or dialog asks for. Fontconfig picks the nearest font
// installed when this one is missing, which is the usual case on Linux.
QFont TemplateFont(int pointSize);

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  // One horizontal unit is a quarter of the font's average character width,
  // one vertical unit an eighth of its height.
  int X(int units) const;
  int Y(int units) const;
  QSize Size(int width, int height) const;
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int averageCharWidth_;
  int charHeight_;
};

}  // namespace quillotron
