// levelwatch-screens OUTDIR: renders the operator's windows with the demo plant's data into PNG
// files for review. Runs offscreen in a temporary program and settings folder; the frames go
// through the same path as frames the service relays, and the reports and the trend read a
// month of history written by the history writer.

#include <QApplication>
#include <QChart>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <iostream>

#include "AlarmsWindow.h"
#include "DateTime.h"
#include "DetailForm.h"
#include "Dialogs.h"
#include "FrameBuilder.h"
#include "HistReport1.h"
#include "HistoryFile.h"
#include "LevelwatchForm.h"
#include "LiveDataModel.h"
#include "LiveFeed.h"
#include "LiveGrid.h"
#include "LocaleFormats.h"
#include "MonitorLink.h"
#include "MonthlyReport1.h"
#include "NewTankForm.h"
#include "Plant.h"
#include "PropertyPage1.h"
#include "SelectCol.h"
#include "SystemClock.h"
#include "TrendChart.h"
#include "TrendPanel.h"
#include "UnitConfig.h"

namespace {

QString gOutDir;

void settle(int ms = 50) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget& w, const QString& name) {
    settle();
    const QString path = gOutDir + '/' + name + QStringLiteral(".png");
    if (!w.grab().save(path)) {
        std::cerr << "levelwatch-screens: cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

// Every dialog the window opens is shown, photographed and closed.
class ScreenDialogs final : public lw::Dialogs {
public:
    int exec(QDialog& dialog) override {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
            preview->resize(1100, 850);
            preview->show();
            settle(200);
            if (auto* pages = preview->findChild<QPrintPreviewWidget*>())
                pages->fitInView();
        } else {
            dialog.show();
        }
        // A window of tabs: one picture of each, named after it.
        if (auto* tabs = dialog.findChild<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                settle(200);
                ok &= save(dialog, nextName + '-' + tabs->tabText(i).toLower().replace(' ', '-'));
            }
        } else {
            ok &= save(dialog, nextName);
        }
        dialog.hide();
        return QDialog::Rejected;
    }
    void message(QWidget*, const QString& title, const QString& text) override {
        std::cerr << title.toStdString() << ": " << text.toStdString() << "\n";
    }
    bool openFile(const QString&) override { return false; }

    QString nextName;
    bool ok = true;
};

// A reply of each unit of the plant: relayed as the service would send it, or, in serial mode,
// as the line would bring it.
void feedPlant(lw::LevelwatchForm& window, const std::vector<lw::sim::UnitConfig>& units,
               lw::sim::Plant& plant, double now,
               lw::FrameSource source = lw::FrameSource::Relayed) {
    for (const lw::sim::UnitConfig& unit : units) {
        const int registers = lw::registerCountFor(unit.values.dispType);
        const auto request = lw::pollRequest(unit.values.address, registers);
        const lw::sim::Answer answer = plant.answer(request);
        if (answer.kind != lw::sim::Answer::Kind::Reply)
            continue;
        if (source == lw::FrameSource::Serial) {
            window.feed().NewTankData(lw::FrameBuffer::fromBytes(answer.bytes), registers, source);
            continue;
        }
        lw::TitcRecord record;
        record.command = lw::Tcommands::tmData;
        const std::vector<uint8_t> block = lw::sim::relayBlock(answer.bytes, now);
        std::copy(block.begin(), block.end(), record.RxData.begin());
        window.link().OnMyMessage(record);
    }
}

