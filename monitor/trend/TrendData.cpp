#include "TrendData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

namespace lw {
namespace {

// How each quantity's series looks.
struct SeriesLook {
    Quantity quantity;
    bool rightAxis;
    bool circleMarker;
    uint32_t colour;
};
constexpr std::array<SeriesLook, kQuantityCount> kLooks{{
    {Quantity::Level, false, true, 0x8080FF},
    {Quantity::Volume, false, true, 0x4466A3},
    {Quantity::Temperature, true, true, 0xF39C35},
    {Quantity::LevelBelow, false, false, 0xF14C14},
    {Quantity::VolumeBelow, false, false, 0x4E97A8},
    {Quantity::LevelAbove, false, false, 0x2B406B},
    {Quantity::VolumeAbove, false, false, 0x1D7B63},
    {Quantity::Input1, true, false, 0xB3080E},
    {Quantity::Input2, true, false, 0xF2C05D},
}};

constexpr std::array<TrendSeriesInfo, kQuantityCount> kSeries = [] {
    std::array<TrendSeriesInfo, kQuantityCount> series{};
    for (size_t i = 0; i < kQuantityCount; ++i) {
        const SeriesLook& look = kLooks[i];
        series[i] = {look.quantity, quantityInfo(look.quantity).name, look.rightAxis,
                     look.circleMarker, look.colour};
    }
    return series;
}();
// In the quantities' order, as the chart and its legend show them.
static_assert([] {
    for (size_t i = 0; i < kLooks.size(); ++i)
        if (kLooks[i].quantity != kQuantities[i].quantity)
            return false;
    return true;
}());

// The points of a row member, in the rows' order.
template <class T>
void collect(std::span<const HistRow> rows, std::optional<T> HistRow::*member,
             std::vector<TrendPoint>& points) {
    for (const HistRow& row : rows) {
        const std::optional<T>& y = row.*member;
        if (row.DateTime && y)
            points.push_back({*row.DateTime, static_cast<double>(*y)});
    }
}

// `x` brought to 1, 2, 5 or 10 times a power of ten: the nearest such number (`round`), or the
// smallest at or above x.
double niceNumber(double x, bool round) {
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double fraction = x / power;
    double nice = 10;
    if (round)
        nice = fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10;
    else
        nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
    return nice * power;
}

// Room above and below a value axis's readings, as a share of their span.
constexpr double kValuePad = 0.05;

// The steps a time axis is labelled in, in milliseconds.
constexpr double kSecondMs = 1000;
constexpr double kMinuteMs = 60 * kSecondMs;
constexpr double kHourMs = 60 * kMinuteMs;
constexpr double kDayMs = 24 * kHourMs;
constexpr std::array<double, 18> kTimeStepsMs{
    kSecondMs, 2 * kSecondMs, 5 * kSecondMs, 10 * kSecondMs, 15 * kSecondMs, 30 * kSecondMs,
    kMinuteMs, 2 * kMinuteMs, 5 * kMinuteMs, 10 * kMinuteMs, 15 * kMinuteMs, 30 * kMinuteMs,
    kHourMs,   2 * kHourMs,   3 * kHourMs,   4 * kHourMs,    6 * kHourMs,    12 * kHourMs};

// An object rather than a function, so the sorts and searches inline it.
constexpr auto byX = [](const TrendPoint& a, const TrendPoint& b) { return a.x < b.x; };

} // namespace

std::span<const TrendSeriesInfo> trendSeries() {
    return kSeries;
}

std::vector<TrendPoint> trendPoints(std::span<const HistRow> rows, TrendSeries series) {
    std::vector<TrendPoint> points;
    points.reserve(rows.size());
    // The member chosen once, not per row: a busy day has 17,280 rows for each of nine series.
    std::visit([&](auto member) { collect(rows, member, points); }, quantityInfo(series).reading);
    // Rows are written in time order; a clock set back on the day is the exception.
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
    return points;
}

double niceStep(double span, int ticks) {
    return niceNumber(niceNumber(span, false) / (ticks - 1), true);
}

int stepDecimals(double step) {
    return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

AxisScale valueAxisScale(double low, double high, int ticks) {
    // Zero or more (all zeros, and no readings, among them), or zero or less.
    const bool fromZero = low >= 0 || low > high;
    const bool toZero = high <= 0 && !fromZero;
    if (low > high) {
        low = 0;
        high = 1;
    } else if (low == high) {
        low -= 1;
        high += 1;
    }
    const double pad = (high - low) * kValuePad;
    double from = low - pad;
    double to = high + pad;
    if (fromZero)
        from = 0;
    if (toZero)
        to = 0;
    return niceScale(from, to, ticks);
}

TimeTicks timeTicks(double fromMs, double toMs, double midnightMs, int maxIntervals) {
    TimeTicks ticks;
    const double span = toMs - fromMs;
    if (!(span >= 0) || !std::isfinite(span) || maxIntervals < 1)
        return ticks;
    // Beyond 12-hour steps, whole days: an axis before its first range (Qt's default spans
    // years) gets a few labels, not thousands.
    ticks.stepMs = std::max(1.0, std::ceil(span / maxIntervals / kDayMs)) * kDayMs;
    for (const double step : kTimeStepsMs)
        if (span / step <= maxIntervals) {
            ticks.stepMs = step;
            break;
        }
    // Counted from midnight, not added up, so no label drifts off its round time.
    const double first = std::ceil((fromMs - midnightMs) / ticks.stepMs);
    for (double i = first;; ++i) {
        const double at = midnightMs + i * ticks.stepMs;
        if (at > toMs)
            break;
        ticks.atMs.push_back(at);
    }
    return ticks;
}

TimeExtents timeExtents(double firstMs, double lastMs, double midnightMs, int maxIntervals) {
    TimeExtents e;
    e.fromMs = midnightMs + std::floor((firstMs - midnightMs) / kHourMs) * kHourMs;
    const double hours = std::max(1.0, std::ceil((lastMs - e.fromMs) / kHourMs));
    double step = kTimeStepsMs.back() / kHourMs;
    for (const double s : kTimeStepsMs)
        if (s >= kHourMs && hours / (s / kHourMs) <= maxIntervals) {
            step = s / kHourMs;
            break;
        }
    e.intervals = static_cast<int>(std::ceil(hours / step));
    e.toMs = e.fromMs + e.intervals * step * kHourMs;
    return e;
}

AxisScale niceScale(double low, double high, int ticks) {
    const double step = niceStep(high - low, ticks);
    if (!(std::isfinite(step) && step > 0)) // a span beyond what a double can step through
        return {low, high, ticks};
    const double first = std::floor(low / step);
    const double last = std::ceil(high / step);
    // + 0.0: an end of -0 would be labelled "-0".
    return {first * step + 0.0, last * step + 0.0, static_cast<int>(last - first) + 1};
}

std::vector<TrendPoint> thinPoints(std::span<const TrendPoint> points, double xMin, double xMax,
                                   int buckets) {
    const auto first = std::lower_bound(points.begin(), points.end(), TrendPoint{xMin, 0}, byX);
    const auto last = std::upper_bound(first, points.end(), TrendPoint{xMax, 0}, byX);
    const auto from = first == points.begin() ? first : first - 1;
    const auto to = last == points.end() ? last : last + 1;
    if (buckets <= 0 || xMax <= xMin || last - first <= 2 * static_cast<ptrdiff_t>(buckets))
        return {from, to};

    std::vector<TrendPoint> out;
    out.reserve(2 * static_cast<size_t>(buckets) + 2);
    if (from != first)
        out.push_back(*from);
    const double width = (xMax - xMin) / buckets;
    auto bucketOf = [&](const TrendPoint& p) {
        return std::min(buckets - 1, static_cast<int>((p.x - xMin) / width));
    };
    auto low = first;
    auto high = first;
    int bucket = bucketOf(*first);
    auto flush = [&] {
        out.push_back(low < high ? *low : *high);
        if (low != high)
            out.push_back(low < high ? *high : *low);
    };
    for (auto p = first + 1; p != last; ++p) {
        const int b = bucketOf(*p);
        if (b != bucket) {
            flush();
            bucket = b;
            low = high = p;
            continue;
        }
        if (p->y < low->y)
            low = p;
        if (p->y > high->y)
            high = p;
    }
    flush();
    if (to != last)
        out.push_back(*last);
    return out;
}

} // namespace lw
