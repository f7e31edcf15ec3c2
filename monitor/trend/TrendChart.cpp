#include "TrendChart.h"

#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>

#include "DateTime.h"
#include "SystemClock.h"

namespace lw {
namespace {

const QString kTimeFormat = QStringLiteral("h:mm AP");
const QString kSecondsFormat = QStringLiteral("h:mm:ss AP"); // labels less than a minute apart
const QString kValueFormat = QStringLiteral("%.%1f");
const QString kLeftTitle = QStringLiteral("Volume / Level");
const QString kRightTitle = QStringLiteral("Temperature / Inputs");
const QString kZoomExtents = QStringLiteral("Zoom Extents");
constexpr int kTitlePixels = 13;
constexpr int kMarkerSize = 2; // pixels
constexpr int kPenWidth = 1;
constexpr int kPixelsPerSlice = 2;
constexpr int kValueTicks = 5;
constexpr int kMaxTickIntervals = 8;
constexpr double kMinuteMs = 60 * 1000.0;

size_t indexOf(TrendSeries s) {
    return static_cast<size_t>(s);
}

QColor colourOf(const TrendSeriesInfo& info) {
    return QColor(static_cast<QRgb>(info.colour));
}

// The point marker as an image, which the chart copies to each point: drawing thousands of
// small ellipses as paths is what makes a busy chart slow.
QImage marker(const TrendSeriesInfo& info) {
    QImage image(kMarkerSize, kMarkerSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(info));
    if (info.circleMarker) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawEllipse(QRectF(0, 0, kMarkerSize, kMarkerSize));
    } else {
        p.drawRect(QRect(0, 0, kMarkerSize, kMarkerSize));
    }
    return image;
}

QLineSeries* makeSeries(const TrendSeriesInfo& info, QObject* parent) {
    auto* s = new QLineSeries(parent);
    s->setName(QString::fromLatin1(info.title.data(), static_cast<qsizetype>(info.title.size())));
    QPen pen(colourOf(info));
    pen.setWidth(kPenWidth);
    pen.setCosmetic(true);
    s->setPen(pen);
    s->setColor(colourOf(info));
    s->setMarkerSize(kMarkerSize);
    s->setLightMarker(marker(info));
    s->setPointsVisible(true);
    return s;
}

// The series are drawn against `x`, which zooming and scrolling move; what the operator sees
// below them is `times`, which labels round times wherever the range goes (a date-time axis
// labels its ends and equal parts between them). The value axes label round steps likewise.
void styleAxes(QChart& chart, QDateTimeAxis& x, QCategoryAxis& times, QValueAxis& left,
               QValueAxis& right) {
    QFont title;
    title.setPixelSize(kTitlePixels);
    x.setVisible(false);
    times.setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    left.setTitleText(kLeftTitle);
    right.setTitleText(kRightTitle);
    for (QValueAxis* a : {&left, &right}) {
        a->setTitleFont(title);
        a->setTickType(QValueAxis::TicksDynamic);
        a->setTickAnchor(0);
    }
    chart.addAxis(&x, Qt::AlignBottom);
    chart.addAxis(&times, Qt::AlignBottom);
    chart.addAxis(&left, Qt::AlignLeft);
    chart.addAxis(&right, Qt::AlignRight);
}

// A value axis's labels in round steps for the range it shows now.
void labelValues(QValueAxis& axis) {
    const double span = axis.max() - axis.min();
    if (!(span > 0) || !std::isfinite(span))
        return;
    const double step = niceStep(span, kValueTicks);
    axis.setTickInterval(step);
    axis.setLabelFormat(kValueFormat.arg(stepDecimals(step)));
}

// The time labels for `x`'s range, at round times of the day that starts at `midnightMs`.
void labelTimes(QCategoryAxis& times, const QDateTimeAxis& x, double midnightMs) {
    const auto from = static_cast<double>(x.min().toMSecsSinceEpoch());
    const auto to = static_cast<double>(x.max().toMSecsSinceEpoch());
    for (const QString& label : times.categoriesLabels())
        times.remove(label);
    times.setRange(from, to);
    const TimeTicks ticks = timeTicks(from, to, midnightMs, kMaxTickIntervals);
    if (ticks.atMs.empty())
        return;
    // Each label ends a category: the first starts just before it.
    times.setStartValue(ticks.atMs.front() - 1);
    const QString& format = ticks.stepMs < kMinuteMs ? kSecondsFormat : kTimeFormat;
    for (const double at : ticks.atMs) {
        QString label = QDateTime::fromMSecsSinceEpoch(std::llround(at)).toString(format);
        // Labels are the categories' keys: midnight at both ends of a day gets a blank more.
        while (times.categoriesLabels().contains(label))
            label += ' ';
        times.append(label, at);
    }
}

// std::round without the library call, which a busy day would make 155,520 times.
double roundHalfAway(double v) {
    if (!(std::fabs(v) < 0x1p52)) // already whole, or no number
        return std::round(v);
    const auto whole = static_cast<double>(static_cast<int64_t>(v));
    const double fraction = v - whole; // exact
    return fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole;
}

bool shows(const QValueAxis& axis, const AxisScale& scale) {
    return axis.min() == scale.min && axis.max() == scale.max;
}

bool everySeries(const TrendSeriesInfo&) {
    return true;
}

QList<QPointF> toQt(const std::vector<TrendPoint>& points) {
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const TrendPoint& p : points)
        list.append(QPointF(p.x, p.y));
    return list;
}

} // namespace

