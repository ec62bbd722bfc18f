#include "ui/run_lines_file.h"

#include <QFile>
#include <QSysInfo>

namespace quillotron {

namespace {

// A name fit for a file: the host's name, or the program's where the host
// tells none or one with a separator.
QString NodeName() {
  const QString host = QSysInfo::machineHostName();
  if (host.isEmpty() || host.contains(u'/') || host.startsWith(u'.')) return QStringLiteral("quillotron");
  return host;
}

}  // namespace

RunLinesFile::RunLinesFile() : fileName(NodeName() + QStringLiteral(".jsonl")) {
  if (!folder.isValid()) return;
  stream = std::fopen(QFile::encodeName(Path()).constData(), "we");
}

RunLinesFile::~RunLinesFile() {
  if (stream != nullptr) std::fclose(stream);
}

QString RunLinesFile::Path() const { return folder.filePath(fileName); }

QByteArray RunLinesFile::WholeLines(QString& error) const {
  QFile file(Path());
  if (stream == nullptr || !file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("the run's JSON Lines could not be kept in a temporary file");
    return {};
  }
  QByteArray lines = file.readAll();
  lines.truncate(lines.lastIndexOf('\n') + 1);
  return lines;
}

}  // namespace quillotron
