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

// The points of `points` (ascending x) that draw the same line between xMin and xMax at a
// width of `buckets` pixels: all of them when there are few enough, else the lowest and the
// highest of each of `buckets` equal slices in their order, so peaks and dips stay. The
// nearest point outside each end is kept too, so the line runs on to the edges.
std::vector<TrendPoint> thinPoints(std::span<const TrendPoint> points, double xMin, double xMax,
                                   int buckets);

} // namespace lw
