/*
 * Prints the live grid through ReportPrint. The constructor turns the chosen LiveColumns into
 * report columns with their grid widths, formats the time of printing, and asks for room for
 * taller captions. paintCell draws check boxes and battery bars itself and leaves every other cell
 * to the base painter's text and background.
 */
#include "LiveDataReport.h"

#include <QPainter>

#include "DateTime.h"
#include "LiveDataModel.h"
#include "LiveGridDelegate.h"

namespace lw {
namespace {

const QString kDocumentName = QStringLiteral("Live Data Report");
constexpr int kDefaultWidth = 100;
// Two lines, so the long captions of narrow columns wrap instead of being cut.
constexpr double kCaptionLines = 1.8;

// Column order is kept and no band is given; a width of 0 in the column table becomes 100, and
// only the proportions of the widths count on the page.
std::vector<ReportPrint::Column> printedColumns(const std::vector<LiveColumn>& columns) {
    std::vector<ReportPrint::Column> printed;
    for (const LiveColumn c : columns)
        printed.push_back(
            {static_cast<int>(c),
             static_cast<double>(liveColumn(c).width ? liveColumn(c).width : kDefaultWidth),
             QString()});
    return printed;
}

QString printedText(double printedAt, const Formats& formats) {
    // The date and the time are joined by two spaces, each in the operator's formats.
    return QString::fromStdString(formatDate(printedAt, formats) + "  " +
                                  formatTime(printedAt, formats));
}

} // namespace

LiveDataReport::LiveDataReport(const LiveDataModel& model, const std::vector<LiveColumn>& columns,
                               QString title, double printedAt, const Formats& formats)
    : ReportPrint(model, printedColumns(columns), std::move(title), printedText(printedAt, formats),
                  {.captionLines = kCaptionLines}) {}

void LiveDataReport::setUpPrinter(QPrinter& printer) {
    ReportPrint::setUpPrinter(printer, kDocumentName);
}

void LiveDataReport::paintCell(QPainter& painter, const QRectF& cell,
                               const QModelIndex& index) const {
    // Example: a cell 20 units high gets a pad of 4, so a check box has a side of 12.
    const double pad = cell.height() * 0.2;
    const LiveColumnInfo& info = liveColumn(index.column());
    if (info.kind == CellKind::Check) {
        const QVariant state = index.data(Qt::CheckStateRole);
        // No check state means no box, as in the grid.
        if (!state.isValid())
            return;
        const double side = cell.height() - 2 * pad;
        // The box is centred across the cell and sits one pad below its top.
        const QRectF box(cell.center().x() - side / 2, cell.top() + pad, side, side);
        // A pen width of 0 draws a cosmetic one-pixel line at any print resolution.
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::white);
        painter.drawRect(box);
        if (state.value<Qt::CheckState>() == Qt::Checked) {
            // The tick is two strokes, a sixth of the box side thick, meeting at the lower middle.
            painter.setPen(QPen(Qt::black, side / 6));
            painter.drawLine(QPointF(box.left() + side * 0.2, box.top() + side * 0.55),
                             QPointF(box.left() + side * 0.42, box.bottom() - side * 0.2));
            painter.drawLine(QPointF(box.left() + side * 0.42, box.bottom() - side * 0.2),
                             QPointF(box.right() - side * 0.15, box.top() + side * 0.2));
        }
        return;
    }
    if (info.kind == CellKind::Battery) {
        const QVariant level = index.data(LiveDataModel::BatteryLevelRole);
        // An invalid level gives batteryBar no value.
        const BatteryBar bar = batteryBar(level.isValid() ? std::optional<int32_t>(level.toInt())
                                                          : std::optional<int32_t>());
        const QRectF track = cell.adjusted(pad, pad, -pad, -pad);
        // The fill covers bar.fill of the padded track's width; for example, a fill of 0.5 on an
        // 80-unit track paints 40 units.
        painter.fillRect(
            QRectF(track.left(), track.top(), track.width() * bar.fill, track.height()),
            batteryBarColour(bar.style));
        return;
    }
    // Every other kind of cell prints as text.
    ReportPrint::paintCell(painter, cell, index);
}

} // namespace lw
