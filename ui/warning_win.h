#pragma once

#include <QDialog>
#include <QString>

#include "ui/run_settings.h"

namespace quillotron {

struct DeviceInfo;

// What the run about to start will do, for the warning: the device as the
// list names it, the memory it claims, the plan with its expected time and
// how long the plan repeats.
QString StartDetails(const QString& deviceEntry, const DeviceInfo& device, const RunSettings& settings,
                     bool repeatUntilStopped);

// Shown before every run: a test can make the desktop sluggish for minutes.
// Accepted only by "Proceed"; "Abort", Escape and the close button decline.
class WarningWin : public QDialog {
  Q_OBJECT

 public:
  WarningWin(QWidget* parent, const QString& details);
};

}  // namespace quillotron
