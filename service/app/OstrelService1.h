#pragma once
// The collector's service module: owns the serial poller (the port and its timers), the relay
// server and the receive pipeline, and wires them together. Start-up, the settings reload at
// every poll tick and the port setup live here; what is done with the bytes is the pipeline's.

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "Clock.h"
#include "FileWatch.h"
#include "Formats.h"
#include "HistorianLink.h"
#include "MqttLink.h"
#include "Profile.h"
#include "RelayServer.h"
#include "ScheduleRow.h"
#include "SerialPoller.h"
#include "ServiceAlarms.h"
#include "ServiceLog.h"
#include "ServiceMail.h"
#include "ServicePipeline.h"
#include "Settings.h"
#include "SystemClock.h"
#include "TankListFile.h"
#include "TankTable.h"
#include "WebConsole.h"

namespace lw {

// The level-0 line for machine-wide settings that cannot be read as meant: at start-up, before
// the service ends, and at a reload, which then keeps the settings the service runs with.
QString settingsFaultLine(const SettingsFault& fault);

class OstrelService1 final : public QObject, private ServicePipelineHooks {
    Q_OBJECT
public:
    OstrelService1(ServiceLog& log, const Formats& formats, const Clock& clock,
                   QObject* parent = nullptr);
    ~OstrelService1() override;

    // The start-up sequence; the timers run from its end.
    void ServiceCreate();

    // Reads the relay settings and starts listening; a listening server keeps its port.
    void TCPInit();
    // Reads the log level and the serial settings, sets up and opens the port, loads the poll
    // list. Settings that cannot be read as meant leave those it runs with in place.
    void ComPortInit();
    // Starts, restarts or ends publishing to the MQTT broker when its settings changed.
    void MqttInit();
    // Starts, restarts or ends the web console when its settings changed.
    void WebInit();
    // Starts, restarts or ends the history in PostgreSQL when its settings changed.
    void HistorianInit();

    // The e-mail schedule, loaded from "Email.txt" at start-up.
    Table<ScheduleRow>& ScheduleData() { return mail_.ScheduleData(); }
    const TankTable& LastData() const { return pipeline_.LastData(); }

private:
    // The machine-wide settings read again, unless the file cannot be read as meant: then they
    // stay as they are and the fault is logged, once per fault. True when read.
    bool refreshSettings();
    // Whether the machine-wide settings file reads as meant; a fault is logged once.
    bool settingsReadable();
    // The mail settings, read afresh before every mail; while the file cannot be read as meant,
    // the last good ones.
    SmtpSettings mailSettings();
    void PollModbusTimer();
    // The pace of polling and when a unit is lost, from the settings it runs with.
    void applyPolling();
    // Once a second, when the units' health changed: "LinkStatus.txt" and the unit topics.
    void linkHealthChanged();
    void writeLinkStatus();
    // Once a second: what the console shows that time changes (stale tanks, the tank names).
    void webTick();
    // Once a second: the alarms' names from the tank list, shelvings that ran out, reminders.
    void alarmsTick();
    // The alarms' transitions and reminders to the mail and MQTT, as they come.
    void dispatchAlarms();
    // The lists of alarms and limits to MQTT and the console when they changed: once a second
    // and after an operator's act, so a burst of transitions costs the polling thread no list.
    void publishAlarmLists();
    void SetupPollModbus();
    bool loadPollFile();
    // The monitor's tank list, loaded again when its file changed; while that fails, what the
    // last load gave.
    const TankTable& knownTankList();
    void Log(const QString& text, int level);

    // ServicePipelineHooks
    bool answerSignalTest(const FrameBuffer& rx) override;
    void forward(std::span<const uint8_t, kBufferSize> block) override;
    void beforeRequest() override;
    void SendLinkEmail(const LinkEvent& event) override;
    const TankTable& tankList() override;
    void SendAlarmEmail(const AlarmEmailArgs& args, std::string_view errorText) override;
    void tanksUpdated(const UpdatedTanks& tanks) override;
    void historyWritten(const TankRecord& row, uint32_t tankId, bool isInterface,
                        double now) override;

    ServiceLog& log_;
    Formats formats_;
    const Clock& clock_;
    Profile Profile1_;
    ServiceSettings settings_;
    QString settingsFault_; // the fault line logged last, so it is logged once
    SmtpSettings smtp_;
    QTimer linkStatusTimer_;
    std::optional<uint64_t> linkHealthSeen_; // the health's generation last written and published
    QString linkStatusProblem_;              // the last fault logged, so it is logged once
    FileWatch pollFile_;
    QString pollFileProblem_; // the last poll list fault logged, so it is logged once
    QString pollFileError_;   // why the poll list file could not be read at the last try
    RelayServer IdTCPServer1_;
    ServicePipeline pipeline_;
    SerialPoller poller_; // the port, its timers and the poll list
    TankListFile LiveData_;
    ServiceMail mail_;
    ServiceAlarms alarms_;
    std::optional<uint64_t> alarmsPublished_; // the alarms' generation last published
    LocalUtcOffset mqttOffset_;
    std::optional<MqttSettings> mqttSettings_; // what publishing runs with; empty before start
    std::unique_ptr<MqttLink> mqtt_;
    std::optional<WebSettings> webSettings_; // what the console runs with; empty before start
    std::unique_ptr<WebConsole> web_;
    std::optional<HistorianSettings> historianSettings_; // what it runs with; empty before start
    std::unique_ptr<HistorianLink> historian_;
};

} // namespace lw
