#include "ui/program_icon.h"

namespace quillotron {

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/quillotron/quillotron.png")); }

QPixmap ProgramIconPixmap(int size) { return ProgramIcon().pixmap(size, size); }

}  // namespace quillotron
