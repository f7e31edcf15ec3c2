// The trend chart in the main window: which tank-day it shows and when it reloads, its series
// following the grid's toggles, zoom and scroll on a busy day, and its printout.

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QValueAxis>

#include "DateTime.h"
#include "DetailForm.h"
#include "HistoryFile.h"
#include "LiveGrid.h"
#include "MainMenus.h"
#include "MonitorFixture.h"
#include "SystemClock.h"
#include "TrendChart.h"
#include "TrendData.h"
#include "TrendPanel.h"

using namespace lw;
using namespace lw::test;

namespace {

const Ini kNoService{{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1"}}}};
constexpr double kSecond = 1.0 / 86400;
const double kDay = encodeDateTime({2026, 12, 9});

TankRecord reading(double level) {
    TankRecord r;
    r.Status = 0;
    r.Level = level;
    r.Volume = level * 100;
    r.Temperature = 15;
    r.Input1 = 1;
    r.Input2 = 0;
    return r;
}

QAction& toggle(LevelwatchForm& w, std::string_view item) {
    for (QAction* a : w.menus().columnToggles)
        if (a->objectName().toStdString() == item)
            return *a;
    throw std::runtime_error("no toggle " + std::string(item));
}

qint64 spanMs(const TrendChart& chart) {
    return chart.axisX().min().msecsTo(chart.axisX().max());
}

void mouse(TrendChart& chart, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
           QPoint at) {
    QMouseEvent event(type, at, chart.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(chart.viewport(), &event);
}

class TrendPanelTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        writeUser(kNoService);
        writeLiveData({"12\tNorth\t0", "13\t\t0"});
    }
    // Rows every `stepSeconds` from `fromHour` to `toHour` on the test day.
    void writeDay(uint32_t tank, int fromHour, int toHour, int stepSeconds) {
        const HistoryFile history(fsPath(home()), Formats::enUS());
        for (int s = fromHour * 3600; s <= toHour * 3600; s += stepSeconds)
            ASSERT_TRUE(history.append(reading(100 + s % 7), tank, false, kDay + s * kSecond));
    }
    QString dayFile(uint32_t tank) const {
        return file(
            QString::fromStdString(historyFileName(kDay, std::to_string(tank), Formats::enUS())));
    }
    LevelwatchForm& startOnTheDay() {
        LevelwatchForm& w = start();
        w.resize(1100, 600);
        w.show(); // the chart's width decides how many points it draws
        w.trend().setDate(kDay);
        return w;
    }
};

TEST_F(TrendPanelTest, TheFocusedTanksDayLoadsAndADayWithoutAFileFillsWithinASecond) {
    writeDay(12, 8, 9, 600);
    LevelwatchForm& w = startOnTheDay();
    TrendPanel& trend = w.trend();
    EXPECT_EQ(trend.tankLabel(), "12 - North");
    EXPECT_FALSE(trend.ChartUpdate());
    EXPECT_EQ(trend.chart().dayPoints(TrendSeries::Level).size(), 7u);
    EXPECT_EQ(trend.chart().series(TrendSeries::Level).count(), 7);
    EXPECT_EQ(trend.CheckChartUpdateTimer().interval(), 1000);

    // Tank 13 has no file yet: an empty chart, and the reload stays pending until there is one.
    w.grid().focusRow(1);
    EXPECT_EQ(trend.tankLabel(), "13");
    EXPECT_TRUE(trend.ChartUpdate());
    ASSERT_TRUE(waitFor([&] { return trend.chart().series(TrendSeries::Level).count() == 0; }));
    EXPECT_TRUE(trend.ChartUpdate());
    writeDay(13, 10, 10, 60);
    // The next tick of the one-second timer loads it.
    int ticks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&trend.CheckChartUpdateTimer(), &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(waitFor([&] { return ticks > 0; }));
    QObject::disconnect(counting);
    EXPECT_EQ(trend.chart().series(TrendSeries::Level).count(), 1);
    EXPECT_FALSE(trend.ChartUpdate());
    // Loaded once: a later row shows at the next change of the tank or the date.
    writeDay(13, 11, 11, 60);
    w.grid().focusRow(0);
    w.grid().focusRow(1);
    EXPECT_TRUE(waitFor([&] { return trend.chart().series(TrendSeries::Level).count() == 2; }));
}

TEST_F(TrendPanelTest, AFailedLoadIsTriedOnceMoreAndASecondFailureIsSaidAndStaysPending) {
    writeDay(12, 8, 8, 60);
    const QString day = dayFile(12);
    QFile::rename(day, day + ".real");
    QDir().mkdir(day); // the file cannot be read at first
    LevelwatchForm& w = start();
    int waits = 0;
    w.trend().setRetryWait([&] {
        ++waits;
        QDir().rmdir(day);
        QFile::rename(day + ".real", day);
    });
    w.trend().setDate(kDay);
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(w.trend().ChartUpdate());
    EXPECT_EQ(w.trend().chart().series(TrendSeries::Level).count(), 1);

    // Both attempts fail: the error on the status line and once in the Detail window.
    w.trend().setRetryWait([] {});
    writeFile(day, "DateTime\tLevel\r\n12/09/2026 08:00:00\tx\r\n");
    w.grid().focusRow(1);
    w.grid().focusRow(0);
    w.trend().LoadChart();
    EXPECT_TRUE(w.trend().ChartUpdate());
    EXPECT_TRUE(w.statusLine().contains("line 2: 'x' is not a valid floating point value"))
        << w.statusLine().toStdString();
    EXPECT_EQ(w.detail().text().count("'x' is not a valid"), 1);
}

TEST_F(TrendPanelTest, TheSeriesFollowTheGridsColumnToggles) {
    writeDay(12, 8, 9, 600);
    LevelwatchForm& w = startOnTheDay();
    TrendChart& chart = w.trend().chart();
    // The defaults: level, volume and temperature shown.
    EXPECT_TRUE(chart.series(TrendSeries::Level).isVisible());
    EXPECT_TRUE(chart.series(TrendSeries::Temperature).isVisible());
    EXPECT_FALSE(chart.series(TrendSeries::Input1).isVisible());
    toggle(w, "VolCol").trigger();
    toggle(w, "Input1Col").trigger();
    EXPECT_FALSE(chart.series(TrendSeries::Volume).isVisible());
    EXPECT_FALSE(
        chart.chart()->legend()->markers(&chart.series(TrendSeries::Volume))[0]->isVisible());
    EXPECT_TRUE(chart.series(TrendSeries::Input1).isVisible());
    EXPECT_EQ(chart.series(TrendSeries::Input1).count(), 7);
    EXPECT_EQ(chart.series(TrendSeries::Input1).name(), "Input1");
    EXPECT_EQ(chart.series(TrendSeries::Input1).color(), QColor(0xB3, 0x08, 0x0E));
    EXPECT_EQ(chart.axisRight().titleText(), "Temperature / Inputs");
    // A series shown afterwards lies within its axis: the inputs (1) below the temperature (15).
    EXPECT_LE(chart.axisRight().min(), 1);
    EXPECT_GE(chart.axisRight().max(), 15);
    // Once zoomed in, a toggle keeps the operator's view.
    chart.chart()->zoomIn(QRectF(chart.chart()->plotArea().center(), QSizeF(50, 50)));
    const QDateTime zoomedFrom = chart.axisX().min();
    toggle(w, "Input1Col").trigger();
    EXPECT_EQ(chart.axisX().min(), zoomedFrom);
}

TEST_F(TrendPanelTest, ABusyDayZoomsScrollsAndShowsWholeAgain) {
    writeDay(12, 0, 23, 5); // 16,561 rows, a row every 5 seconds
    LevelwatchForm& w = startOnTheDay();
    TrendChart& chart = w.trend().chart();
    ASSERT_EQ(chart.dayPoints(TrendSeries::Level).size(), 16561u);
    const qint64 day = spanMs(chart);
    EXPECT_EQ(day, 24 * 3600 * 1000LL); // the rows' 23 hours in whole ticks of 3 hours
    EXPECT_EQ(chart.axisX().tickCount(), 9);
    // Drawn with about two points per pixel, not all of them.
    EXPECT_LE(chart.series(TrendSeries::Level).count(), 2 * chart.chart()->plotArea().width() + 2);

    // Zoomed in to a few minutes, every point there is drawn.
    chart.axisX().setRange(
        QDateTime::fromMSecsSinceEpoch(chart.axisX().min().toMSecsSinceEpoch() + 3600000),
        QDateTime::fromMSecsSinceEpoch(chart.axisX().min().toMSecsSinceEpoch() + 3600000 + 600000));
    EXPECT_EQ(chart.series(TrendSeries::Level).count(), 121 + 2);

    // The right button drags the chart along with the hand cursor and does not zoom out.
    const QPoint middle = chart.viewport()->rect().center();
    const QDateTime before = chart.axisX().min();
    mouse(chart, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, middle);
    EXPECT_EQ(chart.ChartCursor(), Qt::ClosedHandCursor);
    mouse(chart, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, middle + QPoint(-100, 0));
    mouse(chart, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton,
          middle + QPoint(-100, 0));
    EXPECT_EQ(chart.ChartCursor(), Qt::ArrowCursor);
    EXPECT_GT(chart.axisX().min(), before);
    EXPECT_EQ(spanMs(chart), 600000);

    // "Zoom Extents", and a change of the date, show the whole day again.
    ASSERT_EQ(chart.popup().actions().size(), 1);
    EXPECT_EQ(chart.popup().actions()[0]->text(), "Zoom Extents");
    chart.popup().actions()[0]->trigger();
    EXPECT_EQ(spanMs(chart), day);
    // A rubber band dragged with the left button zooms in to it, every point there drawn.
    const QRectF plot = chart.chart()->plotArea();
    const QPoint from = plot.topLeft().toPoint() + QPoint(200, 5);
    mouse(chart, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    mouse(chart, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(20, 100));
    mouse(chart, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, from + QPoint(20, 100));
    const qint64 zoomed = spanMs(chart);
    EXPECT_NEAR(static_cast<double>(zoomed), day * 20 / plot.width(), 1000);
    // A row every 5 s, and the nearest one outside each end.
    EXPECT_NEAR(chart.series(TrendSeries::Level).count(), zoomed / 5000.0 + 2, 1);
    w.trend().setDate(kDay + 1);
    w.trend().setDate(kDay);
    EXPECT_EQ(spanMs(chart), day);
}

// Every label of a value axis is a whole multiple of a round step (1, 2 or 5 times a power of
// ten), counted from 0.
void expectRoundValues(const QValueAxis& axis) {
    SCOPED_TRACE(axis.titleText().toStdString());
    EXPECT_EQ(axis.tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(axis.tickAnchor(), 0);
    const double step = axis.tickInterval();
    EXPECT_DOUBLE_EQ(step, niceStep(axis.max() - axis.min(), 5));
    const double mantissa = step / std::pow(10, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << step;
    const int ticks =
        static_cast<int>(std::floor(axis.max() / step) - std::ceil(axis.min() / step));
    EXPECT_GE(ticks, 2) << axis.min() << ".." << axis.max();
}

// The time labels: at least three, inside the range, at whole steps of the day, and reading as
// the time they stand at.
void expectRoundTimes(const TrendChart& chart, double midnightMs) {
    QCategoryAxis& times = chart.timeLabels();
    const QStringList labels = times.categoriesLabels();
    EXPECT_GE(labels.size(), 3);
    const double from = static_cast<double>(chart.axisX().min().toMSecsSinceEpoch());
    const double to = static_cast<double>(chart.axisX().max().toMSecsSinceEpoch());
    for (const QString& label : labels) {
        const double at = times.endValue(label);
        EXPECT_GE(at, from) << label.toStdString();
        EXPECT_LE(at, to) << label.toStdString();
        EXPECT_EQ(std::fmod(at - midnightMs, 60000.0), 0) << label.toStdString();
        EXPECT_EQ(label.trimmed(),
                  QDateTime::fromMSecsSinceEpoch(std::llround(at)).toString("h:mm AP"));
    }
}

TEST_F(TrendPanelTest, TheAxesStartAtZeroAndAZoomLabelsRoundValuesAndSeveralRoundTimes) {
    writeDay(12, 6, 18, 60); // levels 100 to 106, volumes 10000 to 10600, inputs 0 and 1
    LevelwatchForm& w = startOnTheDay();
    TrendChart& chart = w.trend().chart();
    const double midnight = static_cast<double>(fromDateTime(kDay).toMSecsSinceEpoch());
    // Readings all 0 or more: both value axes start at 0, not below it.
    EXPECT_EQ(chart.axisLeft().min(), 0);
    EXPECT_EQ(chart.axisRight().min(), 0);
    expectRoundValues(chart.axisLeft());
    expectRoundValues(chart.axisRight());
    expectRoundTimes(chart, midnight);

    // A rubber band dragged across part of the plot: values and times zoom to odd ends, the
    // labels stay round.
    const QRectF plot = chart.chart()->plotArea();
    const QPoint from = plot.topLeft().toPoint() + QPoint(317, 23);
    mouse(chart, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    mouse(chart, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(151, 97));
    mouse(chart, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, from + QPoint(151, 97));
    ASSERT_LT(spanMs(chart), 12 * 3600 * 1000LL);
    ASSERT_NE(std::fmod(chart.axisLeft().max(), 10.0), 0) << "the zoom ends between round values";
    expectRoundValues(chart.axisLeft());
    expectRoundValues(chart.axisRight());
    expectRoundTimes(chart, midnight);
}

TEST_F(TrendPanelTest, ThePrintedTrendIsTitledWithTheTankAndTheDate) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    writeDay(12, 8, 9, 600);
    LevelwatchForm& w = startOnTheDay();
    const QString pdf = inDir("trend.pdf");
    dialogs.answer = [&](QDialog& d) {
        auto& preview = dynamic_cast<QPrintPreviewDialog&>(d);
        preview.printer()->setOutputFormat(QPrinter::PdfFormat);
        preview.printer()->setOutputFileName(pdf);
        preview.findChild<QPrintPreviewWidget*>()->print();
        return QDialog::Accepted;
    };
    w.menus().PrintTrend->trigger();
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* shown : {"12 - North", "12/9/2026", "Volume / Level", "Level", "8:00 AM"})
        EXPECT_TRUE(page.contains(shown)) << shown << "\n" << page.toStdString();
    EXPECT_TRUE(w.trend().chart().chart()->title().isEmpty());
}

// A reload draws the rows' own points, and leaves alone a line whose points and axes stayed as
// they were (laying out a line is what a load costs).
TEST(TrendChartTest, AReloadDrawsItsNewPointsAndKeepsTheLinesThatStayed) {
    TrendChart chart;
    chart.resize(800, 300);
    chart.show();
    std::vector<HistRow> rows(100);
    for (int i = 0; i < 100; ++i) {
        rows[i].DateTime = kDay + i * 60 * kSecond;
        rows[i].Level = 100 + i % 7;
        rows[i].Temperature = 15;
    }
    chart.setRows(rows, kDay);
    QSignalSpy level(&chart.series(TrendSeries::Level), &QXYSeries::pointsReplaced);
    QSignalSpy temperature(&chart.series(TrendSeries::Temperature), &QXYSeries::pointsReplaced);
    auto levels = [&] {
        std::vector<double> y;
        for (const QPointF& p : chart.series(TrendSeries::Level).points())
            y.push_back(p.y());
        return y;
    };

    chart.setRows(rows, kDay);
    EXPECT_EQ(level.count(), 0);
    EXPECT_EQ(temperature.count(), 0);

    rows[50].Level = 103.5; // within the left axis
    chart.setRows(rows, kDay);
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(levels().at(50), 103.5);

    rows[10].Level = 1000; // beyond it: the left axis grows, the right one stays
    chart.setRows(rows, kDay);
    EXPECT_EQ(level.count(), 2);
    EXPECT_EQ(levels().at(10), 1000);
    EXPECT_GE(chart.axisLeft().max(), 1000);
    EXPECT_EQ(temperature.count(), 0);
    EXPECT_EQ(chart.series(TrendSeries::Temperature).count(), 100);
}

} // namespace
