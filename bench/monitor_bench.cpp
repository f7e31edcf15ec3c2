// The operator's window with 1,000 tanks (250 quad units), the service's blocks arriving at
// 10 frames a second:
//   * per frame: the relayed block handled (NewTankData, the cells it changed, the save of
//     "LiveData.txt") and the visible rows repainted; p50, p99 and worst, in milliseconds, of
//     the time that passed and of the processor time the thread used (the latter stays put
//     when other programs keep the machine busy);
//   * start-up: from creating the window to the first painted grid, with a 1,000-row
//     "LiveData.txt"; the median and worst of several starts.
// Runs offscreen in a temporary program folder; prints its figures, no Google Benchmark loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Files.h"
#include "FrameBuilder.h"
#include "LevelwatchForm.h"
#include "LiveGrid.h"
#include "MonitorLink.h"
#include "SystemClock.h"

namespace {

using namespace lw;

constexpr int kUnits = 250;
constexpr int kTanksPerUnit = 4;
constexpr int kFrames = 300;
constexpr int kFramePeriodMs = 100;
constexpr int kStarts = 7;

uint32_t tankId(int unit, int k) {
    return static_cast<uint32_t>(unit * 10 + k);
}

std::string liveData() {
    std::string text = "ID\tTankName\tComType\r\n";
    for (int u = 1; u <= kUnits; ++u)
        for (int k = 0; k < kTanksPerUnit; ++k)
            text +=
                std::to_string(tankId(u, k)) + "\tTank " + std::to_string(tankId(u, k)) + "\t0\r\n";
    return text;
}

TitcRecord block(int unit, int frame, double time) {
    sim::UnitValues u;
    u.address = static_cast<uint8_t>(unit);
    u.dispType = 12; // R300Q
    for (int k = 0; k < kTanksPerUnit; ++k)
        u.tanks.push_back({.id = tankId(unit, k),
                           .temperature = static_cast<int16_t>(15 + k),
                           .level = static_cast<uint32_t>(100000 + frame * 7 + k),
                           .volume = static_cast<uint32_t>(300000 + frame * 21 + k)});
    u.alarms = static_cast<uint16_t>(frame % 50 == 0 ? 1 : 0);
    const std::vector<uint8_t> b = sim::relayBlock(sim::buildReply(u, 48), time);
    TitcRecord r;
    r.command = Tcommands::tmData;
    std::copy(b.begin(), b.end(), r.RxData.begin());
    return r;
}

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Processor time of the calling thread, in milliseconds, the kernel's share included.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const test::TempDir home("monitor-bench-home"), settings("monitor-bench-settings");
    qputenv("OSTREL_HOME", QByteArray::fromStdString(home.path().string()));
    qputenv("OSTREL_SETTINGS_DIR", QByteArray::fromStdString(settings.path().string()));
    QElapsedTimer appTimer;
    appTimer.start();
    QApplication app(argc, argv);
    const double appMs = static_cast<double>(appTimer.nsecsElapsed()) / 1e6;
    test::writeFile(home / "LiveData.txt", liveData());
    // A link to a port nothing listens on; the blocks are handed in below.
    test::writeFile(
        settings / "user.ini",
        "[TCPIPInfo]\nAddress=127.0.0.1\nPort=1\n[Properities]\nWidth=1280\nHeight=800\n");

    SystemClock clock;
    Dialogs dialogs;
    MonitorEnvironment env;
    env.clock = &clock;
    env.dialogs = &dialogs;
    env.regionalFormats = [] { return Formats::enUS(); };

    std::vector<double> starts;
    for (int i = 0; i < kStarts; ++i) {
        QElapsedTimer t;
        t.start();
        LevelwatchForm w(env);
        PaintCounter painted;
        w.grid().viewport()->installEventFilter(&painted);
        w.show();
        while (painted.paints == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        starts.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }

    LevelwatchForm w(env);
    PaintCounter painted;
    w.grid().viewport()->installEventFilter(&painted);
    w.show();
    // Each unit once first: its rows learn their display type, which rebuilds the poll list.
    for (int unit = 1; unit <= kUnits; ++unit)
        w.link().OnMyMessage(block(unit, 0, clock.now()));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Half of the frames go to units whose rows are on the screen, so they repaint.
    const auto run = [&](const char* label) {
        std::vector<double> frames, cpu;
        QElapsedTimer clockTick;
        clockTick.start();
        int repaints = 0;
        for (int f = 0; f < kFrames; ++f) {
            const int unit = f % 2 == 0 ? 1 + (f / 2) % 5 : 6 + (f * 37) % (kUnits - 5);
            const TitcRecord r = block(unit, f + 1, clock.now());
            const int before = painted.paints;
            QElapsedTimer t;
            t.start();
            const double cpuBefore = threadCpuMs();
            w.link().OnMyMessage(r);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            frames.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - cpuBefore);
            repaints += painted.paints > before ? 1 : 0;
            const qint64 next = static_cast<qint64>(f + 1) * kFramePeriodMs;
            while (clockTick.elapsed() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(1);
            }
        }
        std::printf(
            "  frame, %s (NewTankData + cells + LiveData.txt + repaint, %d of %d frames "
            "repainted rows): p50 %.2f ms, p99 %.2f ms, worst %.2f ms  (goal p99 <= 16 ms)\n",
            label, repaints, kFrames, percentile(frames, 0.5), percentile(frames, 0.99),
            *std::max_element(frames.begin(), frames.end()));
        std::printf(
            "    processor time of the same frames: p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n",
            percentile(cpu, 0.5), percentile(cpu, 0.99), *std::max_element(cpu.begin(), cpu.end()));
    };
    std::printf("monitor_bench: %d tanks, %d frames at %d frames/s\n", kUnits * kTanksPerUnit,
                kFrames, 1000 / kFramePeriodMs);
    run("Detail window closed");
    w.DetailMenuClick();
    run("Detail window open");
    std::printf("  start-up to first painted grid, 1,000-row LiveData.txt: median %.1f ms, worst "
                "%.1f ms over %d starts  (goal <= 300 ms)\n",
                percentile(starts, 0.5), *std::max_element(starts.begin(), starts.end()), kStarts);
    std::printf("  (before the window: the application object itself took %.1f ms)\n", appMs);
    return 0;
}
