#include "TrendData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lw;

namespace lw {
void PrintTo(const AxisScale& s, std::ostream* os) {
    *os << s.min << ".." << s.max << " in " << s.ticks << " ticks";
}
} // namespace lw

namespace {

std::vector<TrendPoint> line(int n) {
    std::vector<TrendPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({static_cast<double>(i), static_cast<double>(i % 10)});
    return points;
}

TEST(TrendPoints, AscendingTimeAndOnlyRowsWithAValue) {
    std::vector<HistRow> rows(3);
    rows[0].DateTime = 2.0;
    rows[0].Input1 = 5;
    rows[1].DateTime = 1.0;
    rows[1].Input1 = 4;
    rows[2].Input1 = 9; // no time: no point
    EXPECT_EQ(trendPoints(rows, TrendSeries::Input1),
              (std::vector<TrendPoint>{{1.0, 4}, {2.0, 5}}));
    EXPECT_TRUE(trendPoints(rows, TrendSeries::Level).empty());
}

TEST(ThinPoints, FewPointsStayAllAndManyKeepEveryPeakWithinTwoPerPixel) {
    const std::vector<TrendPoint> few = line(50);
    // The range 10..20 with the neighbours 9 and 21 so the line reaches the edges.
    const auto part = thinPoints(few, 10, 20, 100);
    ASSERT_EQ(part.size(), 13u);
    EXPECT_EQ(part.front().x, 9);
    EXPECT_EQ(part.back().x, 21);
    EXPECT_EQ(thinPoints(few, -5, 100, 100).size(), 50u);

    // A busy day: 17,280 points, one spike and one dip, on 500 pixels.
    std::vector<TrendPoint> busy = line(17280);
    busy[7001].y = 1000;
    busy[12345].y = -1000;
    const auto thin = thinPoints(busy, 0, 17279, 500);
    EXPECT_LE(thin.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(thin.begin(), thin.end(),
                               [](const TrendPoint& a, const TrendPoint& b) { return a.x < b.x; }));
    auto has = [&](const TrendPoint& p) {
        return std::find(thin.begin(), thin.end(), p) != thin.end();
    };
    EXPECT_TRUE(has(busy[7001]));
    EXPECT_TRUE(has(busy[12345]));
    EXPECT_TRUE(has(busy.front()));
    // Every other slice keeps its own low and high: the band 0..9 stays drawn all day.
    auto count = [&](double y) {
        return std::count_if(thin.begin(), thin.end(),
                             [y](const TrendPoint& p) { return p.y == y; });
    };
    EXPECT_EQ(count(0), 499);
    EXPECT_EQ(count(9), 499);
}

TEST(ValueAxisScale, StartsAtZeroForReadingsOnOneSideOfItAndLeavesRoomAroundThem) {
    struct Case {
        double low, high;
        AxisScale scale;
    };
    const Case cases[] = {
        {0, 2000000, {0, 3000000, 4}}, // a volume from empty: not from -1000000
        {30, 3800, {0, 4000, 5}},      // all 0 or more: from 0
        {2940, 2946, {0, 3000, 4}},    // however far above it
        {15, 15, {0, 20, 5}},          // one value, above 0
        {-8, 14, {-10, 20, 4}},        // readings on both sides: room on both
        {-15, -2, {-20, 0, 5}},        // all below 0: ends at 0, not at "-0"
        {0, 0, {0, 1.5, 4}},           // one value, 0
        {95.3, 166.2, {0, 200, 5}},    // from 0 to the next round step above the room
        {1, 0, {0, 1.5, 4}},           // no readings
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueAxisScale(c.low, c.high, 5), c.scale) << c.low << ".." << c.high;
    EXPECT_FALSE(std::signbit(valueAxisScale(-15, -2, 5).max)) << "labelled 0, not -0";
}

TEST(NiceStep, LabelsAnyRangeInRoundSteps) {
    struct Case {
        double span, step;
        int decimals;
    };
    const Case cases[] = {
        {95354.2, 20000, 0}, // a zoomed range such as -16026.5 to 79337.7
        {100, 20, 0},        {7.3, 2, 0}, {0.9, 0.2, 1}, {0.04, 0.01, 2}, {3.5e7, 1e7, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(niceStep(c.span, 5), c.step) << c.span;
        EXPECT_EQ(stepDecimals(c.step), c.decimals) << c.step;
    }
}

TEST(TimeTicks, LabelRoundTimesOfTheDayAtAnyZoom) {
    constexpr double midnight = 1.8e12; // any day's start
    constexpr double s = 1000, min = 60 * s, h = 60 * min;
    struct Case {
        double from, to;
        TimeTicks ticks;
    };
    const Case cases[] = {
        // The whole day: every 3 hours, both ends.
        {0, 24 * h, {3 * h, {0, 3 * h, 6 * h, 9 * h, 12 * h, 15 * h, 18 * h, 21 * h, 24 * h}}},
        // A zoom of 41 minutes from 6:47:27: every 10 minutes, inside the range.
        {6 * h + 47 * min + 27 * s,
         7 * h + 28 * min + 27 * s,
         {10 * min, {6 * h + 50 * min, 7 * h, 7 * h + 10 * min, 7 * h + 20 * min}}},
        // Scrolled by a few pixels: the same round times, not the range's ends.
        {2 * h + 3 * min + 7 * s,
         2 * h + 33 * min + 7 * s,
         {5 * min,
          {2 * h + 5 * min, 2 * h + 10 * min, 2 * h + 15 * min, 2 * h + 20 * min, 2 * h + 25 * min,
           2 * h + 30 * min}}},
        // Down to seconds.
        {10 * h + 12 * s,
         10 * h + 40 * s,
         {5 * s,
          {10 * h + 15 * s, 10 * h + 20 * s, 10 * h + 25 * s, 10 * h + 30 * s, 10 * h + 35 * s,
           10 * h + 40 * s}}},
    };
    // Years across (a new axis's range): whole days, a few of them, not thousands.
    constexpr double day = 24 * h;
    const TimeTicks years = timeTicks(midnight, midnight + 3650 * day, midnight, 8);
    EXPECT_EQ(years.stepMs, 457 * day);
    EXPECT_EQ(years.atMs.size(), 8U);
    EXPECT_TRUE(timeTicks(midnight + h, midnight, midnight, 8).atMs.empty()) << "no range";
    for (const Case& c : cases) {
        TimeTicks expected = c.ticks;
        for (double& at : expected.atMs)
            at += midnight;
        EXPECT_EQ(timeTicks(midnight + c.from, midnight + c.to, midnight, 8), expected)
            << c.from / h << "h .. " << c.to / h << "h";
    }
}

TEST(TimeExtents, SpanTheDataInWholeHoursAndRoundSteps) {
    constexpr double midnight = 1.8e12;
    constexpr double min = 60000, h = 60 * min;
    struct Case {
        double first, last;
        TimeExtents extents;
    };
    const Case cases[] = {
        {0, 23 * h, {0, 24 * h, 8}},                            // a busy day: 3-hour steps
        {8 * h, 9 * h, {8 * h, 9 * h, 1}},                      // an hour of rows
        {8 * h + 5 * min, 8 * h + 45 * min, {8 * h, 9 * h, 1}}, // less than an hour
        {6 * h + 30 * min, 13 * h + 10 * min, {6 * h, 14 * h, 8}},
        {0, 24 * h, {0, 24 * h, 8}}, // no data: the day
    };
    for (const Case& c : cases) {
        TimeExtents expected = c.extents;
        expected.fromMs += midnight;
        expected.toMs += midnight;
        EXPECT_EQ(timeExtents(midnight + c.first, midnight + c.last, midnight, 8), expected)
            << c.first / h << "h .. " << c.last / h << "h";
    }
}

TEST(NiceScale, EndsAndTicksOnWholeStepsAroundTheValues) {
    EXPECT_EQ(niceScale(95.3, 166.2, 5), (AxisScale{80, 180, 6}));
    EXPECT_EQ(niceScale(-5.45, 5.45, 5), (AxisScale{-10, 10, 5}));
    // A span no step can count through keeps its ends.
    EXPECT_EQ(niceScale(-1e308, 1e308, 5), (AxisScale{-1e308, 1e308, 5}));
    for (const auto& [low, high] :
         {std::pair{0.95, 1.05}, {-1e6, 3.5e7}, {4e-5, 4.1e-5}, {-3, -2}}) {
        const AxisScale s = niceScale(low, high, 5);
        EXPECT_LE(s.min, low);
        EXPECT_GE(s.max, high);
        EXPECT_GE(s.ticks, 3);
        EXPECT_LE(s.ticks, 11);
        // The step is 1, 2 or 5 times a power of ten, and the ends are whole steps.
        const double step = (s.max - s.min) / (s.ticks - 1);
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                    std::abs(mantissa - 5) < 1e-6)
            << low << ".." << high << ": step " << step;
        EXPECT_NEAR(s.min / step, std::round(s.min / step), 1e-6) << low << ".." << high;
    }
}

} // namespace
