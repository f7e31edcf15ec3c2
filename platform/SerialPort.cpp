/*
 * Wraps a QSerialPort addressed by COM number through a ComPortMap, keeping its own error code and
 * text. Opening applies the stored line settings; changing the number or the map reopens an open
 * port at the new device. Incoming bytes are read whole and emitted as dataReceived. A read or
 * resource error on an open port closes it on a later event-loop pass and emits errorOccurred.
 */
#include "SerialPort.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lw {
namespace {

// For a field engineer, off by default: QT_LOGGING_RULES="levelwatch.serial*=true".
Q_LOGGING_CATEGORY(lcSerial, "levelwatch.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "levelwatch.serial.frames", QtWarningMsg)

SerialPort::Error openErrorOf(QSerialPort::SerialPortError e) {
    // QSerialPort's UnsupportedOperationError counts as a settings failure; every other code not
    // listed here becomes OpenError.
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return SerialPort::DeviceNotFoundError;
    case QSerialPort::PermissionError:
        return SerialPort::PermissionError;
    case QSerialPort::UnsupportedOperationError:
        return SerialPort::SettingsError;
    default:
        return SerialPort::OpenError;
    }
}

bool validSettings(const SerialPort::LineSettings& s) {
    // Only the baud rate and bit counts are checked: 9600 baud, 8 data bits and 1 stop bit pass,
    // while 9 data bits or 3 stop bits fail. Parity is not checked.
    return s.baud > 0 && s.dataBits >= 5 && s.dataBits <= 8 && (s.stopBits == 1 || s.stopBits == 2);
}

} // namespace

SerialPort::SerialPort(ComPortMap ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialPort::onPortError);
}

SerialPort::~SerialPort() = default;

bool SerialPort::isAvailable(int comNumber) const {
    // An unmapped number has an empty path and so counts as unavailable.
    return isDeviceAvailable(ports_.devicePath(comNumber));
}

std::vector<int> SerialPort::availablePorts() const {
    std::vector<int> ports;
    // Each existing device is probed by opening it, so a call may open and close up to fifty
    // devices.
    for (int n = kFirstComNumber; n <= kLastComNumber; ++n)
        if (isAvailable(n))
            ports.push_back(n);
    return ports;
}

bool SerialPort::isDeviceAvailable(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    ::close(fd);
    return true;
}

QSerialPort::Parity SerialPort::qtParity(Parity parity) {
    switch (parity) {
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    case Parity::None:
        break;
    }
    // None and any value outside the enum both give NoParity.
    return QSerialPort::NoParity;
}

bool SerialPort::setPortMap(ComPortMap ports) {
    // Compared before the map is replaced. Only a change in the current number's path matters;
    // other entries never touch an open port.
    const bool moves = ports.devicePath(portNumber_) != ports_.devicePath(portNumber_);
    ports_ = std::move(ports);
    if (!moves || !isOpen())
        return true;
    close();
    return open();
}

bool SerialPort::setPortNumber(int comNumber) {
    // The same number does nothing and returns true, whether the port is open or closed.
    if (comNumber == portNumber_)
        return true;
    const bool wasOpen = isOpen();
    close();
    portNumber_ = comNumber;
    // A closed port only takes the new number and stays closed; an open one is reopened at the new
    // device.
    return !wasOpen || open();
}

bool SerialPort::setLineSettings(const LineSettings& settings) {
    if (!validSettings(settings)) {
        setError(SettingsError, tr("Unsupported line settings"));
        return false;
    }
    // A closed port only stores the settings, and its next open() applies them.
    if (isOpen() && !applySettings(port_, settings)) {
        // The reason is taken before the rollback, which may replace the port's error text.
        const QString reason = port_.errorString();
        // The failed apply may have changed some values before one was refused, so the old
        // settings are put back.
        applySettings(port_, settings_);
        setError(SettingsError, reason);
        return false;
    }
    settings_ = settings;
    return true;
}

