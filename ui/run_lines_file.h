#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

namespace quillotron {

// Where a run's JSON Lines go while the window runs it: a file of a fresh
// temporary folder, named after the machine as a fleet's files are, and
// removed with it. The writer writes it on the run's worker thread; the
// window reads it by its name for what it saves.
class RunLinesFile {
 public:
  RunLinesFile();
  ~RunLinesFile();
  RunLinesFile(const RunLinesFile&) = delete;
  RunLinesFile& operator=(const RunLinesFile&) = delete;

  // For the writer; null when the file could not be made.
  std::FILE* Stream() const { return stream; }
  // "node7.jsonl".
  const QString& FileName() const { return fileName; }
  QString Path() const;

  // The lines written so far, each whole: a line the writer is writing now
  // is left out. Empty, and `error` set, when the file cannot be read.
  QByteArray WholeLines(QString& error) const;

 private:
  QTemporaryDir folder;
  QString fileName;
  std::FILE* stream = nullptr;
};

}  // namespace quillotron
