#include "ui/shell_open.h"

#include <QDesktopServices>
#include <QUrl>

namespace quillotron {

void OpenInShell(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

}  // namespace quillotron
