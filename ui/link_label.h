#pragma once

#include <QLabel>
#include <QString>

namespace quillotron {

// A line of text with one link in it. The link opens its target in the
// desktop's browser when clicked, or when Enter is pressed while the line has
// the keyboard focus.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  LinkLabel(const QString& leadingText, const QString& linkText, const QString& target, QWidget* parent);

 protected:
  // A label's own keyboard handling only moves between links; Enter has to
  // open the one link here.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString target;
};

}  // namespace quillotron
