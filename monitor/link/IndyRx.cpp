/*
 * Drives the link through its states. attemptConnect arms the connect timer, then connects at once
 * to a literal address or resolves the host first. hostFound and connected move the state on,
 * while a timeout or socket error ends in connectFailed or connectionLost; each of these sets the
 * new state, reports it and arms the retry timer, which calls attemptConnect again. Incoming bytes
 * feed the RelayStream, which calls back once per whole block with a tmData message. Texts go out
 * stamped with state_ as it is when sent, so every path sets state_ before it reports.
 */
#include "IndyRx.h"

#include <algorithm>
#include <span>

#include <QHostInfo>
#include <QLoggingCategory>

namespace lw {
namespace {

// For a field engineer, off by default: QT_LOGGING_RULES="levelwatch.link=true".
Q_LOGGING_CATEGORY(lcLink, "levelwatch.link", QtWarningMsg)

const QString kPrefix = QStringLiteral("Ostrel Service: ");
const QString kResolving = QStringLiteral("Resolving hostname %1.");
const QString kConnecting = QStringLiteral("Connecting to %1.");
const QString kConnected = QStringLiteral("Connected.");
const QString kDisconnecting = QStringLiteral("Disconnecting.");
const QString kDisconnected = QStringLiteral("Disconnected.");
const QString kConnectTimedOut = QStringLiteral("Connect timed out.");

} // namespace

// Converts the block's status text from Latin-1.
QString TitcRecord::serviceStatus() const {
    return QString::fromLatin1(statusText(RxData));
}

IndyRx::IndyRx(QString host, quint16 port, IndyRxTimeouts timeouts, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port), timeouts_(timeouts) {
    // Both timers are single-shot, so each attempt and each wait arms its own; the retry timer
    // calling attemptConnect is what keeps the link reconnecting.
    connectTimer_.setSingleShot(true);
    retryTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { connectFailed(kConnectTimedOut); });
    connect(&retryTimer_, &QTimer::timeout, this, &IndyRx::attemptConnect);
    connect(&socket_, &QAbstractSocket::connected, this, &IndyRx::connected);
    connect(&socket_, &QIODevice::readyRead, this, &IndyRx::readBlocks);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &IndyRx::socketError);
    // Only a connection that was made counts as lost; a close during Connecting is left to
    // socketError, and one raised after connectionLost has moved state_ on is ignored.
    connect(&socket_, &QAbstractSocket::disconnected, this, [this] {
        if (state_ == LinkState::Connected)
            connectionLost({});
    });
}

IndyRx::~IndyRx() {
    // The socket's signals are cut first, so the abort below reaches none of this object's
    // handlers.
    disconnect(&socket_, nullptr, this, nullptr);
    // A lookup still pending is aborted so its result is never delivered.
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    socket_.abort();
}

void IndyRx::start() {
    attemptConnect();
}

int IndyRx::remainingWaitMs() const {
    switch (state_) {
    case LinkState::Disconnected:
    case LinkState::Disconnecting:
        // remainingTime gives -1 for a timer that is not running, so -1 can also come from these
        // states.
        return retryTimer_.remainingTime();
    case LinkState::Resolving:
    case LinkState::Connecting:
        return connectTimer_.remainingTime();
    case LinkState::Connected:
        break;
    }
    return -1;
}

void IndyRx::attemptConnect() {
    // One timer covers resolving and connecting together: with connectMs 10000, a lookup taking 4
    // s leaves 6 s for the TCP connect before connectFailed runs.
    connectTimer_.start(timeouts_.connectMs);
    QHostAddress address;
    // A host that parses as an IP address skips the lookup and goes straight to Connecting.
    if (address.setAddress(host_)) {
        connectTo(address);
        return;
    }
    state_ = LinkState::Resolving;
    sendStatus(kResolving.arg(host_));
    // The id lets hostFound drop stale results and lets connectFailed abort the lookup.
    lookupId_ = QHostInfo::lookupHost(host_, this, &IndyRx::hostFound);
}

void IndyRx::hostFound(const QHostInfo& info) {
    // Results of an earlier or aborted lookup, or ones arriving after a timeout moved the state
    // on, are dropped.
    if (state_ != LinkState::Resolving || info.lookupId() != lookupId_)
        return;
    lookupId_ = -1;
    const QList<QHostAddress> addresses = info.addresses();
    // A lookup that succeeds but yields no address is handled as a failed connect too.
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        connectFailed(info.errorString());
        return;
    }
    // IPv4 first: a service bound to 127.0.0.1 does not answer on ::1.
    const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    // Without an IPv4 address the first one is used, so a host giving only ::1 is reached over
    // IPv6.
    connectTo(v4 != addresses.end() ? *v4 : addresses.first());
}

