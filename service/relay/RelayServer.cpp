/*
 * Runs the relay server: a RelayListener hands each accepted descriptor to acceptClient, which
 * wraps it in a RelayConnection held by a Client entry keyed by an ever-increasing ID. Each new
 * client first gets the saved block of every unit, read from the folder in ascending ID order and
 * paced by the connection's bytesWritten signal so that little of it waits in memory at once.
 * Frames from forward and status lines from sendStatus go through sendToAll to every client. A
 * client whose queue would pass the bound, or whose connection reports closed, is taken out by
 * removeClient, and its connection is deleted later from the event loop.
 */
#include "RelayServer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLoggingCategory>

#include "ReadFile.h"

namespace lw {
namespace {

// For a field engineer, off by default: QT_LOGGING_RULES="levelwatch.relay=true".
Q_LOGGING_CATEGORY(lcRelay, "levelwatch.relay", QtWarningMsg)

const QString kDefaultPortText = QStringLiteral("DefaultPort");
const QString kActiveText = QStringLiteral("Active");
const QString kCouldNotListen = QStringLiteral("Could not TCPPort%1.");
const QString kListenError = QStringLiteral("ERROR: TCPPort %1: %2");
const QString kServerConnect = QStringLiteral("Server1Connect.");
const QString kNewClient1 = QStringLiteral("New Client Connected.123");
const QString kNewClient2 = QStringLiteral("New Client Connected..");
const QString kNewClient3 = QStringLiteral("New Client Connected...");
const QString kNewClientFile = QStringLiteral("New Client Connected \\LastData-%1.bin");
const QString kNewClientPath = QStringLiteral("New Client Connected %1");
const QString kClientUpdate = QStringLiteral("Client Update %1");
const QString kClientUpdateSkipped = QStringLiteral("Client Update skipped %1: %2.");
const QString kBufferDone = QStringLiteral("New Client Connected-Buffer Done");
const QString kCatchUpDone = QStringLiteral("New Client Connected Done.");
const QString kClientDropped = QStringLiteral("Client %1 dropped: %2 bytes not taken.");

// Catch-up blocks are queued only while the socket holds less than this, so a large folder
// neither swells memory nor counts against the client's bound for live blocks.
constexpr qint64 kCatchUpWatermark = 64 * 1024;
// Passed to setListenBacklogSize in the constructor, so it applies to the listen call in TCPInit:
// the number of connections the kernel holds before acceptClient takes them.
constexpr int kListenBacklog = 256;

// The span has a fixed extent, so exactly kBufferSize bytes are always queued, never a partial
// block.
void writeBlock(RelayConnection& connection, std::span<const uint8_t, kBufferSize> block) {
    connection.write(reinterpret_cast<const char*>(block.data()), kBufferSize);
}

// One byte per character, its low 8 bits, as the service's 8-bit log texts are.
std::string low8Bits(const QString& text) {
    // Each UTF-16 unit keeps only its low byte: 'é' (U+00E9) becomes 0xE9, while '€' (U+20AC)
    // becomes 0xAC. The reserve fits the output exactly, one byte per unit.
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text)
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
    return out;
}

// The address to listen on; empty, with the reason, when `text` names none.
std::optional<QHostAddress> bindAddressOf(const QString& text, QString& reason) {
    // An empty text means every local address; a numeric text is tried before any name lookup.
    // QHostInfo::fromName resolves synchronously, so a host name here blocks the event loop until
    // the lookup ends.
    if (text.isEmpty())
        return QHostAddress(QHostAddress::Any);
    QHostAddress address;
    if (address.setAddress(text))
        return address;
    const QHostInfo info = QHostInfo::fromName(text);
    const QList<QHostAddress> addresses = info.addresses();
    // A lookup that returns no addresses counts as a failure too, so the caller never listens on
    // an address it did not ask for.
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        reason = QStringLiteral("BindAddress \"%1\" names no address of this machine (%2)")
                     .arg(text, info.errorString());
        return std::nullopt;
    }
    // IPv4 first, as the monitors' link tries it first.
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return addresses.first();
}

} // namespace

RelayServer::RelayServer(QString folder, LogFunction log, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), log_(std::move(log)) {
    // Set before any listen call, which is the only point where QTcpServer applies the backlog.
    server_.setListenBacklogSize(kListenBacklog);
    connect(&server_, &RelayListener::accepted, this, &RelayServer::acceptClient);
}

