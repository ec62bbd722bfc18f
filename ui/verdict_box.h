#pragma once

// How a run ended, at a glance: its state in colour with an icon, and the
// summary of what it tested and found.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include "events/device_summary.h"

class QLabel;

namespace quillotron {

class ElidedLabel;

struct Verdict {
  enum class State { Ok, Failed, Stopped, Incomplete };
  State state;
  QString title;  // "OK", "FAILED", "STOPPED", "INCOMPLETE"
  QColor colour;
  QStyle::StandardPixmap icon;
  // The memory tested, the passes, the distinct addresses, the diagnosis,
  // the wall time: one line each, where the run tells it.
  QStringList lines;
};

// The verdict of a run whose events, its end's among them, `fold` holds.
Verdict VerdictOf(const DeviceSummary& fold);

class VerdictBox : public QWidget {
  Q_OBJECT

 public:
  explicit VerdictBox(QWidget* parent);

  void Show(const Verdict& verdict);
  Verdict::State State() const { return state; }

 private:
  Verdict::State state = Verdict::State::Incomplete;
  QLabel* iconLabel;
  QLabel* titleLabel;
  QList<ElidedLabel*> lineLabels;
};

}  // namespace quillotron