TrendChart::TrendChart(QWidget* parent)
    : QChartView(parent), chart_(new QChart), x_(new QDateTimeAxis(chart_)),
      times_(new QCategoryAxis(chart_)), left_(new QValueAxis(chart_)),
      right_(new QValueAxis(chart_)), popup_(new QMenu(this)) {
    chart_->legend()->setAlignment(Qt::AlignRight);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    chart_->setBackgroundRoundness(0);
    chart_->setBackgroundBrush(palette().color(QPalette::Light));
    styleAxes(*chart_, *x_, *times_, *left_, *right_);
    for (const TrendSeriesInfo& info : trendSeries()) {
        QLineSeries* s = makeSeries(info, chart_);
        chart_->addSeries(s);
        s->attachAxis(x_);
        s->attachAxis(info.rightAxis ? right_ : left_);
        series_[indexOf(info.series)] = s;
    }
    setChart(chart_);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::RectangleRubberBand);
    // A range that changes other than by zoomExtents (which clears the flag after) is the
    // operator's zoom or scroll.
    auto moved = [this] { zoomed_ = true; };
    connect(x_, &QDateTimeAxis::rangeChanged, this, [this, moved] {
        moved();
        labelTimes(*times_, *x_, dayStartMs_);
        rethin();
    });
    for (QValueAxis* axis : {left_, right_}) {
        connect(axis, &QValueAxis::rangeChanged, this, moved);
        // The step is set when an end moves, which Qt says before it lays out the new range's
        // ticks: the step of a narrow range over a wide one would be millions of ticks.
        connect(axis, &QValueAxis::minChanged, this, [axis] { labelValues(*axis); });
        connect(axis, &QValueAxis::maxChanged, this, [axis] { labelValues(*axis); });
    }
    connect(popup_->addAction(kZoomExtents), &QAction::triggered, this, &TrendChart::zoomExtents);
    setRows({}, toDateTime(QDateTime(QDate::currentDate(), QTime(0, 0))));
}

void TrendChart::setRows(std::span<const HistRow> rows, double day) {
    const QDate date = fromDateTime(day).date();
    dayStartMs_ = static_cast<double>(QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch());
    dayEndMs_ = static_cast<double>(QDateTime(date.addDays(1), QTime(0, 0)).toMSecsSinceEpoch());
    // Milliseconds of the epoch by arithmetic, unless the clocks change that day.
    const bool even = dayEndMs_ - dayStartMs_ == kMsPerDay;
    const double midnight = std::floor(day);
    for (const TrendSeriesInfo& info : trendSeries()) {
        std::vector<TrendPoint> points = trendPoints(rows, info.series);
        for (TrendPoint& p : points)
            p.x = even ? roundHalfAway(dayStartMs_ + (p.x - midnight) * kMsPerDay)
                       : static_cast<double>(fromDateTime(p.x).toMSecsSinceEpoch());
        points_[indexOf(info.series)] = std::move(points);
    }
    zoomExtents();
}

void TrendChart::setSeriesShown(TrendSeries series, bool shown) {
    QLineSeries* s = series_[indexOf(series)];
    s->setVisible(shown);
    for (QLegendMarker* marker : chart_->legend()->markers(s))
        marker->setVisible(shown);
    // Unless the operator zoomed in or scrolled, the axes span the series now shown: a series
    // shown afterwards would otherwise run outside its axis.
    if (zoomed_)
        rethin();
    else
        zoomExtents();
}

bool TrendChart::seriesShown(TrendSeries series) const {
    return series_[indexOf(series)]->isVisible();
}

QLineSeries& TrendChart::series(TrendSeries series) const {
    return *series_[indexOf(series)];
}

const std::vector<TrendPoint>& TrendChart::dayPoints(TrendSeries series) const {
    return points_[indexOf(series)];
}

