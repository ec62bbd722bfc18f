#pragma once

#include <QLabel>
#include <QString>

namespace quillotron {

// A one-line label that cuts a text too long for it with "…" and keeps the
// whole text in its tooltip, so that no line is lost off its edge.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent);

  void SetFullText(const QString& text);
  const QString& FullText() const { return fullText; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString fullText;
};

}  // namespace quillotron
