#pragma once

#include <QString>

#include "device/discovery.h"

namespace quillotron {

// The single document. It holds no data of a file: making it anew
// rediscovers the platforms and devices and opening it reads nothing. It
// carries what the last discovery found and the name shown in the title.
// Having nothing to write, it is never saved, so that a file it was opened
// with keeps what it holds.
class CQuillotronDoc {
 public:
  // Replaces both device lists with a fresh discovery of `types`.
  void OnNewDocument(DeviceTypes types);

  // The same discovery for the document as it is, its name kept.
  void Rediscover(DeviceTypes types);

  // Empty until the first new document.
  const Discovery& Devices() const { return devices; }

  // Take the file as the document when it can be opened for reading; on
  // failure `error` says why and the document stays as it was.
  bool OnOpenDocument(const QString& path, QString& error);

  // Empty until the document is opened.
  const QString& PathName() const { return pathName; }

  // The name shown after "Quillotron - ": the file name, or "Untitled".
  QString Title() const;

 private:
  QString pathName;
  Discovery devices;
};

}  // namespace quillotron
