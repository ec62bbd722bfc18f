#pragma once

#include <QIcon>
#include <QPixmap>

namespace quillotron {

QIcon ProgramIcon();

// The icon drawn at the given size in pixels, for the dialogs that show it.
QPixmap ProgramIconPixmap(int size);

}  // namespace quillotron
