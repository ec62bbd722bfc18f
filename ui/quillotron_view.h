#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "run/progress_message.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace quillotron {

class LinkLabel;
struct DeviceInfo;
struct PlatformInfo;

// The form that fills the main window: the user picks a suitable platform
// and device, starts and stops a run and watches its progress. It receives
// every progress record of a run and keeps the execution log.
class CQuillotronView : public QWidget, public ProgressReceiver {
  Q_OBJECT

 public:
  explicit CQuillotronView(QWidget* parent);

  // Fills the lists from the suitable platforms as they are now. Runs for
  // every new or opened document.
  void OnInitialUpdate();

  // Called on the run's worker thread.
  void PostProgress(std::unique_ptr<ProgressMessage> message) noexcept override;

  // Every logged line since the program started, each run after its header.
  const QString& ExecutionLog() const { return executionLog; }

  // True from the start of a run until its final record has been handled.
  bool RunInProgress() const { return runInProgress; }

 protected:
  bool event(QEvent* event) override;

 private:
  void OnPlatformSelectionChanged();
  void OnRunStopClicked();
  void HandleProgress(std::unique_ptr<ProgressMessage> message);
  void AppendRunHeader(const PlatformInfo& platform, const DeviceInfo& device, int platformIndex, int deviceIndex);
  void ShowStatusLines(const QString& closingText);
  bool HasValidChoice() const;

  QString executionLog;
  QStringList statusLines;
  bool runInProgress = false;

  QPushButton* runStopButton;
  QComboBox* deviceList;
  QComboBox* platformList;
  LinkLabel* linkLine;
  QPlainTextEdit* logBox;
};

}  // namespace quillotron
