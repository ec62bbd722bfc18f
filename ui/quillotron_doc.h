#pragma once

#include <QString>

namespace quillotron {

// The single document. It holds no data: making it anew rediscovers the
// platforms and devices, opening it reads nothing and saving it writes an
// empty file. It only carries the name shown in the title.
class CQuillotronDoc {
 public:
  // Replaces both device lists with a fresh discovery.
  void OnNewDocument();

  // Take the file as the document when it can be opened for reading; on
  // failure `error` says why and the document stays as it was.
  bool OnOpenDocument(const QString& path, QString& error);

  // Writes the document, which is an empty file.
  bool OnSaveDocument(const QString& path, QString& error);

  // Empty until the document is opened or saved.
  const QString& PathName() const { return pathName; }

  // The name shown after "Quillotron - ": the file name, or "Untitled".
  QString Title() const;

 private:
  QString pathName;
};

}  // namespace quillotron
