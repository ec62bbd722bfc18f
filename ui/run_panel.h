#pragma once

#include <QWidget>

#include "ui/run_panel_text.h"

namespace quillotron {

class ElidedLabel;

// The live figures of a run under way, one line each: the time, the passes,
// the bandwidth, the errors and, where the card tells it, its temperature.
class RunPanel : public QWidget {
  Q_OBJECT

 public:
  explicit RunPanel(QWidget* parent);

  void Show(const PanelTexts& texts);

 private:
  ElidedLabel* timeLine;
  ElidedLabel* passesLine;
  ElidedLabel* bandwidthLine;
  ElidedLabel* errorsLine;
  ElidedLabel* temperatureLine;
};

}  // namespace quillotron
