#include "ui/quillotron_doc.h"

#include <QFile>
#include <QFileInfo>

#include "device/discovery.h"

namespace quillotron {

void CQuillotronDoc::OnNewDocument() {
  pathName.clear();
  allPlatforms = DiscoverPlatforms(false);
  suitablePlatforms = DiscoverPlatforms(true);
}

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
