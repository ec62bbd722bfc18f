/*
 * Stacks five eliding labels and refills them together from one set of ready-made texts. It
 * decides no wording itself, only the colour of the errors line, which an empty style sheet sets
 * back once a run has no errors.
 */
#include "ui/run_panel.h"

#include <QVBoxLayout>

#include "ui/elided_label.h"

namespace quillotron {

namespace {

ElidedLabel* AddLine(QVBoxLayout& lines, const char* name, QWidget* parent) {
  auto* line = new ElidedLabel(parent);
  line->setObjectName(QString::fromLatin1(name));
  lines.addWidget(line);
  return line;
}

}  // namespace

RunPanel::RunPanel(QWidget* parent) : QWidget(parent) {
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  timeLine = AddLine(*lines, "panelTime", this);
  passesLine = AddLine(*lines, "panelPasses", this);
  bandwidthLine = AddLine(*lines, "panelBandwidth", this);
  errorsLine = AddLine(*lines, "panelErrors", this);
  temperatureLine = AddLine(*lines, "panelTemperature", this);
  // The stretch takes up the spare height, so the lines stay packed at the top.
  lines->addStretch();
}

void RunPanel::Show(const PanelTexts& texts) {
  timeLine->SetFullText(texts.time);
  passesLine->SetFullText(texts.passes);
  bandwidthLine->SetFullText(texts.bandwidth);
  errorsLine->SetFullText(texts.errors);
  // Errors found stand out while the run goes on.
  errorsLine->setStyleSheet(texts.errorsFound ? QStringLiteral("color: #c00000;") : QString());
  temperatureLine->SetFullText(texts.temperature);
}

}  // namespace quillotron
