#pragma once

#include <QDialog>

#include "ui/dialog_units.h"

namespace quillotron {

// Gives a dialog its template's font and its fixed size in dialog units, with
// a caption and a close button but no way to resize it. Returns the units in
// which its controls are placed.
DialogUnits ApplyDialogTemplate(QDialog& dialog, int pointSize, int width, int height);

}  // namespace quillotron
