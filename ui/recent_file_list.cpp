#include "ui/recent_file_list.h"

#include <QSettings>

namespace quillotron {

namespace {

const QString kGroup = QStringLiteral("Recent File List");

QString Key(int index) { return QStringLiteral("File%1").arg(index + 1); }

QSettings Store() {
  return QSettings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Quillotron"));
}

}  // namespace

QStringList RecentFileList::Load() {
  QSettings settings = Store();
  settings.beginGroup(kGroup);
  QStringList paths;
  for (int i = 0; i < kSize; ++i) {
    const QString path = settings.value(Key(i)).toString();
    if (!path.isEmpty()) paths.append(path);
  }
  return paths;
}

void RecentFileList::Add(const QString& path) {
  QStringList paths = Load();
  paths.removeAll(path);
  paths.prepend(path);
  QSettings settings = Store();
  settings.beginGroup(kGroup);
  for (int i = 0; i < kSize; ++i) {
    if (i < paths.size()) {
      settings.setValue(Key(i), paths[i]);
    } else {
      settings.remove(Key(i));
    }
  }
}

}  // namespace quillotron
