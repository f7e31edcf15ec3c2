#include "MonitorLink.h"

#include <QFile>

#include "DateTime.h"
#include "RegisterMap.h"
#include "TableFile.h"

namespace lw {
namespace {

constexpr int kLineSpeedRestartMs = 1000;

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
    : QObject(parent), clock_(clock), formats_(formats), pacer_(clock),
      receiver_(*this, PollTanks_) {
    Timer2_.setSingleShot(true);
    Timer2_.setInterval(kReceiveTimeoutMs);
    connect(&Timer2_, &QTimer::timeout, this, [this] { receiver_.Timer2Timer(); });
    PollModbus_.setInterval(kPollCycleMs);
    connect(&PollModbus_, &QTimer::timeout, this, &MonitorLink::PollModbusTimer);
    connect(&ApdComPort1_, &SerialPort::dataReceived, this, [this](const QByteArray& bytes) {
        receiver_.ApdComPort1TriggerAvail(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size())));
    });
    // Once the frame that freed the line has been handled whole.
    connect(&pacer_, &PollPacer::lineFreed, this, &MonitorLink::PollModbusTimer,
            Qt::QueuedConnection);
    connect(&pacer_, &PollPacer::linkEvent, this, &MonitorLink::linkEvent);
    connect(&ApdComPort1_, &SerialPort::portClosed, &pacer_, &PollPacer::stop);
    connect(&ApdComPort1_, &SerialPort::errorOccurred, this, [this] {
        emit detailLine(QStringLiteral("ERROR: COM%1: %2")
                            .arg(ApdComPort1_.portNumber())
                            .arg(ApdComPort1_.errorString()));
    });
}

MonitorLink::~MonitorLink() {
    Client_.reset(); // not stopLink(): no one is left to be told of the link's state
    closePort();
}

void MonitorLink::closePort() {
    ApdComPort1_.close();
    pacer_.stop();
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
    closePort();
    Timer2_.stop();
    if (linkSettingsChanged)
        stopLink();
    if (!Client_)
        startLink();
    emit status(Client_ ? latin(kWaitingForService) : latin(kCouldNotSetupService));
}

void MonitorLink::openPort(const char* openedText) {
    if (ApdComPort1_.open())
        emit status(latin(openedText).arg(ApdComPort1_.portNumber()));
    else
        emit status(openFailure());
}

QString MonitorLink::openFailure() const {
    const int n = ApdComPort1_.portNumber();
    QString text = latin(kCouldNotOpenComPort).arg(n);
    // A port that exists but will not open is held by another program: no two may poll it.
    if (ApdComPort1_.error() == SerialPort::PermissionError && ApdComPort1_.isAvailable(n))
        text += kPortBusy;
    else if (!ApdComPort1_.errorString().isEmpty())
        text += ' ' + ApdComPort1_.errorString();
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

LineTiming MonitorLink::lineTiming() const {
    return lw::lineTiming(ApdComPort1_.lineSettings(), polling_.turnaroundMs);
}

void MonitorLink::SetupPollModbus(std::span<const TankRecord> rows, const QString& pollFile) {
    PollModbus_.stop();
    const int entries = PollTanks_.rebuild(rows);
    const bool lineSpeed = polling_.pollIntervalMs == 0;
    pacer_.setPacing(lineSpeed, lineTiming());
    pacer_.setLostAfter(polling_.lostAfter);
    pacer_.setUnits(polledUnits(PollTanks_, rows));
    // At line speed the timer only starts polling again after a pause (the port reopened, the
    // list empty); each request then follows the reply or its time-out.
    PollModbus_.setInterval(lineSpeed ? kLineSpeedRestartMs
                            : polling_.pollIntervalMs > 0
                                ? polling_.pollIntervalMs
                                : pollInterval(entries, PollModbus_.interval()));
    // The service starts its sweep over whenever the file's date changes, so the same list is
    // not written again: a frame that only teaches a display type would send the service back
    // to its first unit each time.
    const std::filesystem::path path = QFile::encodeName(pollFile).toStdString();
    const std::string text = PollTanks_.fileText();
    try {
        std::error_code missing;
        if (!std::filesystem::exists(path, missing) || readWholeFile(path) != text)
            writeWholeFile(path, text);
    } catch (const std::exception& e) {
        emit detailLine(kPollFileError.arg(QString::fromLatin1(kPollListFileName),
                                           QString::fromLocal8Bit(e.what())));
    }
    PollModbus_.start();
}

void MonitorLink::PollModbusTimer() {
    if (!ApdComPort1_.isOpen() || !pacer_.mayRequest())
        return;
    const auto poll = PollTanks_.next();
    if (!poll)
        return;
    // The reply given up on may have left a part behind; the idle time never passes between
    // requests at line speed.
    if (pacer_.lineSpeed())
        receiver_.Timer2Timer();
    ApdComPort1_.putBytes(poll->request);
    pacer_.requestSent(poll->address, poll->registerCount);
    emit detailLine(QString::fromStdString(pollLogText(clock_.now(), formats_, poll->address)));
}

void MonitorLink::OnMyMessage(const TitcRecord& record) {
    switch (record.command) {
    case Tcommands::tmData: {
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
    pacer_.crcError(receiver_.RxData()[reg::kAddressByte]);
    // A short R200 reply that fails its check is dropped without a word.
    if (kind == FrameKind::ShortR200)
        return;
    emit detailLine(QStringLiteral("DATE=") + nowText());
    emit detailLine(kCrcError);
}

void MonitorLink::typeLearned(int address, int type) {
    // The unit answered, though its frame is dropped: the line is free.
    pacer_.frameAccepted(receiver_.RxData(), kShortRegisterCount);
    emit detailLine(kModifyTank.arg(address).arg(type));
}

void MonitorLink::frameAccepted(FrameKind kind, FrameBuffer& rx) {
    // Before the rows: a display type learned there rebuilds the poll list.
    pacer_.frameAccepted(rx, registerCount(kind));
    emit frameReady(rx, registerCount(kind), FrameSource::Serial);
    if (TestWirelessReply(ApdComPort1_, rx)) {
        emit status(nowText() + kTestingWireless);
        emit detailLine(QString::fromLatin1(kWirelessTestText));
    }
}

QString MonitorLink::nowText() const {
    return QString::fromStdString(formatDateTime(clock_.now(), formats_));
}

} // namespace lw
