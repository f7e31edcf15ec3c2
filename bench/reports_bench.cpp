// The reports and the trend on busy days (a row every 5 seconds, 17,280 rows a day), against
// reading the same bytes, measured in the same run:
//   * a busy day loaded (the historical report's load), and loaded and charted (the trend's
//     load, the series filled and the chart painted once) with the three series shown by
//     default and with all nine: the same day again (the panel shown again), and the days of
//     two tanks in turn (the operator going from tank to tank: every axis and line changes);
//   * a month of busy days (31 files) condensed into the monthly report;
//   * a busy day loaded from a folder that holds 20,000 other history files (years of a plant's
//     history), and a day without a file there (the trend tries it every second): a day's files
//     are looked for under every locale's name of the month;
//   * the month names of every locale, gathered once per process for the readers;
//   * zooming and scrolling the chart of a busy day as the operator does, with the three series
//     shown by default and with all nine: time per step (new range, thinned series, painted),
//     p50 and p99.
// Each load is timed with the files in the page cache ("warm") and after the files were
// dropped from it ("from disk"). Runs offscreen; prints its figures, no Google Benchmark loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

#include "DateTime.h"
#include "Files.h"
#include "HistoryFile.h"
#include "HistoryFolder.h"
#include "LocaleFormats.h"
#include "TrendChart.h"