RelayServer::~RelayServer() {
    // The listener closes first so that no descriptor is accepted while the clients are torn down.
    // Each connection is a raw pointer that only the Client owns, so it is deleted here by hand.
    server_.close();
    for (auto& [id, client] : clients_)
        delete client->connection;
}

// A server already listening returns true at once without rebinding. Otherwise port 70000 fails
// the range check and logs "no TCP port number", and an unusable bind address leaves the reason
// set by bindAddressOf; both paths end in the two level-0 lines.
bool RelayServer::TCPInit(int port, const QString& bindAddress) {
    log(kDefaultPortText, 2);
    log(kActiveText, 2);
    if (server_.isListening())
        return true;
    QString reason;
    if (port < 0 || port > 65535) {
        reason = QStringLiteral("no TCP port number");
    } else if (const auto address = bindAddressOf(bindAddress, reason)) {
        if (server_.listen(*address, static_cast<quint16>(port))) {
            qCDebug(lcRelay) << "listening on" << address->toString() << port;
            return true;
        }
        reason = QStringLiteral("%1 on %2").arg(server_.errorString(), address->toString());
    }
    log(kCouldNotListen.arg(port), 0);
    log(kListenError.arg(port).arg(reason), 0);
    return false;
}

void RelayServer::forward(std::span<const uint8_t, kBufferSize> block) {
    sendToAll(block);
}

void RelayServer::sendStatus(const QString& line, int level) {
    if (statusLevel_ < 0 || level > statusLevel_)
        return;
    // A negative statusLevel_ turns status blocks off; with level 2 set, lines of level 0 to 2 are
    // sent and level 3 is dropped.
    pendingStatus_.push_back(makeStatusBlock(low8Bits(line)));
    // Only the first line of a batch schedules a flush; later lines join the same batch until
    // flushStatus runs on the event loop.
    if (pendingStatus_.size() == 1)
        QMetaObject::invokeMethod(this, &RelayServer::flushStatus, Qt::QueuedConnection);
}

void RelayServer::flushStatus() {
    // The batch is swapped out before sending, so a line logged while sending (a client drop, say)
    // starts a new batch with its own queued flush and cannot change the vector being walked.
    const std::vector<RelayBlock> blocks = std::exchange(pendingStatus_, {});
    for (const RelayBlock& block : blocks)
        sendToAll(block);
}

void RelayServer::acceptClient(qintptr descriptor) {
    // IDs are never reused, so a signal lambda that outlives its client finds no entry and does
    // nothing.
    const quint64 id = nextClientId_++;
    auto client = std::make_unique<Client>();
    client->connection = new RelayConnection(descriptor);
    clients_.emplace(id, std::move(client));
    // The connection has no Qt parent: its lifetime is the Client entry's, and it ends either in
    // the destructor or through removeClient.
    RelayConnection* connection = clients_.at(id)->connection;
    qCDebug(lcRelay).noquote() << "client" << connection->peer() << "connected;" << clients_.size()
                               << "clients";
    // Each time the kernel takes bytes, the next round of catch-up blocks is queued; the client is
    // looked up by ID because it may already have been removed.
    connect(connection, &RelayConnection::bytesWritten, this, [this, id] {
        if (auto it = clients_.find(id); it != clients_.end())
            pumpCatchUp(*it->second);
    });
    // The connection pointer is captured only for the debug line; removeClient disconnects the
    // signal before the connection is deleted.
    connect(connection, &RelayConnection::closed, this, [this, id, connection] {
        qCDebug(lcRelay).noquote()
            << "client" << connection->peer() << "gone:" << connection->errorString();
        removeClient(id);
    });
    startCatchUp(id);
}

void RelayServer::startCatchUp(quint64 id) {
    log(kServerConnect, 5);
    log(kNewClient1, 1);
    log(kNewClient2, 1);
    Client& client = *clients_.at(id);
    // The list of saved IDs is a snapshot taken when the client connects; pumpCatchUp consumes it
    // from the front, in ascending order.
    const std::vector<uint64_t> ids = savedFrameIds();
    client.catchUp.assign(ids.begin(), ids.end());
    pumpCatchUp(client);
}

