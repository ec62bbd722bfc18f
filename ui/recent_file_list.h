#pragma once

#include <QString>
#include <QStringList>

namespace quillotron {

// The documents opened lately, newest first, kept in the user's
// settings under "Local AppWizard-Generated Applications/Quillotron".
class RecentFileList {
 public:
  static constexpr int kSize = 4;

  static QStringList Load();
  static void Add(const QString& path);
};

}  // namespace quillotron
