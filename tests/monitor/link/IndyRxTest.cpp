/*
 * Drives IndyRx against real loopback services and checks the ordered messages it emits. A
 * Recorder subscribes to the link's message signal before start(), so the first texts are not
 * missed. It flattens each record to a line (the status text, or "DATA" plus the block's first
 * byte) and to a list of link states, and the tests compare those lists. The tests cover four
 * cases: reconnecting after a relay service restarts, reassembling a block split across TCP
 * writes, a connect that hangs until it times out, and the default wait lengths. main builds a
 * QCoreApplication before any test creates a Qt socket or timer.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "IndyRx.h"
#include "QtFiles.h"
#include "RelayServer.h"
#include "Sockets.h"
#include "WaitFor.h"

using namespace lw;
using lw::test::kWaitMs;
using lw::test::ReservedPort;
using lw::test::waitFor;
using lw::test::writeFile;

namespace {

// Every service here binds to the IPv4 loopback address, which is why the expected connect texts
// name 127.0.0.1.
const QHostAddress kLoopback(QHostAddress::LocalHost);
// Short waits, so that failed or lost connections are retried well inside waitFor's limit.
constexpr IndyRxTimeouts kQuick{
    .connectMs = 2000, .retryAfterFailedConnectMs = 200, .retryAfterLostConnectionMs = 100};

// Fills the whole block with tag, tag+1 and so on, wrapping modulo 256, so the first byte
// identifies the block. For example, tag 250 gives 250 through 255 and then 0 at index 6.
RelayBlock taggedBlock(uint8_t tag) {
    RelayBlock b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(tag + i);
    return b;
}

// Gives the block's raw bytes as a QByteArray, which is what files and sockets take and what a
// received block is compared against.
QByteArray bytesOf(const RelayBlock& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Every message of a link, in the order it came; texts of tmError, "DATA <tag>" for blocks.
struct Recorder {
    // Kept in arrival order. Tests take size() as a mark and then read only the records that came
    // after it.
    std::vector<TitcRecord> records;

    // The lambda holds this, so the Recorder must stay where it was built for as long as the link
    // can emit. It is created before start() so that no early message is lost.
    explicit Recorder(IndyRx& link) {
        QObject::connect(&link, &IndyRx::message,
                         [this](const TitcRecord& r) { records.push_back(r); });
    }
    // A data record becomes "DATA" plus its first byte, which is the tag given to taggedBlock. Any
    // other record contributes its text. Records before from are skipped.
    QStringList lines(size_t from = 0) const {
        QStringList out;
        for (size_t i = from; i < records.size(); ++i) {
            const TitcRecord& r = records[i];
            out << (r.command == Tcommands::tmData ? QStringLiteral("DATA %1").arg(r.RxData[0])
                                                   : r.data);
        }
        return out;
    }
    // Polls through waitFor until the line appears at or after from. Returns false if it never
    // does.
    bool waitForLine(const QString& line, size_t from = 0) const {
        return waitFor([&] { return lines(from).contains(line); });
    }
    std::vector<LinkState> states(size_t from = 0) const {
        std::vector<LinkState> out;
        for (size_t i = from; i < records.size(); ++i)
            out.push_back(records[i].state);
        return out;
    }
};

using enum LinkState;

} // namespace

// The relay service is expected to send the stored block 3 to each new client, then the forwarded
// block 40. After the service is destroyed and rebuilt on the same port, the link must reconnect
// and receive block 3 again.
TEST(IndyRx, ReportsTheConnectionAndReconnectsToARestartedService) {
    QTemporaryDir dir;
    // This stored block is the one the test expects first on every connect, before anything is
    // forwarded.
    writeFile(dir.filePath("LastData-3.bin"), bytesOf(taggedBlock(3)));
    // Nothing else is given the port while the service is away.
    const ReservedPort reserved;
    const quint16 port = reserved.number();
    auto service = std::make_unique<RelayServer>(dir.path(), nullptr);
    ASSERT_TRUE(service->TCPInit(port, kLoopback.toString()));

    // A hostname rather than an address, so the expected texts begin with a resolving step.
    IndyRx link(QStringLiteral("localhost"), port, kQuick);
    Recorder rec(link);
    link.start();
    ASSERT_TRUE(rec.waitForLine("DATA 3"));
    service->forward(taggedBlock(40));
    ASSERT_TRUE(rec.waitForLine("DATA 40"));
    EXPECT_EQ(rec.lines(), (QStringList{"Ostrel Service: Resolving hostname localhost.",
                                        "Ostrel Service: Connecting to 127.0.0.1.",
                                        "Ostrel Service: Connected.", "DATA 3", "DATA 40"}));
    // Text records must be tmError and block records tmData; neither kind may arrive as the other.
    for (const TitcRecord& r : rec.records)
        EXPECT_EQ(r.command, r.data.isEmpty() ? Tcommands::tmData : Tcommands::tmError);
    // Both data records carry Connected, the state at the moment they arrived.
    EXPECT_EQ(rec.states(), (std::vector{Resolving, Connecting, Connected, Connected, Connected}));

    // The service stops: a closed connection is no error, only the disconnect texts.
    size_t mark = rec.records.size();
    // Destroying the server closes the link's connection from the far side.
    service.reset();
    ASSERT_TRUE(rec.waitForLine("Ostrel Service: Disconnected.", mark));
    EXPECT_EQ(rec.lines(mark),
              (QStringList{"Ostrel Service: Disconnecting.", "Ostrel Service: Disconnected."}));
    EXPECT_EQ(rec.states(mark), (std::vector{Disconnecting, Disconnected}));

    // While it is away every attempt fails with the platform's text, and is retried.
    mark = rec.records.size();
    // Two connect texts prove that at least one failed attempt was followed by a retry.
    ASSERT_TRUE(waitFor(
        [&] { return rec.lines(mark).count("Ostrel Service: Connecting to 127.0.0.1.") >= 2; }));
    const QStringList away = rec.lines(mark);
    EXPECT_EQ(away.mid(0, 3), (QStringList{"Ostrel Service: Resolving hostname localhost.",
                                           "Ostrel Service: Connecting to 127.0.0.1.",
                                           "Ostrel Service: Connection refused"}));
    // The third record after the mark is the refusal, and it must carry Disconnected.
    EXPECT_EQ(rec.states(mark).at(2), Disconnected) << "an attempt that failed";

    // The reserved port has stayed free, so the new service can take it again.
    service = std::make_unique<RelayServer>(dir.path(), nullptr);
    ASSERT_TRUE(service->TCPInit(port, kLoopback.toString()));
    mark = rec.records.size();
    ASSERT_TRUE(rec.waitForLine("DATA 3", mark));
    const QStringList back = rec.lines(mark);
    // Only the tail is checked, because how many refused attempts come first depends on timing.
    EXPECT_EQ(back.mid(back.size() - 2), (QStringList{"Ostrel Service: Connected.", "DATA 3"}));
}

// A bare QTcpServer lets the test decide exactly how the bytes are cut across writes.
TEST(IndyRx, ReassemblesBlocksSplitAcrossSegmentsAndTellsStatusBlocksApart) {
    QTcpServer service;
    ASSERT_TRUE(service.listen(kLoopback, 0));
    IndyRx link(QStringLiteral("127.0.0.1"), service.serverPort(), kQuick);
    Recorder rec(link);
    link.start();
    ASSERT_TRUE(service.waitForNewConnection(kWaitMs));
    QTcpSocket* peer = service.nextPendingConnection();

    const QByteArray frame = bytesOf(taggedBlock(9));
    const QByteArray status = bytesOf(makeStatusBlock("1/2/2026 10:00:00 AM Service Start"));
    peer->write(frame.left(100));
    ASSERT_TRUE(peer->waitForBytesWritten(kWaitMs));
    // The link has read the first part before the rest is sent: two reads for one block.
    ASSERT_TRUE(waitFor([&] { return link.heldBytes() == 100; }));
    // One write carries the rest of block 9, a whole status block and the first 10 bytes of a
    // third block. The link must cut two blocks out of it and keep 10 bytes.
    peer->write(frame.mid(100) + status + frame.left(10));
    ASSERT_TRUE(peer->waitForBytesWritten(kWaitMs));
    ASSERT_TRUE(rec.waitForLine("DATA 83")); // 'S' starts the status block
    // The 10 leftover bytes are still held, which shows the start of the next block is kept rather
    // than dropped.
    ASSERT_TRUE(waitFor([&] { return link.heldBytes() == 10; }));
    peer->disconnectFromHost();
    ASSERT_TRUE(rec.waitForLine("Ostrel Service: Disconnected."));
    // Held bytes are cleared once the connection is gone.
    EXPECT_EQ(link.heldBytes(), 0u);

    // The ten bytes of an unfinished block die with the connection.
    EXPECT_EQ(rec.lines(),
              (QStringList{"Ostrel Service: Connecting to 127.0.0.1.", "Ostrel Service: Connected.",
                           "DATA 9", "DATA 83", "Ostrel Service: Disconnecting.",
                           "Ostrel Service: Disconnected."}));
    // Records 0 and 1 are the connect texts, so record 2 is block 9 and record 3 is the status
    // block.
    const TitcRecord& data = rec.records[2];
    EXPECT_EQ(bytesOf(data.RxData), frame);
    EXPECT_FALSE(data.isServiceStatus());
    const TitcRecord& text = rec.records[3];
    EXPECT_TRUE(text.isServiceStatus());
    EXPECT_EQ(text.serviceStatus(), "1/2/2026 10:00:00 AM Service Start");
}

TEST(IndyRx, AConnectThatHangsTimesOutAndIsRetried) {
    // A listener that never accepts, with its queue full: further connects get no answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left zero, so bind picks a free one; getsockname then reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // Two fillers are started and the test waits until at least one is connected, so the backlog
    // of 0 is already taken up when the link tries.
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(kLoopback, ntohs(addr.sin_port));
    }
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(fillers.begin(), fillers.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    }));

    // connectMs of 300 makes each hang short, and 100 ms after a failure brings the retry quickly.
    IndyRx link(
        QStringLiteral("127.0.0.1"), ntohs(addr.sin_port),
        {.connectMs = 300, .retryAfterFailedConnectMs = 100, .retryAfterLostConnectionMs = 100});
    Recorder rec(link);
    link.start();
    ASSERT_TRUE(
        waitFor([&] { return rec.lines().count("Ostrel Service: Connect timed out.") >= 2; }));
    // The timeout text is followed directly by a new connect text. There is no resolving step,
    // because the host is already an address.
    EXPECT_EQ(rec.lines().mid(0, 3), (QStringList{"Ostrel Service: Connecting to 127.0.0.1.",
                                                  "Ostrel Service: Connect timed out.",
                                                  "Ostrel Service: Connecting to 127.0.0.1."}));
    ::close(listener);
}

// As the window creates it: 10 s to connect, 9 s after a failed attempt, 5 s after a loss.
TEST(IndyRx, DefaultWaitsAreTenSecondsToConnectNineAfterAFailureFiveAfterALoss) {
    // Timers of seconds may fire up to 5% late.
    const auto within = [](int ms, int upTo) { return ms > upTo - 2000 && ms <= upTo * 21 / 20; };
    const ReservedPort reserved; // refused until the service below listens on it
    const quint16 port = reserved.number();

    // No timeouts argument, so the link runs on its defaults.
    IndyRx link(QStringLiteral("127.0.0.1"), port);
    Recorder rec(link);
    link.start();
    // Read right after start. With upTo 10000, within accepts values in (8000, 10500].
    EXPECT_PRED2(within, link.remainingWaitMs(), 10000);
    ASSERT_TRUE(rec.waitForLine("Ostrel Service: Connection refused"));
    // Read just after the refusal, when the 9 s retry wait has barely begun; within accepts (7000,
    // 9450].
    EXPECT_PRED2(within, link.remainingWaitMs(), 9000);

    QTemporaryDir dir;
    auto service = std::make_unique<RelayServer>(dir.path(), nullptr);
    ASSERT_TRUE(service->TCPInit(port, kLoopback.toString()));
    // A second link is used, because the first is still sitting in its retry wait when the service
    // appears.
    IndyRx connected(QStringLiteral("127.0.0.1"), port);
    Recorder seen(connected);
    connected.start();
    ASSERT_TRUE(seen.waitForLine("Ostrel Service: Connected."));
    // Connected, the link reports -1: no wait is pending.
    EXPECT_EQ(connected.remainingWaitMs(), -1);
    // The test waits until the server counts the client, so the loss that follows is of a
    // connection both ends had made.
    ASSERT_TRUE(waitFor([&] { return service->clientCount() == 1; }));
    const size_t mark = seen.records.size();
    service.reset(); // the service goes away
    ASSERT_TRUE(seen.waitForLine("Ostrel Service: Disconnected.", mark));
    // After the loss, the remaining wait must lie in (3000, 5250].
    EXPECT_PRED2(within, connected.remainingWaitMs(), 5000);
}

// The QCoreApplication must exist before any test creates a Qt socket or timer.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
