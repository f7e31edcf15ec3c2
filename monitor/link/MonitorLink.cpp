#include "MonitorLink.h"

#include <QFile>

#include "DateTime.h"
#include "TableFile.h"

namespace lw {
namespace {

const QString kCrcError = QStringLiteral("CRC Error!");
const QString kModifyTank = QStringLiteral("Modify Tank %1 Display Type = %2");
const QString kTestingWireless = QStringLiteral(" Testing Wireless Signal Strength");
const QString kPortBusy =
    QStringLiteral(" The port is busy: another program, such as the service, holds it.");
const QString kPollFileError = QStringLiteral("ERROR: %1: %2");

QString latin(const char* text) {
    return QString::fromLatin1(text);
}

} // namespace

MonitorLink::MonitorLink(const Clock& clock, const Formats& formats, QObject* parent)
    : QObject(parent), clock_(clock), formats_(formats), poller_(clock, *this, kReceiveTimeoutMs) {
    poller_.setPacing(kPollCycleMs, polling_.turnaroundMs, polling_.lostAfter);
    connect(&poller_, &SerialPoller::pollDue, this, &MonitorLink::PollModbusTimer);
    const SerialPort& port = poller_.port();
    connect(&port, &SerialPort::errorOccurred, this, [this, &port] {
        emit detailLine(
            QStringLiteral("ERROR: COM%1: %2").arg(port.portNumber()).arg(port.errorString()));
    });
}

MonitorLink::~MonitorLink() {
    Client_.reset(); // not stopLink(): no one is left to be told of the link's state
    poller_.close();
}

void MonitorLink::setTcp(const QString& address, int port) {
    TCPAddress_ = address;
    TCPPort_ = port;
}

void MonitorLink::start() {
    if (ComActive_ == 1) {
        openPort(kComPortOpen);
        return;
    }
    startLink();
    emit status(latin(kWaitingForService));
}

void MonitorLink::switchMode(bool linkSettingsChanged) {
    if (ComActive_ == 1) {
        // The link goes before the port opens: one source at a time.
        stopLink();
        openPort(kComPortOpenAfterSwitch);
        return;
    }
    poller_.close();
    if (linkSettingsChanged)
        stopLink();
    if (!Client_)
        startLink();
    emit status(Client_ ? latin(kWaitingForService) : latin(kCouldNotSetupService));
}

void MonitorLink::openPort(const char* openedText) {
    SerialPort& port = poller_.port();
    if (port.open())
        emit status(latin(openedText).arg(port.portNumber()));
    else
        emit status(openFailure());
}

QString MonitorLink::openFailure() const {
    const SerialPort& port = poller_.port();
    const int n = port.portNumber();
    QString text = latin(kCouldNotOpenComPort).arg(n);
    // A port that exists but will not open is held by another program: no two may poll it.
    if (port.error() == SerialPort::PermissionError && port.isAvailable(n))
        text += kPortBusy;
    else if (!port.errorString().isEmpty())
        text += ' ' + port.errorString();
    return text;
}

void MonitorLink::startLink() {
    Client_ = std::make_unique<IndyRx>(TCPAddress_, static_cast<quint16>(TCPPort_), linkTimeouts_);
    connect(Client_.get(), &IndyRx::message, this, &MonitorLink::OnMyMessage);
    Client_->start();
}

void MonitorLink::stopLink() {
    Client_.reset();
    setLinkState(LinkState::Disconnected);
}

void MonitorLink::SetupPollModbus(std::span<const TankRecord> rows, const QString& pollFile) {
    poller_.stopPolling();
    const int entries = poller_.PollTanks().rebuild(rows);
    // The stored interval (0: line speed), or 5000 ms divided among the units.
    const int interval =
        polling_.pollIntervalMs >= 0
            ? polling_.pollIntervalMs
            : pollInterval(entries, poller_.PollModbus().interval(),
                           lw::lineTiming(poller_.port().lineSettings(), polling_.turnaroundMs));
    poller_.setPacing(interval, polling_.turnaroundMs, polling_.lostAfter);
    poller_.listChanged(rows);
    // The service starts its sweep over whenever the file's date changes, so the same list is
    // not written again: a frame that only teaches a display type would send the service back
    // to its first unit each time.
    const std::filesystem::path path = QFile::encodeName(pollFile).toStdString();
    const std::string text = poller_.PollTanks().fileText();
    try {
        std::error_code missing;
        if (!std::filesystem::exists(path, missing) || readWholeFile(path) != text)
            writeWholeFile(path, text);
    } catch (const std::exception& e) {
        emit detailLine(kPollFileError.arg(QString::fromLatin1(kPollListFileName),
                                           QString::fromLocal8Bit(e.what())));
    }
    poller_.startPolling();
}

void MonitorLink::OnMyMessage(const TitcRecord& record) {
    switch (record.command) {
    case Tcommands::tmData: {
        emit blockReceived();
        emit status(latin(kDataReceived));
        if (record.isServiceStatus()) {
            ServiceStatus_ = record.serviceStatus();
            emit serviceStatusChanged(ServiceStatus_);
            emit status(ServiceStatus_);
            return;
        }
        const FrameBuffer rx = FrameBuffer::fromBytes(record.RxData);
        switch (checkRelayedBlock(rx)) {
        case CrcMatch::Short:
            emit frameReady(rx, kShortRegisterCount, FrameSource::Relayed);
            break;
        case CrcMatch::Long:
            emit frameReady(rx, kLongRegisterCount, FrameSource::Relayed);
            break;
        case CrcMatch::None:
            break;
        }
        return;
    }
    case Tcommands::tmError:
    case Tcommands::tmReadTimeout: {
        const LinkState before = linkState_;
        setLinkState(record.state);
        // A connection that was made has closed: its time goes into the service events.
        if (before == LinkState::Disconnecting && linkState_ == LinkState::Disconnected)
            emit serviceStatusChanged(nowText() + latin(kServiceDisconnected));
        emit status(record.data);
        return;
    }
    default:
        return;
    }
}

void MonitorLink::setLinkState(LinkState state) {
    if (state == linkState_)
        return;
    linkState_ = state;
    emit linkStateChanged(state);
}

void MonitorLink::crcError(FrameKind kind) {
    // A short R200 reply that fails its check is dropped without a word.
    if (kind == FrameKind::ShortR200)
        return;
    emit detailLine(QStringLiteral("DATE=") + nowText());
    emit detailLine(kCrcError);
}

void MonitorLink::typeLearned(int address, int type) {
    emit detailLine(kModifyTank.arg(address).arg(type));
}

// The signal-test answer goes out once the reply is decoded.
void MonitorLink::frameAccepted(FrameKind kind, FrameBuffer& rx) {
    emit frameReady(rx, registerCount(kind), FrameSource::Serial);
    if (poller_.answerSignalTest(rx)) {
        emit status(nowText() + kTestingWireless);
        emit detailLine(QString::fromLatin1(kWirelessTestText));
    }
}

void MonitorLink::requestSent(int address) {
    emit detailLine(QString::fromStdString(pollLogText(clock_.now(), formats_, address)));
}

QString MonitorLink::nowText() const {
    return QString::fromStdString(formatDateTime(clock_.now(), formats_));
}

} // namespace lw
