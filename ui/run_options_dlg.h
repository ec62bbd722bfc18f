#pragma once

#include <QDialog>

#include <cstdint>

#include "ui/run_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quillotron {

struct DeviceInfo;

// The options of the runs to come, as the command line's run takes them:
// the memory limit, the plan with what it is for and how long it takes on
// the chosen device, the loops, the duration, whether a failing pass ends
// the run, and whether processor devices are offered. "OK" takes only
// settings a run can use, and otherwise names the value that is wrong.
class RunOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  // `device`, the window's choice, sizes the share of its memory and the
  // plans' times; none leaves them untold.
  RunOptionsDlg(QWidget* parent, const RunSettings& settings, const DeviceInfo* device);

  RunSettings Settings() const;

  void accept() override;

 private:
  void ShowPlan();

  std::uint64_t globalMemSize = 0;
  std::uint64_t maxAllocSize = 0;
  QLineEdit* memoryLimitEdit;
  QComboBox* planList;
  QLabel* planDescription;
  QLabel* planTime;
  QSpinBox* loopsBox;
  QLineEdit* durationEdit;
  QCheckBox* keepGoingCheck;
  QCheckBox* processorCheck;
  QLabel* problemLine;
};

}  // namespace quillotron
