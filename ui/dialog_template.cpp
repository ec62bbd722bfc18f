#include "ui/dialog_template.h"

namespace quillotron {

DialogUnits ApplyDialogTemplate(QDialog& dialog, int pointSize, int width, int height) {
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  dialog.setFont(TemplateFont(pointSize));
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.Size(width, height));
  return units;
}

}  // namespace quillotron
