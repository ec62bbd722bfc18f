#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "cli/json_lines_writer.h"
#include "cli/run_events_fan_out.h"
#include "run/progress_message.h"
#include "runner/test_plans.h"
#include "runner/test_run.h"
#include "ui/plan_progress.h"
#include "ui/run_events_poster.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quillotron {

class LinkLabel;
struct DeviceInfo;
struct Discovery;
struct PlatformInfo;

// The form that fills the main window: the user picks a suitable platform
// and device, starts a run once or repeated until stopped, stops it and
// watches its progress. It receives every progress record of a run and its
// steps through the plan, and keeps the execution log.
class CQuillotronView : public QWidget, public ProgressReceiver {
  Q_OBJECT

 public:
  explicit CQuillotronView(QWidget* parent);
  ~CQuillotronView() override;

  // Fills the lists from the suitable platforms of `discovery`, which the
  // view keeps for the choice of a device until the next update. Runs for
  // every new or opened document.
  void OnInitialUpdate(const Discovery& discovery);

  // Called on the run's worker thread.
  void PostProgress(std::unique_ptr<ProgressMessage> message) noexcept override;

  // Every logged line since the program started, each run after its header.
  const QString& ExecutionLog() const { return executionLog; }

  // True from the start of a run until its final record has been handled.
  bool RunInProgress() const { return runInProgress; }

  // A run of this view hung its device: nothing in this process may wait on
  // a device again, nor release what the driver holds.
  bool DeviceHung() const;

  // The plan that the next run follows; the standard plan at first.
  PlanChoice Plan() const { return plan; }
  void SetPlan(PlanChoice choice) { plan = choice; }

  // The last fault a run found, for the fault map.
  const FaultReport& LastFault() const { return lastFault; }

 signals:
  void FaultFound();

 protected:
  bool event(QEvent* event) override;

 private:
  void OnPlatformSelectionChanged();
  void OnRunStopClicked();
  void HandleProgress(std::unique_ptr<ProgressMessage> message);
  void HandlePlanStep(const PlanStep& step);
  void AppendRunHeader(const PlatformInfo& platform, const DeviceInfo& device, int platformIndex, int deviceIndex);
  void ShowStatusLines(const QString& closingText);
  // "Card temperature: 64 C, memory 82 C".
  QString TemperatureLine() const;
  bool HasValidChoice() const;

  // The suitable platforms that the lists show, from the last update.
  std::vector<PlatformInfo> platforms;
  QString executionLog;
  QStringList statusLines;
  bool runInProgress = false;
  PlanChoice plan = PlanChoice::Standard;
  PlanProgress planProgress;
  FaultReport lastFault{};
  // The card's temperatures at its last health reading, shown while the run
  // goes on; none for a card that no source knows.
  std::optional<double> temperatureC;
  std::optional<double> memoryTemperatureC;
  RunEventsPoster runEventsPoster{*this};
  // What a run's events come to, folded as a reader of its JSON Lines folds
  // them, for the diagnosis at its end; made anew for each run, which tells
  // it and the poster its events.
  struct RunFollowers {
    JsonLinesWriter fold{nullptr};
    RunEventsFanOut both;
  };
  std::unique_ptr<RunFollowers> followers;
  // The last run started, kept after its end for what it met.
  std::shared_ptr<TestRun> run;

  QPushButton* runStopButton;
  QCheckBox* repeatCheck;
  QComboBox* deviceList;
  QComboBox* platformList;
  LinkLabel* linkLine;
  QPlainTextEdit* logBox;
  QProgressBar* planBar;
};

}  // namespace quillotron
