#pragma once
// What the trend chart draws of a tank-day: a series for each of the history's quantities
// (title, value, axis, marker and colour) and their points, and the thinning that keeps a busy
// day (a row every 5 seconds) quick to draw at any zoom. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "HistRow.h"
#include "Quantities.h"

namespace lw {

// The trend chart's series, one per quantity; they follow their grid columns.
using TrendSeries = Quantity;
inline constexpr int kTrendSeriesCount = static_cast<int>(kQuantityCount);

struct TrendSeriesInfo {
    TrendSeries series;
    std::string_view title; // the quantity's name
    bool rightAxis;         // "Temperature / Inputs"; else "Volume / Level"
    bool circleMarker;      // else a square
    uint32_t colour;        // 0xRRGGBB
};

// In series order.
std::span<const TrendSeriesInfo> trendSeries();

struct TrendPoint {
    double x = 0; // the row's time, days since 1899-12-30
    double y = 0;

    bool operator==(const TrendPoint&) const = default;
};

// The series' points of a day's rows in ascending time; a row without a time or without this
// value gives no point.
std::vector<TrendPoint> trendPoints(std::span<const HistRow> rows, TrendSeries series);

// A value axis: its ends and its number of ticks, the ends included.
struct AxisScale {
    double min = 0;
    double max = 1;
    int ticks = 2;

    bool operator==(const AxisScale&) const = default;
};

// The axis for values from `low` to `high` (finite, low < high), its ends widened to whole steps
// of 1, 2 or 5 times a power of ten, the step chosen for about `ticks` ticks, so the labels read
// 100, 120, 140 rather than 97.3, 113.6.
AxisScale niceScale(double low, double high, int ticks);
// That step for a span (> 0) of values: 1, 2 or 5 times a power of ten; what any range of the
// axis, zoomed or scrolled, is labelled in.
double niceStep(double span, int ticks);
// The decimals a label needs for values in whole multiples of `step` (a niceStep).
int stepDecimals(double step);

// A value axis for the readings of the series shown on it, from `low` to `high` (none: low >
// high, the axis then spans 0 to 1): a twentieth of the span as room on each side, then whole
// steps (niceScale). Readings that are all 0 or more start the axis at 0, all 0 or less end it
// at 0: a level is drawn against empty, never above a negative scale.
AxisScale valueAxisScale(double low, double high, int ticks);

// The labelled times of a time axis showing `fromMs` to `toMs` (milliseconds; `midnightMs` the
// start of the day, so the labels fall on round times of the day): the step, the smallest of 1,
// 2, 5, 10, 15 and 30 seconds, the same in minutes, 1, 2, 3, 4, 6 and 12 hours (then whole days)
// that leaves at most `maxIntervals` steps across, and its multiples from midnight within the
// range.
struct TimeTicks {
    double stepMs = 0;
    std::vector<double> atMs;

    bool operator==(const TimeTicks&) const = default;
};
TimeTicks timeTicks(double fromMs, double toMs, double midnightMs, int maxIntervals);

// The range a time axis takes to show all of the data from `firstMs` to `lastMs`: from the whole
// hour at or before the first, in steps of 1, 2, 3, 4, 6 or 12 hours (the smallest that needs at
// most `maxIntervals` of them) past the last, so its ends are round times too.
struct TimeExtents {
    double fromMs = 0;
    double toMs = 0;
    int intervals = 1;

    bool operator==(const TimeExtents&) const = default;
};
TimeExtents timeExtents(double firstMs, double lastMs, double midnightMs, int maxIntervals);

// The points of `points` (ascending x) that draw the same line between xMin and xMax at a
// width of `buckets` pixels: all of them when there are few enough, else the lowest and the
// highest of each of `buckets` equal slices in their order, so peaks and dips stay. The
// nearest point outside each end is kept too, so the line runs on to the edges.
std::vector<TrendPoint> thinPoints(std::span<const TrendPoint> points, double xMin, double xMax,
                                   int buckets);

} // namespace lw
