#include "ui/fault_map_win.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/number_format.h"

namespace quillotron {

namespace {

constexpr int kMargin = 12;
constexpr int kLabelWidth = 80;
constexpr int kRowHeight = 14;
constexpr int kMostRows = 32;
constexpr int kBitsHeight = 120;
constexpr int kTitleHeight = 20;

// 0 for none, up to 1 for the most: a count of 1 stays visible beside
// millions.
double LogShade(std::uint64_t count, std::uint64_t most) {
  if (count == 0 || most == 0) return 0;
  return (std::log2(static_cast<double>(count)) + 1) / (std::log2(static_cast<double>(most)) + 1);
}

// The chunks' strips shown; a map of more chunks shows the lowest ones.
int ShownRows(const FaultReport& fault) { return std::clamp(static_cast<int>(fault.map.size()), 1, kMostRows); }

QColor Shade(double share) {
  const auto light = static_cast<int>(std::lround(235 - 200 * share));
  return share == 0 ? QColor(Qt::white) : QColor(235, light, light);
}

}  // namespace

QString FailingSpanText(const FaultReport& fault) {
  return QStringLiteral("Failing bytes from %1 to %2")
      .arg(QString::fromStdString(
               FormatPlace(fault.testedOffset, static_cast<std::uint64_t>(fault.chunk), fault.chunkOffset)),
           QString::fromStdString(FormatPlace(fault.highestOffset, static_cast<std::uint64_t>(fault.highestChunk),
                                              fault.highestChunkOffset)));
}

int BitColumn(int bit) { return 31 - bit; }

FaultMapWin::FaultMapWin(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("faultMapWin"));
  setWindowTitle(QStringLiteral("Fault Map"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void FaultMapWin::ShowFault(const FaultReport& shown) {
  fault = shown;
  const int mapHeight = kTitleHeight + ShownRows(fault) * kRowHeight + 2 * kTitleHeight;
  const int width = 2 * kMargin + kLabelWidth + 64 * 8;
  const int height = kMargin + mapHeight + kMargin + kTitleHeight + kBitsHeight + kTitleHeight + 40;
  setFixedSize(width, height);
  auto* ok = findChild<QPushButton*>(QStringLiteral("okButton"));
  ok->setGeometry(width / 2 - 40, height - 34, 80, 26);
  update();
}

void FaultMapWin::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QRect map(kMargin, kMargin, width() - 2 * kMargin,
                  kTitleHeight + ShownRows(fault) * kRowHeight + 2 * kTitleHeight);
  PaintMap(painter, map);
  PaintBits(painter, QRect(kMargin, map.bottom() + kMargin, width() - 2 * kMargin,
                           kTitleHeight + kBitsHeight + kTitleHeight));
}

void FaultMapWin::PaintMap(QPainter& painter, const QRect& area) const {
  painter.setPen(palette().windowText().color());
  painter.drawText(QRect(area.left(), area.top(), area.width(), kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Bad words in each 64th of a chunk (log scale)"));
  std::uint64_t most = 0;
  for (const ChunkFaultMap& chunk : fault.map) {
    most = std::max(most, *std::max_element(chunk.badWords.begin(), chunk.badWords.end()));
  }
  const int cellWidth = (area.width() - kLabelWidth) / 64;
  int top = area.top() + kTitleHeight;
  for (int row = 0; row < static_cast<int>(fault.map.size()) && row < kMostRows; ++row, top += kRowHeight) {
    const ChunkFaultMap& chunk = fault.map[static_cast<size_t>(row)];
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(area.left(), top, kLabelWidth, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Chunk %1").arg(chunk.chunk));
    for (int region = 0; region < 64; ++region) {
      const QRect cell(area.left() + kLabelWidth + region * cellWidth, top, cellWidth - 1, kRowHeight - 2);
      painter.fillRect(cell, Shade(LogShade(chunk.badWords[static_cast<size_t>(region)], most)));
    }
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(QRect(area.left() + kLabelWidth - 1, top - 1, 64 * cellWidth, kRowHeight - 1));
  }
  painter.setPen(palette().windowText().color());
  const int spanTop = area.top() + kTitleHeight + ShownRows(fault) * kRowHeight;
  painter.drawText(QRect(area.left(), spanTop, area.width(), kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   FailingSpanText(fault));
  PaintShadeLegend(painter, QRect(area.left(), spanTop + kTitleHeight, area.width(), kTitleHeight), most);
}

// The shades' meaning: none, one bad word, the most in a region.
void FaultMapWin::PaintShadeLegend(QPainter& painter, const QRect& area, std::uint64_t most) const {
  std::vector<std::pair<double, QString>> keys = {{0, QStringLiteral("none")},
                                                  {LogShade(1, most), QStringLiteral("1 bad word")}};
  if (most > 1) keys.emplace_back(1, QStringLiteral("%1 bad words, the most in a region").arg(most));
  int left = area.left() + kLabelWidth;
  for (const auto& [share, text] : keys) {
    const QRect swatch(left, area.top() + 3, kRowHeight, kRowHeight - 4);
    painter.fillRect(swatch, Shade(share));
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(swatch);
    painter.setPen(palette().windowText().color());
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    painter.drawText(QRect(swatch.right() + 4, area.top(), textWidth + 2, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    left = swatch.right() + 4 + textWidth + 16;
  }
}

void FaultMapWin::PaintBits(QPainter& painter, const QRect& area) const {
  painter.setPen(palette().windowText().color());
  painter.drawText(QRect(area.left(), area.top(), area.width(), kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Bad words with each bit wrong, bit 31 (the most significant) to bit 0, as the "
                                  "report shows them"));
  const std::uint64_t most = *std::max_element(fault.bitCounts.begin(), fault.bitCounts.end());
  const int barWidth = (area.width() - kLabelWidth) / 32;
  const int bottom = area.top() + kTitleHeight + kBitsHeight;
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint64_t count = fault.bitCounts[static_cast<size_t>(bit)];
    const int height = most == 0 ? 0 : static_cast<int>(std::lround(static_cast<double>(kBitsHeight - 4) * count / most));
    const int left = area.left() + kLabelWidth + BitColumn(bit) * barWidth;
    painter.fillRect(QRect(left, bottom - height, barWidth - 2, height), QColor(200, 40, 40));
    painter.setPen(palette().windowText().color());
    if (bit % 4 == 3 || bit == 0) {
      painter.drawText(QRect(left, bottom, barWidth * 2, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(bit));
    }
  }
  painter.drawText(QRect(area.left(), area.top() + kTitleHeight, kLabelWidth, kTitleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(most));
}

}  // namespace quillotron
