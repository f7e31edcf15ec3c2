/*
 * Tests for RelayServer, which listens on TCP and, when a monitor connects, first sends it each
 * saved LastData-<id>.bin frame in numeric id order, then every block passed to forward(). The
 * Fixture builds a server on a free loopback port whose log callback records each (text, level)
 * pair, and Reader collects whatever arrives on a QTcpSocket. Tests compare received bytes against
 * streams of tagged blocks, so a missing, duplicated, reordered or torn block shows up as a byte
 * mismatch. Further cases cover dropping a stalled client, discarding client input, half-closed
 * peers, failed activation and status blocks built from log lines.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "AsNobody.h"
#include "QtFiles.h"
#include "RelayServer.h"
#include "Sockets.h"
#include "WaitFor.h"

using namespace lw;
using lw::test::connectTo;
using lw::test::kWaitMs;
using lw::test::waitFor;
using lw::test::writeFile;

namespace {

using LogLine = std::pair<QString, int>;
// Used for client connects and for the expected serverAddress(); the text form below is what
// TCPInit takes as its bind address.
const QHostAddress kLoopback(QHostAddress::LocalHost);
const QString kLoopbackText = QStringLiteral("127.0.0.1");

// A block that names its source: `tag` in the first four bytes, a pattern after it.
RelayBlock taggedBlock(uint32_t tag) {
    // Zero-initialised, then the tag is copied in native byte order, so frames saved and frames
    // forwarded can be compared byte for byte.
    RelayBlock b{};
    std::memcpy(b.data(), &tag, sizeof tag);
    // Each later byte is truncated to 8 bits; for tag 3 the byte at offset 4 is 3*31+4 = 97.
    for (size_t i = sizeof tag; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(tag * 31 + i);
    return b;
}

QByteArray bytesOf(const RelayBlock& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// The expected wire bytes for blocks sent in exactly this order, with no gaps or framing between
// them.
QByteArray stream(const std::vector<uint32_t>& tags) {
    QByteArray out;
    for (uint32_t t : tags)
        out += bytesOf(taggedBlock(t));
    return out;
}

// dir and log are declared before server, so they exist when server is built with the folder path
// and a callback that appends to log.
struct Fixture {
    QTemporaryDir dir;
    std::vector<LogLine> log;
    RelayServer server{dir.path(),
                       [this](const QString& text, int level) { log.emplace_back(text, level); }};

    // Port 0 lets the system pick a free port; tests read it back with serverPort().
    Fixture() { EXPECT_TRUE(server.TCPInit(0, kLoopbackText)); }
    void save(uint32_t id, const QByteArray& bytes) {
        writeFile(dir.filePath(QStringLiteral("LastData-%1.bin").arg(id)), bytes);
    }
    // A well-formed frame whose content is the tag block for its own id.
    void save(uint32_t id) { save(id, bytesOf(taggedBlock(id))); }
};

// A monitor that keeps everything it receives.
struct Reader {
    QTcpSocket socket;
    QByteArray received;

    explicit Reader(quint16 port) {
        // received grows only when readyRead is delivered, so the bytes are seen only while events
        // are processed.
        QObject::connect(&socket, &QIODevice::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(kLoopback, port);
    }
    // Succeeds as soon as at least this many bytes have arrived; any extra bytes are caught later
    // by the exact comparison.
    bool waitFor(qsizetype bytes) {
        return lw::test::waitFor([&] { return received.size() >= bytes; });
    }
};

} // namespace

TEST(RelayServer, CatchUpSendsEverySavedFrameInIdOrderThenLiveBlocks) {
    Fixture f;
    for (uint32_t id : {250u, 3u, 10000u, 12u})
        f.save(id);
    f.save(20, QByteArray(100, 'x')); // torn: would shift every later block
    f.save(40);
    const QString unreadable = f.dir.filePath(QStringLiteral("LastData-40.bin"));
    // With no permissions and the folder opened to others, the catch-up that runs under AsNobody
    // can list the folder but is refused this one file.
    ASSERT_TRUE(QFile::setPermissions(unreadable, {}));
    ASSERT_TRUE(QFile::setPermissions(
        f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Names that are not LastData-<decimal>.bin; tag 99 never appearing in the stream shows each
    // was ignored.
    for (const char* other : {"LastData-007.bin", "LastData-x.bin", "LastData-5.txt",
                              "LastData--1.bin", "OtherData-4.bin"})
        writeFile(f.dir.filePath(other), bytesOf(taggedBlock(99)));
    // Drops the activation lines so the log holds only what the connect produces.
    f.log.clear();

    Reader client(f.server.serverPort());
    {
        const lw::test::AsNobody nobody;
        // Four whole frames: ids 20 and 40 are skipped, not sent short or empty.
        ASSERT_TRUE(client.waitFor(4 * kBufferSize));
    }
    f.server.forward(taggedBlock(1));
    f.server.forward(taggedBlock(2));
    ASSERT_TRUE(client.waitFor(6 * kBufferSize));
    EXPECT_EQ(client.received, stream({3, 12, 250, 10000, 1, 2}));

    const QString folder = f.dir.path();
    std::vector<LogLine> expected = {
        {"Server1Connect.", 5}, {"New Client Connected.123", 1}, {"New Client Connected..", 1}};
    // Each id the listing accepts, bad ones included, logs five level-1 lines, then either Buffer
    // Done at level 5 or the reason it was skipped at level 0.
    for (int id : {3, 12, 20, 40, 250, 10000}) {
        const QString path = folder + QStringLiteral("/LastData-%1.bin").arg(id);
        expected.insert(expected.end(),
                        {{"New Client Connected...", 1},
                         {QStringLiteral("New Client Connected \\LastData-%1.bin").arg(id), 1},
                         {"New Client Connected " + folder, 1},
                         {"New Client Connected " + path, 1},
                         {"Client Update " + path, 1}});
        if (id == 20)
            expected.emplace_back("Client Update skipped " + path + ": 100 bytes.", 0);
        else if (id == 40)
            expected.emplace_back(
                "Client Update skipped " + path + ": cannot be read: permission denied.", 0);
        else
            expected.emplace_back("New Client Connected-Buffer Done", 5);
    }
    expected.emplace_back("New Client Connected Done.", 1);
    EXPECT_EQ(f.log, expected);
}

TEST(RelayServer, HundredClientsReceiveEveryBlockWholeAndInOrder) {
    Fixture f;
    // Every client must get block 7 from catch-up ahead of all 60 live blocks, 61 blocks in all.
    f.save(7);
    std::vector<std::unique_ptr<Reader>> clients;
    for (int i = 0; i < 100; ++i)
        clients.push_back(std::make_unique<Reader>(f.server.serverPort()));
    ASSERT_TRUE(waitFor([&] { return f.server.clientCount() == 100; }));

    std::vector<uint32_t> tags{7};
    for (uint32_t t = 1000; t < 1060; ++t) {
        f.server.forward(taggedBlock(t));
        tags.push_back(t);
        // Every fourth block yields to the event loop, so connects, writes and reads overlap with
        // forwarding instead of all happening afterwards.
        if (t % 4 == 0) // let reads and writes interleave with forwarding
            QCoreApplication::processEvents();
    }
    const QByteArray expected = stream(tags);
    for (auto& c : clients) {
        ASSERT_TRUE(c->waitFor(expected.size()));
        EXPECT_EQ(c->received, expected);
    }
}

TEST(RelayServer, ClientThatStopsReadingIsDroppedWhileOthersKeepReceiving) {
    Fixture f;
    // A 256 KiB backlog limit, which the stalled peer exceeds long before the 80000-block bound
    // ends the loop.
    f.server.setMaxPendingBytes(256 * 1024);
    Reader reader(f.server.serverPort());

    // A peer that never reads, with a small window so the backlog builds on our side.
    const int stalled = connectTo("127.0.0.1", f.server.serverPort(), 4096);
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(waitFor([&] { return f.server.clientCount() == 2; }));

    std::vector<uint32_t> tags;
    // Stops as soon as the stalled peer is dropped, so tags lists exactly what was forwarded while
    // both were connected.
    for (uint32_t t = 0; t < 80000 && f.server.clientCount() == 2; ++t) {
        f.server.forward(taggedBlock(t));
        tags.push_back(t);
        if (t % 8 == 0)
            QCoreApplication::processEvents();
    }
    ::close(stalled);
    EXPECT_EQ(f.server.clientCount(), 1);
    // The drop must be logged as an error naming the peer's address and port.
    const auto dropped = std::find_if(f.log.begin(), f.log.end(), [](const LogLine& l) {
        return l.first.startsWith("Client 127.0.0.1:") && l.first.contains(" dropped: ");
    });
    ASSERT_NE(dropped, f.log.end());
    EXPECT_EQ(dropped->second, 0);

    // Blocks sent after the drop; the healthy reader must still hold every block from before it
    // too.
    for (uint32_t t = 0; t < 3; ++t) {
        f.server.forward(taggedBlock(900000 + t));
        tags.push_back(900000 + t);
    }
    const QByteArray expected = stream(tags);
    ASSERT_TRUE(reader.waitFor(expected.size()));
    EXPECT_TRUE(reader.received == expected);
}

TEST(RelayServer, BytesFromClientsAreReadAndDiscarded) {
    Fixture f;
    Reader chatty(f.server.serverPort());
    ASSERT_TRUE(chatty.socket.waitForConnected(kWaitMs));
    // More than the kernel buffers of both ends hold: it drains only if the server reads.
    chatty.socket.write(QByteArray(24 * 1024 * 1024, 'z'));
    ASSERT_TRUE(waitFor([&] { return chatty.socket.bytesToWrite() == 0; }));
    f.server.forward(taggedBlock(5));
    ASSERT_TRUE(chatty.waitFor(kBufferSize));
    EXPECT_EQ(chatty.received, stream({5}));
}

// End of input from a monitor only says it will send nothing more; a reset is the end.
TEST(RelayServer, ClientThatShutsDownItsSendingSideKeepsReceiving) {
    Fixture f;
    const int halfClosed = connectTo("127.0.0.1", f.server.serverPort());
    ASSERT_GE(halfClosed, 0);
    // Closes only the sending side; the server must keep this client.
    ASSERT_EQ(::shutdown(halfClosed, SHUT_WR), 0);
    const int reset = connectTo("127.0.0.1", f.server.serverPort());
    ASSERT_GE(reset, 0);
    ASSERT_TRUE(waitFor([&] { return f.server.clientCount() == 2; }));
    // Linger on with a zero timeout makes close() send a reset, which must end that client alone.
    const linger abort{1, 0};
    ::setsockopt(reset, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(reset);
    ASSERT_TRUE(waitFor([&] { return f.server.clientCount() == 1; }));
    QCoreApplication::processEvents();

    f.server.forward(taggedBlock(8));
    QByteArray received;
    ASSERT_TRUE(waitFor([&] {
        char buf[kBufferSize];
        // Non-blocking reads, polled; n == 0 means the server closed the connection, which ends
        // the wait and fails the byte comparison.
        const ssize_t n = ::recv(halfClosed, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            received.append(buf, n);
        return received.size() >= kBufferSize || n == 0;
    }));
    EXPECT_EQ(received, stream({8}));
    ::close(halfClosed);
}

TEST(RelayServer, ActivationFailsOnAPortInUseAndIsRetriedByTheNextCall) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(kLoopback, 0));
    const quint16 port = holder.serverPort();
    std::vector<LogLine> log;
    QTemporaryDir dir;
    RelayServer server(dir.path(), [&](const QString& t, int l) { log.emplace_back(t, l); });

    // Each failure: the line of old, then why. A bind address that names nothing listens
    // nowhere rather than everywhere.
    const struct {
        int port;
        QString bind;
        QString reason; // the start of it
    } failures[] = {
        {port, kLoopbackText, QStringLiteral("ERROR: TCPPort %1: ").arg(port)},
        {70000, kLoopbackText, "ERROR: TCPPort 70000: no TCP port number"},
        {port, "no-such-host.invalid",
         QStringLiteral("ERROR: TCPPort %1: BindAddress \"no-such-host.invalid\" names no "
                        "address of this machine")
             .arg(port)},
    };
    for (const auto& c : failures) {
        log.clear();
        EXPECT_FALSE(server.TCPInit(c.port, c.bind));
        // Every failure logs exactly four lines, all errors but the first two at level 2.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(std::vector<LogLine>(log.begin(), log.begin() + 3),
                  (std::vector<LogLine>{{"DefaultPort", 2},
                                        {"Active", 2},
                                        {QStringLiteral("Could not TCPPort%1.").arg(c.port), 0}}));
        EXPECT_TRUE(log[3].first.startsWith(c.reason)) << log[3].first.toStdString();
        EXPECT_EQ(log[3].second, 0);
        EXPECT_FALSE(server.isListening());
    }

    holder.close();
    // With holder closed the same port binds, and the name localhost resolves to the loopback
    // address.
    EXPECT_TRUE(server.TCPInit(port, QStringLiteral("localhost"))); // a name resolves
    EXPECT_EQ(server.serverPort(), port);
    EXPECT_EQ(server.serverAddress(), kLoopback);
    // A listening server keeps its port until it is restarted.
    log.clear();
    // Already listening, so the new port and empty bind address are ignored and only the first two
    // lines are logged.
    EXPECT_TRUE(server.TCPInit(port + 1, QString()));
    EXPECT_EQ(server.serverPort(), port);
    EXPECT_EQ(log, (std::vector<LogLine>{{"DefaultPort", 2}, {"Active", 2}}));
}

TEST(RelayServer, LogLinesUpToTheStatusLevelGoToClientsAsStatusBlocks) {
    QTemporaryDir dir;
    const QString path = dir.filePath("LastData-3.bin");
    writeFile(path, bytesOf(taggedBlock(3)));
    // Must be set before anything logs; the server is built and given its address only after relay
    // points at it.
    RelayServer* relay = nullptr;
    // Wired as the service wires it: each log line, stamped, is offered to the clients too.
    RelayServer server(
        dir.path(), [&](const QString& text, int level) { relay->sendStatus("T " + text, level); });
    relay = &server;
    ASSERT_TRUE(server.TCPInit(0, kLoopbackText));

    // Status level is off by default, so this client receives only frame 3.
    Reader first(server.serverPort()); // off by default: its connect sends no status
    ASSERT_TRUE(first.waitFor(kBufferSize));
    server.setStatusLevel(1);
    // At level 1 the second connect's level-1 lines become status blocks for both clients; level-5
    // lines and the level-2 line below are left out.
    Reader second(server.serverPort());
    ASSERT_TRUE(second.waitFor(kBufferSize));
    server.sendStatus("1/2/2026 10:00:00 AM Alarms Done.", 2);
    // A level-0 line passed in directly, with no "T " stamp, checked against makeStatusBlock of
    // the same 300 characters.
    server.sendStatus(QString(300, 'y'), 0);
    QCoreApplication::processEvents(); // status blocks leave once control is back in the loop
    server.forward(taggedBlock(2));

    QByteArray statuses;
    for (const QString& line :
         {QStringLiteral("New Client Connected.123"), QStringLiteral("New Client Connected.."),
          QStringLiteral("New Client Connected..."),
          QStringLiteral("New Client Connected \\LastData-3.bin"),
          "New Client Connected " + dir.path(), "New Client Connected " + path,
          "Client Update " + path, QStringLiteral("New Client Connected Done.")})
        statuses += bytesOf(makeStatusBlock(("T " + line).toStdString()));
    statuses += bytesOf(makeStatusBlock(std::string(300, 'y')));
    // Both clients expect frame 3, then the queued status blocks in log order, then live block 2.
    const QByteArray tail = statuses + stream({2});
    ASSERT_TRUE(second.waitFor(kBufferSize + tail.size()));
    EXPECT_EQ(second.received, stream({3}) + tail);
    ASSERT_TRUE(first.waitFor(kBufferSize + tail.size()));
    EXPECT_EQ(first.received, stream({3}) + tail);
}

int main(int argc, char** argv) {
    // Created before any test runs, since the servers and sockets the tests use are Qt objects.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
