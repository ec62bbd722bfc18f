#include "ui/quillotron_doc.h"

#include <QFile>
#include <QFileInfo>

namespace quillotron {

void CQuillotronDoc::OnNewDocument(DeviceTypes types) {
  pathName.clear();
  Rediscover(types);
}

void CQuillotronDoc::Rediscover(DeviceTypes types) { devices = DiscoverDevices(types); }

bool CQuillotronDoc::OnOpenDocument(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return false;
  }
  pathName = QFileInfo(path).absoluteFilePath();
  return true;
}

QString CQuillotronDoc::Title() const {
  return pathName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(pathName).fileName();
}

}  // namespace quillotron
