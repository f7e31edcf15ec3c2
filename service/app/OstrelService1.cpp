/*
 * Coordinates the service on its Qt thread. It reads the settings and builds the status relay,
 * frame pipeline, serial poller, live data, mail and alarms, and ServiceCreate() loads their files
 * and starts them in order. When the ServiceChange flag is set, the settings are read again. Each
 * optional link (MQTT, web console, historian) is then rebuilt only if its settings differ from
 * those it was built with. Frames arrive in tanksUpdated(), which feeds the links and then the
 * alarms. A one-second timer drives the link status, the console and the alarms, and
 * dispatchAlarms() turns alarm transitions and reminders into mail, MQTT and historian rows.
 */
#include "OstrelService1.h"

#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <stdexcept>

#include "AlarmJson.h"
#include "CpuAffinity.h"
#include "LimitReport.h"
#include "LinkStatusFile.h"
#include "Paths.h"
#include "ReadFile.h"
#include "Settings.h"
#include "TableFile.h"
#include "TankTableFile.h"

namespace lw {
namespace {

// The receive timeout handed to the poller, in milliseconds.
constexpr int kReceiveTimeoutMs = 1000;
constexpr int kLinkStatusIntervalMs = 1000; // the status file changes at most this often

std::filesystem::path folderPath() {
    // The folder name is converted with Qt's file-name encoding, so non-ASCII paths survive the
    // move into std::filesystem.
    return QFile::encodeName(programFolder()).toStdString();
}

QString fileIn(std::string_view name) {
    // The name is read as Latin-1 bytes of exactly its given length; it needs no terminator.
    return programFile(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace

QString settingsFaultLine(const SettingsFault& fault) {
    return QStringLiteral("ERROR: Settings ") + fault.toString();
}

// The mail callbacks read the settings and the tank lists each time they are called, so mail
// always sees the current values rather than copies taken at construction.
OstrelService1::OstrelService1(ServiceLog& log, const Formats& formats, const Clock& clock,
                               QObject* parent)
    : QObject(parent), log_(log), formats_(formats), clock_(clock),
      Profile1_(SettingsScope::Machine), settings_(readServiceSettings(Profile1_)),
      smtp_(readSmtpSettings(Profile1_)), pollFile_(programFile(kPollListFileName)),
      IdTCPServer1_(programFolder(), [this](const QString& text, int level) { Log(text, level); }),
      pipeline_(folderPath(), formats, clock, log, *this),
      poller_(clock, pipeline_, kReceiveTimeoutMs), LiveData_(fileIn(kLiveDataFile), formats, log),
      mail_(
          log, formats, clock, [this] { return mailSettings(); },
          [this]() -> const TankTable& { return LiveData_.tankList(); },
          [this]() -> const TankTable& { return LiveData_.loaded(); }, pipeline_.LastData()),
      alarms_(folderPath(), formats, log) {
    // Log lines may come from other threads; status blocks leave from the relay's own.
    log_.setObserver([this](const std::string& line, int level) {
        const QString text = QString::fromStdString(line);
        // On this object's thread the line goes out at once. From any other thread it is queued to
        // this thread, with the text captured by value.
        if (QThread::currentThread() == thread())
            IdTCPServer1_.sendStatus(text, level);
        else
            QMetaObject::invokeMethod(
                this, [this, text, level] { IdTCPServer1_.sendStatus(text, level); },
                Qt::QueuedConnection);
    });

    // Each pollDue from the poller runs one pass of PollModbusTimer.
    connect(&poller_, &SerialPoller::pollDue, this, &OstrelService1::PollModbusTimer);
    linkStatusTimer_.setInterval(kLinkStatusIntervalMs);
    // One timer drives three slots, and Qt calls them in the order they were connected: link
    // status, then the console, then the alarms.
    connect(&linkStatusTimer_, &QTimer::timeout, this, &OstrelService1::linkHealthChanged);
    connect(&linkStatusTimer_, &QTimer::timeout, this, &OstrelService1::webTick);
    connect(&linkStatusTimer_, &QTimer::timeout, this, &OstrelService1::alarmsTick);
    // Operators act on the console's threads: the lists follow on this one.
    alarms_.setChangeObserver([this] {
        // Queued to this object's thread, so dispatching and publishing run here even when the act
        // came from a console thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                dispatchAlarms();
                publishAlarmLists();
            },
            Qt::QueuedConnection);
    });

    const SerialPort& port = poller_.port();
    connect(&port, &SerialPort::portOpened, this,
            [this](int n) { Log(QStringLiteral("Com Port %1 Open.").arg(n), 0); });
    connect(&port, &SerialPort::portClosed, this,
            [this](int n) { Log(QStringLiteral("Com Port %1 Close.").arg(n), 0); });
    // A vanished device closes the port; the next poll tick opens it again once it is back.
    connect(&port, &SerialPort::errorOccurred, this, [this, &port] {
        // Captures the port by reference, so it depends on the poller outliving these connections.
        Log(QStringLiteral("ERROR: COM%1: %2").arg(port.portNumber()).arg(port.errorString()), 0);
    });
}

OstrelService1::~OstrelService1() {
    // The observer is cleared first, so no later log line reaches the relay while this object is
    // being torn down.
    log_.setObserver({});
    Log(QStringLiteral("ServiceDestroy."), 5);
}

void OstrelService1::ServiceCreate() {
    // Files are loaded before any init step. The alarms are loaded before their tank names are
    // set, and the timers start last, once every part exists.
    pinToFirstProcessor();
    mail_.loadSchedule();
    pipeline_.loadLastData();
    alarms_.load();
    alarms_.setTankNames(knownTankList());
    Log(QStringLiteral("InitializeCriticalSection"), 0);
    Log(QStringLiteral("Profile1.Create"), 2);
    TCPInit();
    Log(QStringLiteral("TCPInit"), 2);
    ComPortInit();
    Log(QStringLiteral("ComPortInitInit"), 2);
    MqttInit();
    WebInit();
    HistorianInit();
    // Once the log level is known; no save is under way before the event loop runs.
    pipeline_.removeStaleTempFiles();
    poller_.startPolling();
    linkStatusTimer_.start();
    mail_.startTimer();
}

bool OstrelService1::settingsReadable() {
    const std::optional<SettingsFault> fault = Profile1_.check();
    if (!fault) {
        // Clearing the remembered fault lets the same fault be logged again if it comes back after
        // a good read.
        settingsFault_.clear();
        return true;
    }
    const QString line = settingsFaultLine(*fault);
    // Each distinct fault is logged once, not on every check.
    if (line != settingsFault_)
        Log(line, 0);
    settingsFault_ = line;
    return false;
}

bool OstrelService1::refreshSettings() {
    if (!settingsReadable())
        return false;
    settings_ = readServiceSettings(Profile1_);
    return true;
}

SmtpSettings OstrelService1::mailSettings() {
    // When the settings cannot be read, the last good SMTP settings are returned.
    if (settingsReadable())
        smtp_ = readSmtpSettings(Profile1_);
    return smtp_;
}

void OstrelService1::TCPInit() {
    // If the settings are unreadable, settings_ keeps the values read at construction or last
    // time.
    refreshSettings();
    IdTCPServer1_.setStatusLevel(settings_.statusLevel);
    log_.setObserverLevel(settings_.statusLevel);
    IdTCPServer1_.TCPInit(settings_.tcpPort, settings_.bindAddress);
}

void OstrelService1::ComPortInit() {
    Log(QStringLiteral("Debug"), 1);
    refreshSettings();
    log_.setDebugLevel(settings_.debugLevel);
    alarms_.setRenotifyMinutes(settings_.renotifyMinutes);
    Log(QStringLiteral("portNumber"), 1);
    const SerialSettings& settings = settings_.serial;
    const int n = settings.comNumber;
    Log(QStringLiteral("Port Available"), 1);
    applyPolling();
    SerialPort& port = poller_.port();
    port.setPortMap(settings_.ports); // a moved device is reopened, or opened below
    // An unavailable port skips the line settings, but the poll list is still loaded.
    if (!port.isAvailable(n)) {
        Log(QStringLiteral("2Could not open COM port%1.").arg(n), 0);
        SetupPollModbus();
        return;
    }
    Log(QStringLiteral("ComNumber%1.").arg(port.portNumber()), 1);
    port.setPortNumber(n); // a failed reopen leaves it closed: opened below
    pipeline_.setPortNumber(n);
    // Only the labels are logged, each followed by the port number, not the values.
    for (const char* name : {"Baud", "Parity", "DataBits", "StopBits"})
        Log(QStringLiteral("%1%2.").arg(QLatin1String(name)).arg(n), 1);
    if (!port.setLineSettings(settings.line())) {
        Log(QStringLiteral("3Could not open COM port%1.").arg(n), 0);
        SetupPollModbus();
        return;
    }
    Log(QStringLiteral("COM port %1 setup done.").arg(n), 1);
    if (port.open())
        Log(QStringLiteral("COM port %1 open.").arg(n), 1);
    else
        Log(QStringLiteral("1Could not open COM port%1.").arg(n), 0);
    SetupPollModbus();
}

void OstrelService1::MqttInit() {
    const MqttSettings& s = settings_.mqtt;
    // Unchanged settings keep the running link untouched.
    if (mqttSettings_ == s)
        return;
    mqtt_.reset(); // "offline" for the old broker, before a new one is told "online"
    // The settings are recorded even when faulty, so a fault is logged once until the settings
    // change.
    mqttSettings_ = s;
    if (!s.fault.isEmpty()) {
        Log(QStringLiteral("ERROR: MQTT publishing stays off: ") + s.fault, 0);
        return;
    }
    if (!s.enabled())
        return;
    Log(QStringLiteral("MQTT publishing to %1:%2%3 as %4 under %5/")
            .arg(s.host)
            .arg(s.port)
            .arg(s.security == MqttSecurity::Tls ? QStringLiteral(" (TLS)") : QString())
            .arg(s.clientId, s.prefix),
        1);
    mqtt_ = std::make_unique<MqttLink>(s, log_, pipeline_.LastData());
    // Clearing the published generation makes the next publishAlarmLists() send the whole list to
    // the new broker.
    alarmsPublished_.reset(); // the new broker gets the list of alarms
}

void OstrelService1::WebInit() {
    const WebSettings& s = settings_.web;
    if (webSettings_ == s)
        return;
    web_.reset(); // the old port is free before a new console listens
    webSettings_ = s;
    if (!s.fault.isEmpty()) {
        Log(QStringLiteral("ERROR: Web console stays off: ") + s.fault, 0);
        return;
    }
    if (!s.enabled())
        return;
    web_ = std::make_unique<WebConsole>(s, folderPath(), formats_, log_, &alarms_);
    if (!web_->listening()) {
        Log(QStringLiteral("ERROR: Web console on %1 port %2: %3")
                .arg(s.bindAddress)
                .arg(s.port)
                .arg(web_->error()),
            0);
        // The console is dropped, but webSettings_ is already recorded, so listening is not
        // retried until the settings change.
        web_.reset();
        return;
    }
    Log(QStringLiteral("Web console on %1://%2:%3/")
            .arg(s.tls() ? QStringLiteral("https") : QStringLiteral("http"), s.bindAddress)
            .arg(web_->port()),
        1);
    // A new console gets its first tick and the full unit list at once.
    webTick();
    alarmsPublished_.reset();
    web_->unitsUpdated(poller_.health().units(), pipeline_.LastData(), knownTankList(),
                       clock_.now());
}

void OstrelService1::HistorianInit() {
    const HistorianSettings& s = settings_.historian;
    if (historianSettings_ == s)
        return;
    historian_.reset(); // its rows in memory go to the spool before another takes it
    historianSettings_ = s;
    if (!s.fault.isEmpty()) {
        Log(QStringLiteral("ERROR: Historian stays off: ") + s.fault, 0);
        return;
    }
    if (!s.enabled())
        return;
    try {
        // A PgError here keeps the historian off. historianSettings_ is already stored, so it is
        // not retried until the settings change.
        historian_ = std::make_unique<HistorianLink>(s, folderPath(), log_, clock_);
    } catch (const PgError& e) {
        Log(QStringLiteral("ERROR: Historian stays off: [Historian] Conninfo: %1")
                .arg(QString::fromStdString(e.what())),
            0);
        return;
    }
    Log(QStringLiteral("Historian to %1 as site %2").arg(maskedConninfo(s.conninfo), s.site), 1);
    historian_->unitsUpdated(poller_.health().units(), clock_.now());
}

void OstrelService1::historyWritten(const TankRecord& row, uint32_t tankId, bool isInterface,
                                    double now) {
    if (historian_)
        historian_->historyWritten(row, tankId, isInterface, now);
}

void OstrelService1::webTick() {
    if (!web_)
        return;
    web_->historianUpdated(historian_ ? std::optional(historian_->status()) : std::nullopt);
    // The sweep time is estimated from the unit count, the poll interval and the line timing, and
    // it sets when data count as stale.
    const double sweep = sweepMs(static_cast<int>(poller_.health().units().size()),
                                 poller_.pollIntervalMs(), poller_.lineTiming());
    web_->tick(pipeline_.LastData(), knownTankList(), clock_.now(), staleAfterSeconds(-1, sweep));
}

void OstrelService1::tanksUpdated(const UpdatedTanks& tanks) {
    if (mqtt_)
        mqtt_->tanksUpdated(tanks, pipeline_.LastData());
    if (web_)
        web_->tanksUpdated(tanks, pipeline_.LastData(), knownTankList(), clock_.now());
    if (historian_)
        historian_->tanksUpdated(tanks, knownTankList());
    // The alarms are evaluated after the links have the new data, and are dispatched at once so
    // mail and MQTT do not wait for the tick.
    alarms_.tanksUpdated(tanks.tankIds, pipeline_.LastData(), tanks.time);
    dispatchAlarms();
}

void OstrelService1::alarmsTick() {
    // The tank names are refreshed every second, before the tick names its transitions.
    alarms_.setTankNames(knownTankList());
    alarms_.tick(clock_.now());
    dispatchAlarms();
    publishAlarmLists();
}

void OstrelService1::dispatchAlarms() {
    const std::vector<AlarmJournalRow> rows = alarms_.takeTransitions();
    for (const AlarmJournalRow& row : rows) {
        // Only Limit alarms that were raised or cleared are mailed. Acknowledgements, shelvings
        // and other sources still reach MQTT and the historian.
        if (row.source != AlarmSource::Limit || (row.transition != AlarmTransition::Raised &&
                                                 row.transition != AlarmTransition::Cleared))
            continue;
        mail_.SendAlarmReport(limitReport(row, row.tankName, formats_),
                              "ERROR: Limit Alarm Email: tank " + std::to_string(row.tankId));
    }
    for (const ActiveAlarm& alarm : alarms_.takeReminders())
        mail_.SendAlarmReport(
            limitReminder(alarm, alarms_.tankName(alarm.key.tankId), clock_.now(), formats_),
            "ERROR: Limit Alarm Email: tank " + std::to_string(alarm.key.tankId));
    if (mqtt_ && !rows.empty())
        mqtt_->alarmTransitions(rows);
    if (historian_ && !rows.empty())
        historian_->alarmsJournaled(rows);
}

void OstrelService1::publishAlarmLists() {
    const uint64_t generation = alarms_.generation();
    // The lists go out only when the alarms' generation moved since the last publish or since a
    // link cleared it.
    if (alarmsPublished_ == generation)
        return;
    alarmsPublished_ = generation;
    const double now = clock_.now();
    if (mqtt_) {
        std::vector<std::string> list;
        for (const ActiveAlarm& a : alarms_.activeAlarms(now))
            list.push_back(activeAlarmJson(a, alarms_.tankName(a.key.tankId), mqttOffset_));
        mqtt_->alarmsChanged(list);
    }
    if (web_)
        web_->alarmsChanged(now);
}

void OstrelService1::SetupPollModbus() {
    Log(QStringLiteral("SetupPollModbus."), 2);
    pollFile_.forget();
    QString problem;
    if (!loadPollFile())
        problem = QStringLiteral("ERROR: %1").arg(QLatin1String(kPollListFileName)) +
                  (pollFileError_.isEmpty() ? QStringLiteral(" missing: no unit is polled.")
                                            : QStringLiteral(": %1.").arg(pollFileError_));
    // Retried every second while the port is closed: each fault is logged once.
    if (problem != pollFileProblem_ && !problem.isEmpty())
        Log(problem, 0);
    pollFileProblem_ = problem;
}

// True when the file was there, had changed and loaded.
bool OstrelService1::loadPollFile() {
    bool loaded = false;
    pollFileError_.clear();
    // `loaded` is set only when loadFile does not throw. A FileReadError keeps its text for the
    // log line, and other exceptions pass on.
    pollFile_.reloadIfChanged([&] {
        try {
            poller_.PollTanks().loadFile(QFile::encodeName(pollFile_.path()).toStdString());
            loaded = true;
        } catch (const FileReadError& e) {
            pollFileError_ = QString::fromLocal8Bit(e.what());
        }
    });
    // The tanks each unit reports for, as far as the monitor's tank list tells.
    if (loaded)
        poller_.listChanged(knownTankList().rows());
    return loaded;
}

const TankTable& OstrelService1::knownTankList() {
    // If the monitor's tank list throws, the table loaded last is used instead.
    try {
        return LiveData_.tankList();
    } catch (const std::exception&) {
        return LiveData_.loaded();
    }
}

void OstrelService1::applyPolling() {
    const PollingSettings& p = settings_.polling;
    // At line speed the tick only reloads the settings and starts polling again after a pause.
    poller_.setPacing(p.pollIntervalMs, p.turnaroundMs, p.lostAfter);
}

void OstrelService1::SendLinkEmail(const LinkEvent& event) {
    // The link mail names the unit's first known tank. The alarms then set or clear communication
    // loss, and their transitions are dispatched at once.
    mail_.SendLinkEmail(event, firstTankName(knownTankList(), event.unit.tanks));
    alarms_.linkEvent(event, clock_.now());
    dispatchAlarms();
}

void OstrelService1::linkHealthChanged() {
    const LinkHealth& health = poller_.health();
    // Nothing is written or sent unless the link health's generation moved.
    if (linkHealthSeen_ == health.generation())
        return;
    linkHealthSeen_ = health.generation();
    writeLinkStatus();
    if (mqtt_)
        mqtt_->unitsUpdated(health.units(), clock_.now());
    if (historian_)
        historian_->unitsUpdated(health.units(), clock_.now());
    if (web_)
        web_->unitsUpdated(health.units(), pipeline_.LastData(), knownTankList(), clock_.now());
}

void OstrelService1::writeLinkStatus() {
    const QString file = fileIn(kLinkStatusFile);
    QString problem;
    try {
        writeWholeFile(QFile::encodeName(file).toStdString(),
                       linkStatusText(poller_.health(), formats_), Durability::Atomic);
    } catch (const std::exception& e) {
        problem = QStringLiteral("ERROR: %1: %2")
                      .arg(QLatin1String(kLinkStatusFile.data(), kLinkStatusFile.size()),
                           QString::fromLocal8Bit(e.what()));
    }
    // A write error is logged once per distinct text; success clears it so a repeat logs again.
    if (!problem.isEmpty() && problem != linkStatusProblem_)
        Log(problem, 0);
    linkStatusProblem_ = problem;
}

void OstrelService1::PollModbusTimer() {
    Log(QStringLiteral("PollModbusTimer"), 2);
    Log(QStringLiteral("PollModbusTimer."), 2);
    // A file that cannot be read as meant is not taken: the flag stays for its next version.
    if (readInteger(Profile1_, Setting::ServiceChange) == 1 && refreshSettings()) {
        Log(QStringLiteral("PollModbusTimer-ServiceChange"), 2);
        try {
            // If resetting the flag fails, the error is logged, but the new settings are still
            // applied below.
            writeInteger(Profile1_, Setting::ServiceChange, 0);
        } catch (const ProfileError& e) {
            Log(QStringLiteral("ERROR: ServiceChange: %1").arg(QString::fromLocal8Bit(e.what())),
                0);
        }
        TCPInit();
        ComPortInit();
        MqttInit();
        WebInit();
        HistorianInit();
        Log(QStringLiteral("Settings Changed"), 1);
    }
    Log(QStringLiteral("PollModbusTimer-Open"), 2);
    // While the port is closed, each tick runs ComPortInit to try to open it again.
    if (poller_.port().isOpen())
        poller_.pollNext();
    else
        ComPortInit();
    Log(QStringLiteral("PollModbusTimer-Done"), 2);
}

void OstrelService1::beforeRequest() {
    // Before a request, the poll file is reloaded if it changed, and the reload is logged.
    if (loadPollFile())
        Log(QStringLiteral("SetupPollModbus."), 2);
}

bool OstrelService1::answerSignalTest(const FrameBuffer& rx) {
    return poller_.answerSignalTest(rx);
}

void OstrelService1::forward(std::span<const uint8_t, kBufferSize> block) {
    IdTCPServer1_.forward(block);
}

const TankTable& OstrelService1::tankList() {
    // Returns the live data's alarm tank list, which is a different table from knownTankList().
    return LiveData_.alarmTankList();
}

void OstrelService1::SendAlarmEmail(const AlarmEmailArgs& args, std::string_view errorText) {
    mail_.SendAlarmEmail(args, errorText);
}

void OstrelService1::Log(const QString& text, int level) {
    log_.Log(text.toStdString(), level);
}

} // namespace lw