void TrendChart::zoomExtents() {
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (size_t i = 0; i < points_.size(); ++i) {
        if (!series_[i]->isVisible() || points_[i].empty())
            continue;
        first = std::min(first, points_[i].front().x);
        last = std::max(last, points_[i].back().x);
    }
    if (first > last) {
        first = dayStartMs_;
        last = dayEndMs_;
    }
    const TimeExtents extents = timeExtents(first, last, dayStartMs_, kMaxTickIntervals);
    const int intervals = extents.intervals;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(std::llround(extents.fromMs));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(std::llround(extents.toMs));
    const AxisScale left = valueScale(false);
    const AxisScale right = valueScale(true);
    // A series whose axes stay as they are keeps its line, and is not laid out again.
    const bool xMoves = x_->min() != from || x_->max() != to || x_->tickCount() != intervals + 1;
    const bool leftMoves = !shows(*left_, left);
    const bool rightMoves = !shows(*right_, right);
    relayout(
        [&] {
            x_->setTickCount(intervals + 1);
            x_->setRange(from, to);
            left_->setRange(left.min, left.max);
            right_->setRange(right.min, right.max);
        },
        [&](const TrendSeriesInfo& info) {
            return xMoves || (info.rightAxis ? rightMoves : leftMoves);
        });
    zoomed_ = false;
}

void TrendChart::relayout(const std::function<void()>& change,
                          const std::function<bool(const TrendSeriesInfo&)>& moves) {
    // Laying out a series of a thousand points is what a step costs: empty, the series follow
    // the axes for nothing, and they get their points once, for the new range.
    rethinning_ = true;
    for (const TrendSeriesInfo& info : trendSeries())
        if (moves(info))
            clearSeries(indexOf(info.series));
    change();
    rethinning_ = false;
    rethin();
}

void TrendChart::clearSeries(size_t i) {
    series_[i]->clear();
    drawn_[i].clear();
}

AxisScale TrendChart::valueScale(bool right) const {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const TrendSeriesInfo& info : trendSeries()) {
        const size_t i = indexOf(info.series);
        if (info.rightAxis != right || !series_[i]->isVisible())
            continue;
        for (const TrendPoint& p : points_[i]) {
            if (!std::isfinite(p.y)) // "INF" or "NAN" in the file: no place on an axis
                continue;
            low = std::min(low, p.y);
            high = std::max(high, p.y);
        }
    }
    return valueAxisScale(low, high, kValueTicks);
}

void TrendChart::rethin() {
    if (rethinning_)
        return;
    rethinning_ = true;
    const double from = static_cast<double>(x_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(x_->max().toMSecsSinceEpoch());
    // The lowest and highest point of every two pixels: a line of one pixel looks the same, and
    // the chart lays out and draws about one point per pixel.
    const int width = std::max(1, static_cast<int>(chart_->plotArea().width()) / kPixelsPerSlice);
    for (size_t i = 0; i < series_.size(); ++i) {
        if (!series_[i]->isVisible()) {
            if (!drawn_[i].empty())
                clearSeries(i);
            continue;
        }
        std::vector<TrendPoint> points = thinPoints(points_[i], from, to, width);
        if (points == drawn_[i])
            continue;
        series_[i]->replace(toQt(points));
        drawn_[i] = std::move(points);
    }
    rethinning_ = false;
}

std::unique_ptr<QChart> TrendChart::copy(int width) const {
    auto chart = std::make_unique<QChart>();
    auto* x = new QDateTimeAxis(chart.get());
    auto* times = new QCategoryAxis(chart.get());
    auto* left = new QValueAxis(chart.get());
    auto* right = new QValueAxis(chart.get());
    styleAxes(*chart, *x, *times, *left, *right);
    x->setRange(x_->min(), x_->max());
    labelTimes(*times, *x, dayStartMs_);
    left->setRange(left_->min(), left_->max());
    right->setRange(right_->min(), right_->max());
    labelValues(*left);
    labelValues(*right);
    chart->legend()->setAlignment(Qt::AlignRight);
    const double from = static_cast<double>(x_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(x_->max().toMSecsSinceEpoch());
    for (const TrendSeriesInfo& info : trendSeries()) {
        const size_t i = indexOf(info.series);
        QLineSeries* s = makeSeries(info, chart.get());
        s->replace(toQt(thinPoints(points_[i], from, to, width)));
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(info.rightAxis ? right : left);
        s->setVisible(series_[i]->isVisible());
        for (QLegendMarker* marker : chart->legend()->markers(s))
            marker->setVisible(series_[i]->isVisible());
    }
    return chart;
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        ChartCursor_ = Qt::ClosedHandCursor;
        dragFrom_ = event->pos();
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        popup_->popup(mapToGlobal(event->pos()) + QPoint(-5, 10));
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    viewport()->setCursor(ChartCursor_);
    if (event->buttons() & Qt::RightButton) {
        const QPoint by = event->pos() - dragFrom_;
        dragFrom_ = event->pos();
        relayout([&] { chart_->scroll(-by.x(), by.y()); }, everySeries);
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The right button scrolls here; it does not zoom out as the view would.
        ChartCursor_ = Qt::ArrowCursor;
        viewport()->setCursor(ChartCursor_);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // The end of the rubber band: the view zooms in to it.
        relayout([&] { QChartView::mouseReleaseEvent(event); }, everySeries);
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void TrendChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    rethin();
}

} // namespace lw