bool SerialPort::open() {
    if (isOpen())
        return true;
    const QString path = ports_.devicePath(portNumber_);
    if (path.isEmpty()) {
        setError(DeviceNotFoundError, tr("COM%1 is no port").arg(portNumber_));
        return false;
    }
    port_.setPortName(path);
    // Set before opening; QSerialPort applies these values when the device opens.
    applySettings(port_, settings_);
    if (!port_.open(QIODevice::ReadWrite)) {
        setError(openErrorOf(port_.error()),
                 tr("COM%1 (%2): %3").arg(portNumber_).arg(path, port_.errorString()));
        return false;
    }
    // A successful open clears any earlier error.
    setError(NoError, {});
    qCDebug(lcSerial) << "COM" << portNumber_ << "open at" << path << settings_.baud << "baud,"
                      << settings_.dataBits << "data bits," << settings_.stopBits << "stop bits";
    emit portOpened(portNumber_);
    return true;
}

void SerialPort::close() {
    // Closing an already closed port emits nothing.
    if (!port_.isOpen())
        return;
    port_.close();
    qCDebug(lcSerial) << "COM" << portNumber_ << "closed";
    emit portClosed(portNumber_);
}

bool SerialPort::isOpen() const {
    return port_.isOpen();
}

bool SerialPort::putChar(uint8_t byte) {
    if (!isOpen()) {
        setError(NotOpenError, tr("COM%1 is not open").arg(portNumber_));
        return false;
    }
    if (port_.putChar(static_cast<char>(byte)))
        return true;
    setError(WriteError, port_.errorString());
    return false;
}

int SerialPort::putBytes(std::span<const uint8_t> bytes) {
    // A closed port refuses every byte, so an 8-byte request returns 8 and nothing is flushed. An
    // empty span returns 0, also without a flush.
    int refused = 0;
    for (uint8_t b : bytes)
        refused += putChar(b) ? 0 : 1;
    if (refused < static_cast<int>(bytes.size()))
        port_.flush();
    // The log shows the whole request, including any refused bytes.
    qCDebug(lcFrames).noquote() << QStringLiteral("COM%1 >").arg(portNumber_)
                                << QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                              qsizetype(bytes.size()))
                                       .toHex(' ');
    return refused;
}

void SerialPort::setError(Error error, const QString& text) {
    error_ = error;
    errorString_ = text;
}

bool SerialPort::applySettings(QSerialPort& port, const LineSettings& s) {
    // Short-circuits: the first setter that refuses stops the rest, so later values stay as they
    // were. Any stop-bit count other than 2 gives one stop bit.
    return port.setBaudRate(s.baud) && port.setParity(qtParity(s.parity)) &&
           port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) &&
           port.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
           port.setFlowControl(QSerialPort::NoFlowControl);
}

void SerialPort::onReadyRead() {
    // Takes everything buffered so far; an empty read emits nothing.
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty())
        return;
    qCDebug(lcFrames).noquote() << QStringLiteral("COM%1 <").arg(portNumber_) << bytes.toHex(' ');
    emit dataReceived(bytes);
}

void SerialPort::onPortError(QSerialPort::SerialPortError error) {
    // Failures to open are reported by open(); here only what happens to an open port.
    if (!port_.isOpen() || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (error == QSerialPort::WriteError) {
        setError(WriteError, port_.errorString());
        emit errorOccurred(WriteError);
        return;
    }
    // Other errors are ignored and leave error_ unchanged.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // The device is gone: a read error repeats for as long as the port stays open, so close
    // it now, after the port has finished its own handling of the event.
    setError(ResourceError, port_.errorString());
    qCDebug(lcSerial) << "COM" << portNumber_ << "went away:" << port_.errorString();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Rechecked when the queued call runs: a close, a successful reopen or a newer error
            // in between leaves the port alone.
            if (error_ == ResourceError && port_.isOpen()) {
                close();
                emit errorOccurred(ResourceError);
            }
        },
        Qt::QueuedConnection);
}

} // namespace lw