// The month so far of an interface tank: a row a minute on the days before, and today a busy
// day, a row every 5 seconds until now; the level fills and empties, the nights are frosty. The
// volumes are `perLevel` times the level: a large tank's run to millions, with decimals.
void writeHistoryMonth(const QString& folder, uint32_t tank, double now, const lw::Formats& f,
                       double perLevel = 41.5) {
    const lw::HistoryFile history(QFile::encodeName(folder).toStdString(), f);
    const lw::CivilTime today = lw::decodeDateTime(now);
    const double first = lw::encodeDateTime({today.year, today.month, 1});
    const double kSecond = 1.0 / 86400;
    for (double t = first; t < now;) {
        const bool busy = lw::dayNumber(t) == lw::dayNumber(now);
        const double day = std::floor(t);
        const double phase = (t - day) * 2 * M_PI;
        lw::TankRecord r;
        r.Status = 0;
        r.Level = std::round((62 + 25 * std::sin(phase * 2 + day) + (t - first) * 0.4) * 100) / 100;
        r.Volume = std::round(*r.Level * perLevel * 100) / 100;
        r.Temperature = std::round(4 - 7 * std::cos(phase) + std::fmod(day, 5));
        r.Input1 = std::round(12 + 8 * std::sin(phase * 3));
        r.Input2 = std::round(4 + 4 * std::cos(phase));
        r.LevelBelow = std::round(*r.Level * 35) / 100;
        r.VolumeBelow = std::round(*r.LevelBelow * perLevel * 100) / 100;
        r.LevelAbove = std::round((*r.Level - *r.LevelBelow) * 100) / 100;
        r.VolumeAbove = std::round(*r.LevelAbove * perLevel * 100) / 100;
        history.append(r, tank, true, t);
        t += (busy ? 5 : 60) * kSecond;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: levelwatch-screens OUTDIR DEMODIR\n";
        return 2;
    }
    QTemporaryDir home, settings;
    qputenv("OSTREL_HOME", home.path().toLocal8Bit());
    qputenv("OSTREL_SETTINGS_DIR", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    gOutDir = QString::fromLocal8Bit(argv[1]);
    const QString demo = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(gOutDir);

    std::ifstream plantFile((demo + "/plant.txt").toStdString());
    const std::vector<lw::sim::UnitConfig> units = lw::sim::parsePlantFile(plantFile);
    lw::sim::Plant plant(units, {.seed = 7, .drift = true, .badCrcRate = 0});
    QFile::copy(demo + "/LiveData.txt", home.filePath("LiveData.txt"));
    const auto writeHomeFile = [&home](const QString& name, const QByteArray& bytes) {
        QFile f(home.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    };
    // Limits some tanks are over: North Diesel past HiHi and Hi, the separator past Hi, Heating
    // Oil below its Lo temperature.
    writeHomeFile(QStringLiteral("AlarmLimits.txt"),
                  "ID\tQuantity\tHiHi\tHi\tLo\tLoLo\tDeadband\tOnDelay\tCapacity\r\n"
                  "1\tLevel\t800\t700\t50\t20\t5\t0\t\r\n"
                  "3\tLevel\t1000\t900\t\t\t5\t0\t\r\n"
                  "4\tTemperature\t\t40\t15\t\t1\t0\t\r\n");
    writeHomeFile(QStringLiteral("Email.txt"),
                  "Email\tDataType\tTime\tTankIDs\tLastSent\r\n"
                  "operations@example.com\t0\t6:00:00 AM\t1000\t12/8/2025 6:00:12 AM\r\n"
                  "night.shift@example.com\t8\t10:00:00 PM\t1000\t\r\n"
                  "alarms@example.com\t10\t\t1000\t12/8/2025 3:41:07 PM\r\n");

    // A service that accepts the link and stays quiet: the blocks come from the plant here.
    QTcpServer service;
    service.listen(QHostAddress::LocalHost);
    {
        QFile user(settings.filePath("user.ini"));
        user.open(QIODevice::WriteOnly);
        user.write(QStringLiteral("[TCPIPInfo]\nAddress=127.0.0.1\nPort=%1\n[Properities]\n"
                                  "Width=1320\nHeight=560\n")
                       .arg(service.serverPort())
                       .toLatin1());
        QFile machine(settings.filePath("machine.ini"));
        machine.open(QIODevice::WriteOnly);
        machine.write("[STMP]\nHost=smtp.example.com\nPort=587\nSecurity=STARTTLS\n"
                      "Username=tanks@example.com\nPassword=secret\nEmail=tanks@example.com\n"
                      "EmailName=Tank Farm\nTestEmail=operations@example.com\n");
    }

    // No systemd here: the collector's state comes from a stand-in that says it runs.
    {
        QFile systemctl(settings.filePath("systemctl"));
        systemctl.open(QIODevice::WriteOnly);
        systemctl.write("#!/bin/sh\n[ \"$1\" = show ] && "
                        "printf 'LoadState=loaded\\nActiveState=active\\nSubState=running\\n'\n");
        systemctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("OSTREL_SYSTEMCTL", QFile::encodeName(systemctl.fileName()));
    }

    lw::SystemClock clock;
    ScreenDialogs dialogs;
    lw::MonitorEnvironment env;
    env.clock = &clock;
    env.dialogs = &dialogs;
    env.regionalFormats = [] { return lw::formatsFromLocale(QLocale::system()); };
    writeHistoryMonth(home.path(), 3, clock.now(), env.regionalFormats());
    // North Diesel, a large tank: volumes of millions in the monthly report.
    writeHistoryMonth(home.path(), 1, clock.now(), env.regionalFormats(), 47123.37);
    lw::LevelwatchForm window(env);
    window.show();
    settle(300);
    // The wireless tank last answered seven minutes ago: its row shows stale.
    const std::vector<lw::sim::UnitConfig> answering(units.begin(), units.end() - 1);
    for (int round = 0; round < 3; ++round) {
        feedPlant(window, answering, plant, clock.now());
        feedPlant(window, {units.back()}, plant, clock.now() - 7.0 / (24 * 60));
    }
    window.refreshStale();
    window.grid().selectRow(3);
    window.grid().setFocus();
    window.trend().LoadChart();

    bool ok = save(window, QStringLiteral("main-window"));
    window.TrendClick(false);
    ok &= save(window, QStringLiteral("main-window-no-trend"));
    window.TrendClick(true);

    dialogs.nextName = QStringLiteral("new-tank");
    window.InsertTankClick();
    window.DetailMenuClick();
    ok &= save(window.detail(), QStringLiteral("detail"));
    window.detail().hide();
    dialogs.nextName = QStringLiteral("about");
    window.AboutClick();
    dialogs.nextName = QStringLiteral("print-preview");
    window.PrintButtonClick();
    dialogs.nextName = QStringLiteral("comm-setup");
    window.PortSetupClick();
    lw::PropertyPage1& comm = window.propertyPage();
    comm.show();
    comm.tabs().setCurrentIndex(lw::PropertyPage1::ClientTab);
    comm.CommActive().click();
    ok &= save(comm, QStringLiteral("comm-setup-client-serial"));
    comm.hide();
    dialogs.nextName = QStringLiteral("email-setup");
    window.SMTPSetupClick();

    dialogs.nextName = QStringLiteral("history-report");
    window.HistReportClick();
    dialogs.nextName = QStringLiteral("history-print-preview");
    window.histReport().PrintClick();
    dialogs.nextName = QStringLiteral("monthly-report");
    window.MonthlyReportClick();
    dialogs.nextName = QStringLiteral("monthly-print-preview");
    window.monthlyReport().PrintClick();
    window.selectCol().setFirstCaption(QStringLiteral("Date/Time"));
    window.selectCol().setStates(window.histReport().flags());
    window.selectCol().show();
    ok &= save(window.selectCol(), QStringLiteral("select-columns"));
    window.selectCol().hide();
    dialogs.nextName = QStringLiteral("trend-print-preview");
    window.PrintTrendClick();

    // The trend zoomed to an odd part of the plot, as a rubber band leaves it: round values and
    // several round times on its axes.
    {
        QChart& chart = *window.trend().chart().chart();
        const QRectF plot = chart.plotArea();
        chart.zoomIn(QRectF(plot.left() + plot.width() * 0.31, plot.top() + plot.height() * 0.17,
                            plot.width() * 0.13, plot.height() * 0.45));
        settle(100);
        ok &= save(window, QStringLiteral("main-window-trend-zoomed"));
        window.trend().chart().zoomExtents();
    }

    // The monthly report of the large tank, whose volumes run to millions.
    window.grid().selectRow(0);
    settle(100);
    dialogs.nextName = QStringLiteral("monthly-report-wide");
    window.MonthlyReportClick();
    window.grid().selectRow(3);
    window.trend().LoadChart(); // now, not at the chart-update timer's next second

    // The collector goes: the grid is not live at once, every row drawn stale, the status bar
    // saying so in an alarm colour.
    service.close();
    while (QTcpSocket* link = service.nextPendingConnection())
        link->abort();
    for (int waited = 0; waited < 3000 && window.model().isLive(); waited += 50)
        settle(50);
    settle(100);
    ok &= save(window, QStringLiteral("main-window-not-live"));

    // Serial mode: the program's own alarm engine on the plant's frames. The grid marks the
    // tanks over their limits; the Alarms window lists them, one acknowledged with a comment.
    window.link().setComActive(1);
    window.applyCommSetup(false);
    feedPlant(window, units, plant, clock.now(), lw::FrameSource::Serial);
    window.grid().selectRow(5);
    ok &= save(window, QStringLiteral("main-window-alarms"));
    window.AlarmsClick();
    lw::AlarmsWindow& alarms = window.alarmsWindow();
    alarms.alarmList().selectRow(alarms.alarmList().rowCount() - 1);
    alarms.commentEdit().setText(QStringLiteral("Pump stopped, level falling"));
    alarms.acknowledgeButton().click();
    alarms.alarmList().selectRow(0);
    alarms.commentEdit().clear();
    ok &= save(alarms, QStringLiteral("alarms"));
    return ok && dialogs.ok ? 0 : 1;
}
