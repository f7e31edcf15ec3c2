#pragma once
// The web console wired for the collector: made from one settings snapshot (changed settings
// make a new one), with the pages built into the program, the users file of the machine-wide
// settings folder, and the hub that the collector's thread feeds. Used from the collector's
// thread; the server runs on its own.

#include <QString>

#include <memory>
#include <span>

#include "ConsoleAlarms.h"
#include "ConsoleApp.h"
#include "ConsolePublisher.h"
#include "LogSink.h"
#include "Settings.h"
#include "SystemClock.h"
#include "WebServer.h"

namespace lw {

// The users file: in $OSTREL_SETTINGS_DIR when set, else /etc/ostrel.
QString consoleUsersPath();
// The pages, styles and scripts built into the program.
StaticFiles consoleFiles();

class WebConsole {
public:
    // Listens at once; `error` says why it does not (the console is then useless).
    // `alarms`: the collector's, for the alarm routes and items; it outlives the console.
    WebConsole(const WebSettings& settings, const std::filesystem::path& folder,
               const Formats& formats, LogSink& log, ServiceAlarms* alarms = nullptr);
    bool listening() const { return listening_; }
    const QString& error() const { return error_; }
    uint16_t port() const { return server_ ? server_->port() : 0; }

    void tanksUpdated(const UpdatedTanks& tanks, const TankTable& lastData,
                      const TankTable& tankList, double now) {
        publisher_.tanksUpdated(tanks, lastData, tankList, now);
    }
    void unitsUpdated(std::span<const UnitHealth> units, const TankTable& lastData,
                      const TankTable& tankList, double now) {
        publisher_.unitsUpdated(units, lastData, tankList, now);
    }
    // The alarms or limits may have changed: what did goes to the pages.
    void alarmsChanged(double now) {
        if (alarms_)
            alarmPublisher_.publish(*alarms_, now);
    }
    void historianUpdated(const std::optional<HistorianStatus>& status) {
        publisher_.historianUpdated(status);
    }
    // Every second.
    void tick(const TankTable& lastData, const TankTable& tankList, double now,
              int staleAfterSeconds);

private:
    LocalUtcOffset offset_;
    SystemClock clock_;
    HistoryFolder history_;
    ServiceAlarms* alarms_;
    LiveHub hub_;
    ConsolePublisher publisher_;
    AlarmConsolePublisher alarmPublisher_;
    StaticFiles files_;
    SessionStore sessions_;
    LoginLimiter limiter_;
    ConsoleUsersCache users_;
    ConsoleApp app_;
    std::unique_ptr<WebServer> server_; // last: its threads end before the rest goes
    bool listening_ = false;
    QString error_;
    int keepAliveCountdown_ = 0;
};

} // namespace lw