void IndyRx::connectTo(const QHostAddress& address) {
    state_ = LinkState::Connecting;
    sendStatus(kConnecting.arg(address.toString()));
    // The link never writes; the outcome arrives as connected or errorOccurred.
    socket_.connectToHost(address, port_, QIODevice::ReadOnly);
}

void IndyRx::connected() {
    // Stopping the connect timer keeps a late timeout from tearing down a working connection.
    connectTimer_.stop();
    state_ = LinkState::Connected;
    sendStatus(kConnected);
}

void IndyRx::socketError(QAbstractSocket::SocketError error) {
    // Errors while Resolving, Disconnecting or Disconnected change nothing; only an attempt in
    // progress or a live connection reacts.
    if (state_ == LinkState::Connecting)
        connectFailed(socket_.errorString());
    else if (state_ == LinkState::Connected)
        // The service closing the connection is no error worth a message.
        connectionLost(error == QAbstractSocket::RemoteHostClosedError ? QString()
                                                                       : socket_.errorString());
}

// The common end of every failed attempt (timeout, lookup error, socket error): it cancels what is
// still running, reports with Disconnected and waits retryAfterFailedConnectMs, 9000 ms by
// default, before trying again.
void IndyRx::connectFailed(const QString& reason) {
    connectTimer_.stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    // Set before abort, so a disconnected signal from it is ignored, and before sendError, so the
    // text carries Disconnected.
    state_ = LinkState::Disconnected;
    socket_.abort();
    sendError(reason);
    retryTimer_.start(timeouts_.retryAfterFailedConnectMs);
}

void IndyRx::connectionLost(const QString& reason) {
    // Disconnecting comes first: the error text carries it, which lets MonitorLink tell a lost
    // connection from a failed connect, and the abort's disconnected signal is then ignored.
    state_ = LinkState::Disconnecting;
    readBlocks(); // whole blocks that arrived before the close still count
    if (!reason.isEmpty())
        sendError(reason);
    sendStatus(kDisconnecting);
    socket_.abort();
    // The partial block is discarded so a new connection starts on a block boundary; the count is
    // only logged.
    if (const size_t dropped = stream_.drop())
        qCDebug(lcLink).noquote() << host_ << port_ << "dropped" << dropped
                                  << "bytes of an unfinished block";
    state_ = LinkState::Disconnected;
    sendStatus(kDisconnected);
    // After a lost connection the wait is retryAfterLostConnectionMs, 5000 ms by default.
    retryTimer_.start(timeouts_.retryAfterLostConnectionMs);
}

void IndyRx::readBlocks() {
    // readAll hands over any number of bytes; the stream keeps what is left of an unfinished
    // block, so 300 bytes give one 255-byte block and hold 45.
    const QByteArray piece = socket_.readAll();
    stream_.add(std::span(reinterpret_cast<const uint8_t*>(piece.constData()),
                          static_cast<size_t>(piece.size())),
                [this](const RelayBlock& block) {
                    TitcRecord record;
                    record.command = Tcommands::tmData;
                    record.RxData = block;
                    record.state = LinkState::Connected; // it came over the connection
                    emit message(record);
                });
}

void IndyRx::sendStatus(const QString& text) {
    qCDebug(lcLink).noquote() << host_ << port_ << text;
    sendText(text);
}

void IndyRx::sendError(const QString& text) {
    // Error texts may span lines; the status line shows one.
    QString oneLine = text;
    oneLine.replace('\r', ' ').replace('\n', ' ');
    qCDebug(lcLink).noquote() << host_ << port_ << "error:" << oneLine;
    sendText(oneLine);
}

void IndyRx::sendText(const QString& text) {
    TitcRecord record;
    record.command = Tcommands::tmError;
    // The prefix counts toward the limit, so the text itself keeps at most 255 minus the prefix's
    // 16 characters.
    record.data = (kPrefix + text).left(kMaxTextLength);
    // Every text goes out as tmError; the receiver goes by the state, not the command.
    record.state = state_;
    emit message(record);
}

} // namespace lw