void RelayServer::pumpCatchUp(Client& client) {
    // The blocks of one round go to the kernel in one write: a write per block would cost a
    // system call and, with Nagle off, a segment each.
    QByteArray blocks;
    // The check runs before each block, so a round can end up to one block past the watermark. A
    // queue already at 70,000 bytes takes no block this round and waits for the next bytesWritten.
    // A file that is skipped adds nothing but is still taken off the list.
    while (!client.catchUp.empty() &&
           client.connection->bytesToWrite() + blocks.size() < kCatchUpWatermark) {
        const uint64_t id = client.catchUp.front();
        client.catchUp.pop_front();
        appendSavedFrame(blocks, id);
    }
    // Called even when the round gathered nothing, which queues zero bytes.
    client.connection->write(blocks.constData(), blocks.size());
    // catchUpDone makes the completion line appear once, even though every later bytesWritten
    // calls this again with an empty list.
    if (client.catchUp.empty() && !client.catchUpDone) {
        client.catchUpDone = true;
        log(kCatchUpDone, 1);
    }
}

void RelayServer::appendSavedFrame(QByteArray& blocks, uint64_t id) {
    const QString path = folder_ + '/' + QString::fromStdString(savedFrameFileName(id));
    log(kNewClient3, 1);
    log(kNewClientFile.arg(id), 1);
    log(kNewClientPath.arg(folder_), 1);
    log(kNewClientPath.arg(path), 1);
    std::string block;
    QString problem;
    try {
        // Reads at most kBufferSize bytes from the start of the file; a longer file is sent cut to
        // one block, and a shorter one is skipped below.
        block = readFileStart(QFile::encodeName(path).toStdString(), kBufferSize);
        // A short block would shift every later block on this connection: send none rather.
        if (block.size() != kBufferSize)
            problem = QStringLiteral("%1 bytes").arg(block.size());
    } catch (const FileReadError& e) {
        // A file listed by savedFrameIds but gone by now is passed over silently, without the
        // update or skip lines.
        if (e.code() == std::errc::no_such_file_or_directory)
            return; // removed since the folder was listed
        problem = QString::fromLocal8Bit(e.what());
    }
    log(kClientUpdate.arg(path), 1);
    if (!problem.isEmpty()) {
        log(kClientUpdateSkipped.arg(path, problem), 0);
        return;
    }
    log(kBufferDone, 5);
    blocks.append(block.data(), static_cast<qsizetype>(block.size()));
}

std::vector<uint64_t> RelayServer::savedFrameIds() const {
    // The pattern matches only names made of the saved-frame prefix and suffix; savedFrameFileId
    // then drops names whose middle part is not an ID.
    const QString pattern =
        QString::fromLatin1(kSavedFramePrefix.data(), qsizetype(kSavedFramePrefix.size())) + '*' +
        QString::fromLatin1(kSavedFrameSuffix.data(), qsizetype(kSavedFrameSuffix.size()));
    std::vector<uint64_t> ids;
    for (const QString& name :
         QDir(folder_).entryList({pattern}, QDir::Files | QDir::CaseSensitive))
        if (const auto id = savedFrameFileId(name.toStdString()))
            ids.push_back(*id);
    // The sort is numeric: QDir's name order would put ID 10 before ID 9.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void RelayServer::sendToAll(std::span<const uint8_t, kBufferSize> block) {
    std::vector<quint64> over;
    for (auto& [id, client] : clients_) {
        // A client is dropped when its queue plus one block would pass maxPendingBytes_. With the
        // default 1,048,576 bytes and 1,048,500 already queued, any block larger than 76 bytes
        // drops it.
        if (client->connection->bytesToWrite() + kBufferSize > maxPendingBytes_) {
            over.push_back(id);
            continue;
        }
        writeBlock(*client->connection, block);
    }
    // Removal waits until after the walk, because erasing from clients_ inside the range-for would
    // invalidate its iterator.
    for (quint64 id : over) {
        const RelayConnection& connection = *clients_.at(id)->connection;
        log(kClientDropped.arg(connection.peer()).arg(connection.bytesToWrite()), 0);
        removeClient(id);
    }
}

void RelayServer::removeClient(quint64 id) {
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    RelayConnection* connection = it->second->connection;
    // Erased from the map before the disconnect, so nothing reached through clients_ can touch the
    // connection again.
    clients_.erase(it);
    // After this, neither bytesWritten nor closed from this connection reaches the server, even if
    // they are emitted before the deferred delete.
    disconnect(connection, nullptr, this, nullptr);
    // Not deleted at once: this may run inside one of its own signals.
    connection->deleteLater();
}

void RelayServer::log(const QString& text, int level) const {
    // An empty LogFunction silently drops every line.
    if (log_)
        log_(text, level);
}

} // namespace lw