namespace {

using namespace lw;
namespace fs = std::filesystem;

constexpr int kRowsPerDay = 17280;
constexpr int kRuns = 15;
constexpr int kDays = 31;
constexpr int kOtherFiles = 20000;
const double kMonth = encodeDateTime({2026, 12, 1});

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Tank 12's day, or another tank's (`scale` 2: twice the level, warmer).
void writeBusyDay(const fs::path& folder, double day, uint32_t tank = 12, double scale = 1) {
    const HistoryFile history(folder, Formats::enUS());
    TankRecord r;
    r.Status = 0;
    for (int i = 0; i < kRowsPerDay; ++i) {
        const double phase = i * 2 * M_PI / kRowsPerDay;
        r.Level =
            std::round((120 + 40 * std::sin(phase * 3) + (i % 13) * 0.01) * 100 * scale) / 100;
        r.Volume = std::round(*r.Level * 41.5);
        r.Temperature = std::round(-4 + 9 * std::sin(phase) + 10 * (scale - 1));
        r.Input1 = i % 17;
        r.Input2 = i % 5;
        r.LevelBelow = std::round(*r.Level * 30) / 100;
        r.VolumeBelow = std::round(*r.LevelBelow * 41.5);
        r.LevelAbove = std::round((*r.Level - *r.LevelBelow) * 100) / 100;
        r.VolumeAbove = std::round(*r.LevelAbove * 41.5);
        history.append(r, tank, true, day + i * 5.0 / 86400);
    }
}

// Drops the files from the page cache, so the next read goes to the disk.
void dropFromCache(const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

size_t readBytes(const std::vector<fs::path>& files) {
    size_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (const fs::path& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += static_cast<size_t>(n);
        ::close(fd);
    }
    return total;
}

struct Timing {
    double warm, cold;
};

Timing time(const std::vector<fs::path>& files, const std::function<void()>& work) {
    std::vector<double> warm, cold;
    work(); // the first run warms the cache and the code
    for (int i = 0; i < kRuns; ++i) {
        readBytes(files); // every file in the cache, also one the last run did not read
        QElapsedTimer t;
        t.start();
        work();
        warm.push_back(ms(t));
        dropFromCache(files);
        t.start();
        work();
        cold.push_back(ms(t));
    }
    return {median(warm), median(cold)};
}

void report(const char* what, const Timing& t, const Timing& plain) {
    std::printf("  %-46s warm %8.2f ms (%5.1fx)   from disk %8.2f ms (%5.1fx)\n", what, t.warm,
                t.warm / plain.warm, t.cold, t.cold / plain.cold);
}

void mouse(TrendChart& chart, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
           QPointF at) {
    QMouseEvent event(type, at, chart.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(chart.viewport(), &event);
}

// The operator's gestures, each timed to the chart painted: rubber bands to the middle 80% of
// the plot, step by step down to about an hour; "Zoom Extents"; one rubber band to an eighth of
// the day; then dragging it along with the right button, 10 pixels a step, 100 steps one way
// and 100 back.
void zoomAndScroll(TrendChart& chart, const char* label) {
    chart.zoomExtents();
    std::vector<double> steps;
    auto timed = [&](const std::function<void()>& gesture) {
        QElapsedTimer t;
        t.start();
        gesture();
        chart.viewport()->repaint();
        steps.push_back(ms(t));
    };
    auto rubberBand = [&](double from, double to) { // parts of the plot's width
        const QRectF plot = chart.chart()->plotArea();
        const QPointF a(plot.left() + plot.width() * from, plot.top() + 1);
        const QPointF b(plot.left() + plot.width() * to, plot.bottom() - 1);
        mouse(chart, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a);
        mouse(chart, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, b);
        timed([&] { mouse(chart, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, b); });
    };
    for (int i = 0; i < 12; ++i)
        rubberBand(0.1, 0.9);
    timed([&] { chart.popup().actions().front()->trigger(); });
    rubberBand(0.0, 0.125);
    const QPointF middle = chart.chart()->plotArea().center();
    mouse(chart, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, middle);
    QPointF at = middle;
    for (const double by : {-10.0, 10.0}) {
        for (int i = 0; i < 100; ++i) {
            at.rx() += by;
            timed([&] { mouse(chart, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, at); });
        }
    }
    mouse(chart, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
    int drawn = 0, shown = 0;
    for (const TrendSeriesInfo& info : trendSeries()) {
        drawn += chart.series(info.series).count();
        shown += chart.seriesShown(info.series) ? 1 : 0;
    }
    std::printf("  zoom and scroll, busy day, %-22s (%zu steps): p50 %.2f ms, p99 %.2f ms, worst "
                "%.2f ms; %d points drawn for %d  (smooth: p99 <= 16 ms)\n",
                label, steps.size(), percentile(steps, 0.5), percentile(steps, 0.99),
                *std::max_element(steps.begin(), steps.end()), drawn, shown * kRowsPerDay);
}

// The series shown by default (level, volume, temperature), or all nine.
void showSeries(TrendChart& chart, bool all) {
    for (const TrendSeriesInfo& info : trendSeries())
        chart.setSeriesShown(info.series, all || info.series <= TrendSeries::Temperature);
}

HistoryFolder historyIn(const fs::path& folder) {
    return HistoryFolder(folder, Formats::enUS(), historyMonthAliases(Formats::enUS()));
}

// Other tanks' and days' files, empty: only their number counts.
void addOtherFiles(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name =
            historyFileName(kMonth - 1 - i / 40, std::to_string(100 + i % 40), Formats::enUS());
        std::ofstream(folder / name) << "";
    }
}

void loads(const fs::path& folder, const std::vector<fs::path>& dayFiles,
           const std::vector<fs::path>& monthFiles, TrendChart& chart) {
    int runs = 0;
    const HistoryFolder history = historyIn(folder);
    const Timing plainDay = time(dayFiles, [&] { readBytes(dayFiles); });
    report("busy day: read the bytes", plainDay, plainDay);
    report("busy day: loaded (historical report)",
           time(dayFiles, [&] { history.day("12", kMonth); }), plainDay);
    const std::vector<fs::path> twoTanks{dayFiles[0],
                                         folder / historyFileName(kMonth, "13", Formats::enUS())};
    const Timing plainTwo = time(twoTanks, [&] { readBytes({twoTanks[runs++ % 2]}); });
    for (const bool all : {false, true}) {
        showSeries(chart, all);
        auto chartDay = [&](const char* tank) {
            const DayLoad day = history.day(tank, kMonth);
            chart.setRows(day.rows, kMonth);
            chart.viewport()->repaint();
        };
        report(all ? "busy day: loaded and charted, all 9 series"
                   : "busy day: loaded and charted, 3 series",
               time(dayFiles, [&] { chartDay("12"); }), plainDay);
        report(all ? "  two tanks in turn, all 9 series" : "  two tanks in turn, 3 series",
               time(twoTanks, [&] { chartDay(runs++ % 2 ? "13" : "12"); }), plainTwo);
    }
    const Timing plainMonth = time(monthFiles, [&] { readBytes(monthFiles); });
    report("busy month (31 files): read the bytes", plainMonth, plainMonth);
    report("busy month: monthly report", time(monthFiles, [&] { history.month("12", kMonth); }),
           plainMonth);

    const test::TempDir crowded{"reports-bench-crowded"};
    fs::copy_file(dayFiles[0], crowded / dayFiles[0].filename());
    addOtherFiles(crowded, kOtherFiles);
    const std::vector<fs::path> crowdedDay{crowded / dayFiles[0].filename()};
    const HistoryFolder crowdedHistory = historyIn(crowded);
    report("busy day among 20,000 files: loaded",
           time(crowdedDay, [&] { crowdedHistory.day("12", kMonth); }), plainDay);
    report("  a day without a file there (the trend's retry)",
           time(crowdedDay, [&] { crowdedHistory.day("13", kMonth); }), plainDay);
}

// The month names are gathered at the first use of the readers and kept for the process.
void monthNames() {
    QElapsedTimer t;
    t.start();
    historyMonthAliases(Formats::enUS());
    const double first = ms(t);
    t.start();
    for (int i = 0; i < 1000; ++i)
        historyMonthAliases(Formats::enUS());
    const double later = ms(t);
    std::printf("  month names of every locale: first use %.2f ms (once per process), a later use "
                "%.2f us\n",
                first, later);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "reports_bench chart": the chart's zoom and scroll alone.
    const bool chartOnly = argc > 1 && std::string_view(argv[1]) == "chart";
    const test::TempDir folder{"reports-bench"};
    for (int d = 0; d < (chartOnly ? 1 : kDays); ++d)
        writeBusyDay(folder, kMonth + d);
    if (!chartOnly)
        writeBusyDay(folder, kMonth, 13, 2);
    const fs::path dayFile = folder / historyFileName(kMonth, "12", Formats::enUS());
    std::vector<fs::path> monthFiles;
    for (int d = 0; d < kDays; ++d)
        monthFiles.push_back(folder / historyFileName(kMonth + d, "12", Formats::enUS()));
    const std::vector<fs::path> dayFiles{dayFile};
    const double dayMb = static_cast<double>(fs::file_size(dayFile)) / 1e6;

    TrendChart chart;
    chart.resize(1400, 300);
    chart.show();
    QCoreApplication::processEvents();

    std::printf("reports_bench: a busy day is %d rows, %.2f MB; medians of %d runs; the factor is "
                "against reading the same bytes (goal <= 5x)\n",
                kRowsPerDay, dayMb, kRuns);
    if (!chartOnly) {
        monthNames();
        loads(folder, dayFiles, monthFiles, chart);
    }
    // Zoom in step by step around the middle of the day, out again, then scroll along: with
    // the three series shown by default, and with all nine.
    const DayLoad day = historyIn(folder).day("12", kMonth);
    chart.setRows(day.rows, kMonth);
    for (const bool all : {false, true}) {
        showSeries(chart, all);
        zoomAndScroll(chart, all ? "all 9 series" : "3 series (the default)");
    }
    return 0;
}
