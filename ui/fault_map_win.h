#pragma once

#include <QDialog>

#include <cstdint>

#include "run/run_events.h"

namespace quillotron {

// Where the last failing pass found its bad words: for each chunk with bad
// words a strip of its 64 regions, shaded by their bad words on a log scale
// (a single cell shows as one faint cell, a dead stretch as a dark run), the
// span from the lowest to the highest failing byte, and a bar for each of
// the 32 bits of a word by how many bad words had it wrong (a stuck data
// line stands out as one bar).
// "Failing bytes from 0x22001234 (chunk 2 + 0x1234) to 0x22DFFFFF (chunk 2 +
// 0x2DFFFFF)": the span of the fault, as the report page places a byte.
QString FailingSpanText(const FaultReport& fault);

// The column of a bit's bar, counted from the left: bit 31 first, bit 0
// last, as the report and the log write a word.
int BitColumn(int bit);

class FaultMapWin : public QDialog {
  Q_OBJECT

 public:
  explicit FaultMapWin(QWidget* parent);

  void ShowFault(const FaultReport& fault);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintMap(class QPainter& painter, const QRect& area) const;
  void PaintShadeLegend(class QPainter& painter, const QRect& area, std::uint64_t most) const;
  void PaintBits(class QPainter& painter, const QRect& area) const;

  FaultReport fault{};
};

}  // namespace quillotron
