#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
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
#include "ui/run_lines_file.h"
#include "ui/run_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace quillotron {

class LinkLabel;
class RunPanel;
class VerdictBox;
struct DeviceInfo;
struct Discovery;
struct PlatformInfo;
enum class DeviceTypes;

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
  PlanChoice Plan() const { return settings.plan; }
  void SetPlan(PlanChoice choice);

  // The options of the next run, as the last session left them at first;
  // each change is kept for the next session.
  const RunSettings& Settings() const { return settings; }
  void SetSettings(const RunSettings& chosen);

  // The devices that discovery offers with these settings.
  DeviceTypes OfferedDevices() const;

  // The device the lists choose; none while they choose nothing.
  const DeviceInfo* ChosenDevice() const;

  // The last fault a run found, for the fault map.
  const FaultReport& LastFault() const { return lastFault; }

  // Whether a run started, whose JSON Lines and report can be saved.
  bool HasRun() const { return followers != nullptr; }

  // Each writes the file whole at `path` and returns an empty text, or why
  // it could not: the execution log; the last run's JSON Lines, as
  // `quillotron-cli run --json` writes them; the report page of the last
  // run, as `quillotron-cli report --html` writes it for that file.
  QString SaveLog(const QString& path) const;
  QString SaveJsonLines(const QString& path) const;
  QString SaveReport(const QString& path) const;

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
  void ShowPlanChoice();
  void UpdatePanel();
  void EndRunRecord(const ProgressMessage& final);

  // The suitable platforms that the lists show, from the last update.
  std::vector<PlatformInfo> platforms;
  QString executionLog;
  QStringList statusLines;
  bool runInProgress = false;
  RunSettings settings = LoadRunSettings();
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
    RunLinesFile lines;
    JsonLinesWriter fold{lines.Stream()};
    RunEventsFanOut both;
  };
  std::unique_ptr<RunFollowers> followers;
  // The last run started, kept after its end for what it met.
  std::shared_ptr<TestRun> run;
  // Its device as "P:D", for its summary.
  std::string runDeviceId;
  QElapsedTimer runClock;
  // The live panel reads the fold a few times a second, not at every event.
  QTimer panelTimer;

  QPushButton* runStopButton;
  QCheckBox* repeatCheck;
  QLabel* planLine;
  QComboBox* deviceList;
  QComboBox* platformList;
  LinkLabel* linkLine;
  QPlainTextEdit* logBox;
  QProgressBar* planBar;
  // The live panel during a run, the verdict after it.
  QStackedWidget* runState;
  RunPanel* runPanel;
  VerdictBox* verdictBox;
};

}  // namespace quillotron
