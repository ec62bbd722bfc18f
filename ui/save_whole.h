#pragma once

#include <QByteArray>
#include <QString>

namespace quillotron {

// Puts `bytes` in place at `path` whole, as the report's page is put, so
// that a full disk leaves the old file. Empty, or why the file could not be
// written.
QString SaveWhole(const QString& path, const QByteArray& bytes);

}  // namespace quillotron
