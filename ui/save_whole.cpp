/*
 * Writes the bytes through WritePageWhole, with the path in the system's file name encoding, and
 * turns its result, 0 or an errno value, into text.
 */
#include "ui/save_whole.h"

#include <QFile>

#include <cstring>
#include <string_view>

#include "report/report_page_file.h"

namespace quillotron {

QString SaveWhole(const QString& path, const QByteArray& bytes) {
  const int error = WritePageWhole(QFile::encodeName(path).toStdString(),
                                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace quillotron
