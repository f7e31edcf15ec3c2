/*
 * Wires the console on the collector's side. Free helpers load the built-in pages from the Qt
 * resource tree and find the users file. WebConsole builds its members in declaration order, so
 * each one handed to the next (hub, publishers, sessions, limiter, users cache, app) already
 * exists. The server is made last from the settings and started at once, and any failure is kept
 * in error_ rather than thrown. The collector's thread then feeds the publishers and calls tick
 * each second, which also sends the hub's keep-alives.
 */
#include "WebConsole.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "LocaleFormats.h"

namespace lw {
namespace {

constexpr size_t kBacklogBytes = 1 << 20; // how far an event stream may fall behind
constexpr size_t kMaxSessions = 1000;
constexpr int kKeepAliveSeconds = 15; // well inside any proxy's and the server's idle time-out
const QString kResourceRoot = QStringLiteral(":/web");

QByteArray readAll(const QString& path, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return {};
    }
    return f.readAll();
}

// A certificate or key that cannot be read sets error and leaves that PEM string empty.
WebServerOptions serverOptions(const WebSettings& s, QString& error) {
    WebServerOptions o;
    o.bindAddress = s.bindAddress.toStdString();
    o.port = static_cast<uint16_t>(s.port);
    o.timeoutSeconds = s.timeoutSeconds;
    o.maxConnections = static_cast<unsigned>(s.maxConnections);
    o.maxPerAddress = static_cast<unsigned>(s.maxPerAddress);
    if (s.tls()) {
        o.certPem = readAll(s.certFile, error).toStdString();
        o.keyPem = readAll(s.keyFile, error).toStdString();
    }
    return o;
}

} // namespace

QString consoleUsersPath() {
    const QByteArray dir = qgetenv("OSTREL_SETTINGS_DIR");
    // An empty variable counts as unset.
    const QString folder = dir.isEmpty() ? QStringLiteral("/etc/ostrel") : QFile::decodeName(dir);
    return folder + '/' + QLatin1String(kConsoleUsersFile.data(), kConsoleUsersFile.size());
}

StaticFiles consoleFiles() {
    StaticFiles files;
    QDirIterator it(kResourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A resource that cannot be opened is left out of the table.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Names are paths below the root: ":/web/app/main.js" becomes "/app/main.js", the exact
        // path a request must use.
        const std::string name = path.mid(kResourceRoot.size()).toStdString();
        files.emplace(name, staticFile(name, f.readAll().toStdString()));
    }
    return files;
}

WebConsole::WebConsole(const WebSettings& settings, const std::filesystem::path& folder,
                       const Formats& formats, LogSink& log, ServiceAlarms* alarms)
    : history_(folder, formats, historyMonthAliases(formats)), alarms_(alarms),
      hub_({kTanksTopic, kUnitsTopic, kHistorianTopic, kAlarmsTopic, kLimitsTopic}, kBacklogBytes),
      publisher_(hub_, offset_), alarmPublisher_(hub_, offset_), files_(consoleFiles()),
      sessions_(settings.sessionIdleMinutes * 60.0, kMaxSessions), limiter_(LoginLimiter::Limits{}),
      users_(QFile::encodeName(consoleUsersPath()).toStdString()),
      app_(ConsoleConfig{settings.tls(), settings.anonymousViewer, &history_, alarms, &clock_,
                         &offset_},
           files_, hub_, sessions_, limiter_, users_, log) {
    // This runs before the server exists, so the alarm state is published before any request can
    // be served.
    alarmsChanged(clock_.now());
    WebServerOptions options = serverOptions(settings, error_);
    // When a certificate or key could not be read, no server is made: listening_ stays false and
    // port() gives 0.
    if (!error_.isEmpty())
        return;
    server_ = std::make_unique<WebServer>(std::move(options), app_, hub_, log);
    std::string why;
    listening_ = server_->start(why);
    if (!listening_)
        error_ = QString::fromStdString(why);
}

void WebConsole::tick(const TankTable& lastData, const TankTable& tankList, double now,
                      int staleAfterSeconds) {
    publisher_.tick(lastData, tankList, now, staleAfterSeconds);
    // The countdown starts at 0, so the first tick sends a keep-alive at once: 0 becomes -1 and is
    // reset to 15, which reaches 0 again 15 ticks later.
    if (--keepAliveCountdown_ <= 0) {
        keepAliveCountdown_ = kKeepAliveSeconds;
        hub_.keepAlive();
    }
}

} // namespace lw
