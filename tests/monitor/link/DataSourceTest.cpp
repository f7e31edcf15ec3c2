// The window against the real things: a running OstrelService relaying an emulated plant, the
// emulator on the window's own serial port, a port another program holds, and the switch
// between the two modes.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "DateTime.h"
#include "DetailForm.h"
#include "FrameBuilder.h"
#include "HistoryFile.h"
#include "LiveDataModel.h"
#include "LiveGrid.h"
#include "MonitorFixture.h"
#include "MonitorLink.h"
#include "SerialPort.h"
#include "SimProcess.h"
#include "Sockets.h"

using namespace lw;
using namespace lw::test;

namespace {

class DataSourceTest : public MonitorTest {
protected:
    // The base teardown runs first. The service process is released next, then the emulator.
    void TearDown() override {
        MonitorTest::TearDown();
        service.reset();
        sim.reset();
    }
    SimProcess& startSim(std::vector<std::string> args) {
        // Appends the link path and a log file to the emulator's arguments. The emulator must
        // report the same path, because the COM mappings written by each test point at it.
        args.insert(args.end(),
                    {"--link", link().toStdString(), "--log", inDir("sim.log").toStdString()});
        sim = std::make_unique<SimProcess>(args);
        EXPECT_EQ(sim->path(), link().toStdString());
        return *sim;
    }
    // The real system clock's now, used for times stamped by the emulator or the service rather
    // than by the window's fixed clock.
    double todayNow() const { return SystemClock().now(); }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ChildProcess> service;
};

TEST_F(DataSourceTest, ARelayedBlockFromTheServiceUpdatesTheRowWithTheBlocksTime) {
    // One unit at address 3 with level 1234. The row shows 123.4, so the raw level reaches the
    // grid divided by ten.
    startSim({"--unit", "3:R200S:3:level=1234:volume=3702", "--no-drift"});
    const ReservedPort reserved;
    const int port = reserved.number();
    writeMachine(
        {{"Ports", {{"COM1", link()}}}, {"TCPPortInfo", {{"PortNumber", QString::number(port)}}}});
    writeUser({{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", QString::number(port)}}}});
    writeLiveData({"3\tNorth\t0"});
    // The window's own clock is years away: a row timed by it did not come from the block.
    clock.fixed = encodeDateTime({2031, 1, 1});
    LevelwatchForm& w = start();
    EXPECT_EQ(readText(file("OstrelServicePoll.txt")), "3\r\n") << "the service's list";
    // The service gets the test's home and settings directories through its environment, so it
    // reads the files written above.
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{LEVELWATCH_BIN_DIR "/OstrelService"},
        ChildOptions{.env = {{"OSTREL_HOME", home().toStdString()},
                             {"OSTREL_SETTINGS_DIR", settings().toStdString()}}});

    // Allows up to 30 s for the service to poll the emulator and relay a first block. The status
    // line is printed on timeout.
    ASSERT_TRUE(waitFor([&] { return w.model().LiveData()[0].Level.has_value(); }, 30000))
        << w.statusLine().toStdString();
    const TankRecord& row = w.model().LiveData()[0];
    EXPECT_EQ(row.Level, 123.4);
    ASSERT_TRUE(row.DateTime);
    // Dates count in days, so 60.0 / 86400 is one minute. A row within a minute of the real clock
    // was timed by the block, not by the window's clock set to 2031.
    EXPECT_NEAR(*row.DateTime, todayNow(), 60.0 / 86400);
    const QString today = QString::fromStdString(formatDate(todayNow(), w.formats()));
    // LiveData.txt is rewritten with today's date in the window's date format.
    EXPECT_TRUE(waitFor([&] { return readText(file("LiveData.txt")).contains(today); }));
    EXPECT_TRUE(w.detail().text().contains("SLAVE ADDRESS=3"));
    // Relayed frames write no history: the service does.
    const HistoryFile history(home().toStdString(), w.formats());
    // The history file the window would name for tank 3 on its own clock's date reads as empty.
    const std::string historyText = readFile(history.path(3, *clock.fixed));
    EXPECT_EQ(historyText, "");
}

TEST_F(DataSourceTest, TheLinkTellsWhenTheServiceGoesAndComesBack) {
    const ReservedPort reserved; // refused while nothing listens on it
    const quint16 port = reserved.number();
    // A local QTcpServer listens where the window's TCP settings point, so it can be dropped and
    // brought back on the same port.
    auto service = std::make_unique<QTcpServer>();
    ASSERT_TRUE(service->listen(QHostAddress::LocalHost, port));
    writeUser({{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", QString::number(port)}}}});
    writeMachine({{"Ports", {{"COM1", inDir("absent")}}}}); // for serial mode at the end
    clock.fixed = encodeDateTime({2026, 12, 9, 14, 5, 9});
    LevelwatchForm& w = start();
    QSignalSpy states(&w.link(), &MonitorLink::linkStateChanged);
    QSignalSpy events(&w.link(), &MonitorLink::serviceStatusChanged);
    // Collects the LinkState carried by each recorded linkStateChanged signal, starting at index
    // from.
    const auto stateList = [&](qsizetype from) {
        std::vector<LinkState> out;
        for (qsizetype i = from; i < states.size(); ++i)
            out.push_back(states[i][0].value<LinkState>());
        return out;
    };
    // Right after start the link is still connecting, and the only change signalled is the one to
    // Connected.
    EXPECT_EQ(w.link().linkState(), LinkState::Connecting);
    ASSERT_TRUE(waitFor([&] { return w.link().linkState() == LinkState::Connected; }));
    EXPECT_EQ(stateList(0), std::vector{LinkState::Connected});

    // The service goes: the connection closes, and attempts fail until it is back.
    ASSERT_TRUE(waitFor([&] { return service->hasPendingConnections(); }));
    // Destroying the server closes the window's accepted connection.
    service.reset();
    const qsizetype mark = states.size();
    // The close gives Disconnecting and Disconnected, then a retry runs Connecting and falls back
    // to Disconnected. Only the first four are compared because the retries keep adding more.
    ASSERT_TRUE(waitFor([&] { return stateList(mark).size() >= 4; }));
    const std::vector<LinkState> away = stateList(mark);
    EXPECT_EQ(std::vector(away.begin(), away.begin() + 4),
              (std::vector{LinkState::Disconnecting, LinkState::Disconnected, LinkState::Connecting,
                           LinkState::Disconnected}));
    EXPECT_EQ(w.statusLine(), "Ostrel Service: Connection refused");
    // One event, for the connection that closed; none for the attempts that failed.
    ASSERT_EQ(events.size(), 1);
    // The event text starts with the fixed clock's time in enUS form.
    EXPECT_EQ(events[0][0].toString(), "12/9/2026 2:05:09 PM Service Disconnected.");

    service = std::make_unique<QTcpServer>();
    ASSERT_TRUE(service->listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitFor([&] { return w.link().linkState() == LinkState::Connected; }));
    // Reconnecting raises no further service event.
    EXPECT_EQ(events.size(), 1);

    // Serial mode: no link, so none that is connected.
    w.link().setComActive(1);
    // setComActive(1) followed by applyCommSetup(false) switches to serial mode, which drops the
    // TCP link.
    w.applyCommSetup(false);
    EXPECT_EQ(w.link().linkState(), LinkState::Disconnected);
}

// The next connection of `service`, accepted, and a relay block of a reply of unit `id` sent on
// it, as the service relays one.
QTcpSocket* sendBlock(QTcpServer& service, QTcpSocket* socket, uint32_t id, uint32_t level,
                      double time) {
    // A connection is awaited only when no socket is passed, so one socket can carry several
    // blocks. Returns null if no connection arrives.
    if (!socket) {
        if (!waitFor([&] { return service.hasPendingConnections(); }))
            return nullptr;
        socket = service.nextPendingConnection();
    }
    sim::UnitValues unit;
    unit.address = static_cast<uint8_t>(id);
    // One tank with temperature 21 and a volume three times its level. The reply's register count
    // follows the unit's display type.
    unit.tanks = {{.id = id, .temperature = 21, .level = level, .volume = 3 * level}};
    const std::vector<uint8_t> block =
        sim::relayBlock(sim::buildReply(unit, registerCountFor(unit.dispType)), time);
    socket->write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size()));
    socket->flush();
    return socket;
}

TEST_F(DataSourceTest, ALostLinkMarksTheWholeGridNotLiveAtOnceUntilTheFirstBlockAfterIt) {
    const ReservedPort reserved;
    const quint16 port = reserved.number();
    auto service = std::make_unique<QTcpServer>();
    ASSERT_TRUE(service->listen(QHostAddress::LocalHost, port));
    writeUser({{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", QString::number(port)}}}});
    writeMachine({{"Ports", {{"COM1", inDir("absent")}}}}); // for serial mode at the end
    writeLiveData({"7\tSeven\t1", "8\tEight\t1"});
    // The fixed clock supplies both the block's time and the loss time quoted in the not-live
    // text.
    const double lostAt = encodeDateTime({2026, 12, 9, 14, 5, 9});
    clock.fixed = lostAt;
    LevelwatchForm& w = start();
    w.show();
    const QModelIndex level7 = w.model().index(0, static_cast<int>(LiveColumn::Level));
    const QModelIndex level8 = w.model().index(1, static_cast<int>(LiveColumn::Level));
    ASSERT_TRUE(waitFor([&] { return w.link().linkState() == LinkState::Connected; }));
    QTcpSocket* socket = sendBlock(*service, nullptr, 7, 1234, lostAt);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(waitFor([&] { return w.model().LiveData()[0].Level.has_value(); }));
    EXPECT_TRUE(w.model().isLive());
    EXPECT_FALSE(w.model().isStaleRow(0));
    EXPECT_EQ(w.notLiveText(), "");
    EXPECT_FALSE(w.notLiveLabel().isVisible());
    const QModelIndex battery = w.model().index(0, static_cast<int>(LiveColumn::BatDisplay));
    ASSERT_TRUE(w.grid().columnShown(LiveColumn::BatDisplay));
    // Grabs the painted battery cell and samples its centre pixel, so the check covers the
    // delegate's drawing, not only the model's data.
    const auto barColour = [&] {
        w.grid().scrollTo(battery);
        const QRect cell = w.grid().visualRect(battery);
        return w.grid().viewport()->grab(cell).toImage().pixelColor(cell.width() / 2,
                                                                    cell.height() / 2);
    };
    const QColor liveBar = barColour();

    // The service goes: at once, not after the stale time, every row is drawn stale and the
    // status bar says since when, in an alarm colour. The values stay.
    QSignalSpy repaints(&w.model(), &QAbstractItemModel::dataChanged);
    service.reset();
    ASSERT_TRUE(waitFor([&] { return w.link().linkState() != LinkState::Connected; }));
    const QString expected =
        "Not live: the link to the collector at 127.0.0.1:" + QString::number(port) +
        " was lost at 12/9/2026 2:05:09 PM.";
    EXPECT_FALSE(w.model().isLive());
    EXPECT_EQ(w.notLiveText(), expected);
    EXPECT_TRUE(w.notLiveLabel().isVisible());
    EXPECT_TRUE(w.notLiveLabel().styleSheet().contains("#c00000"));
    EXPECT_GE(repaints.count(), 2) << "both rows repaint";
    for (const QModelIndex& cell : {level7, level8}) {
        EXPECT_TRUE(w.model().isStaleRow(cell.row()));
        EXPECT_EQ(w.model().data(cell, Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(Qt::gray));
        EXPECT_EQ(w.model().data(cell, Qt::ToolTipRole).toString(), expected);
    }
    EXPECT_EQ(w.model().data(level7, Qt::DisplayRole).toString(), "123.4") << "values stay";
    EXPECT_EQ(w.staleCount(), "") << "the not-live text says it for every row";
    // As the delegate draws it: the battery bar is faded too.
    EXPECT_NE(barColour(), liveBar);

    // Connected again, but nothing came yet: still not live. The first block makes it live.
    service = std::make_unique<QTcpServer>();
    ASSERT_TRUE(service->listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitFor([&] { return w.link().linkState() == LinkState::Connected; }));
    EXPECT_FALSE(w.model().isLive());
    // The clock moves one minute on, so the new block is later than the loss.
    clock.fixed = lostAt + 60.0 / 86400;
    ASSERT_NE(sendBlock(*service, nullptr, 7, 1240, *clock.fixed), nullptr);
    ASSERT_TRUE(waitFor([&] { return w.model().isLive(); }));
    EXPECT_EQ(w.notLiveText(), "");
    EXPECT_FALSE(w.notLiveLabel().isVisible());
    EXPECT_FALSE(w.model().isStaleRow(0));
    EXPECT_FALSE(w.model().data(level7, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(w.model().isStaleRow(1)) << "a row never updated has nothing to be stale";
    EXPECT_EQ(barColour(), liveBar);

    // Lost again, then serial mode: its frames come from the port, and the grid is live.
    service.reset();
    // Losing the link again makes the grid not live. Switching to serial mode makes it live at
    // once, without waiting for a frame.
    ASSERT_TRUE(waitFor([&] { return !w.model().isLive(); }));
    w.link().setComActive(1);
    w.applyCommSetup(false);
    EXPECT_TRUE(w.model().isLive());
    EXPECT_EQ(w.notLiveText(), "");
}

TEST_F(DataSourceTest, SerialModePollsTheUnitsAndWritesHistory) {
    // Tanks 3, 1003 and 9012 sit on two emulated units. The poll list holds the unit addresses 3
    // and 12, not the tank IDs.
    startSim({"--unit", "3:R200D:3,1003", "--unit", "12:R300S:9012"});
    writeMachine({{"Ports", {{"COM3", link()}}}});
    writeUser({{"ComPortInfo", {{"Active", "1"}, {"ComNumber", "3"}}}});
    writeLiveData({"3\tEast\t1", "1003\tWest\t1", "9012\tRemote\t2"});
    LevelwatchForm& w = start();
    EXPECT_EQ(w.statusLine(), "COM port 3 open.");
    EXPECT_EQ(w.link().Client(), nullptr);
    EXPECT_EQ(readText(file("OstrelServicePoll.txt")), "3\r\n12\r\n");
    EXPECT_EQ(w.link().PollModbus().interval(), 2500);

    // The poll timer's ticks, driven here: the R300 unit first teaches its type, then answers.
    const HistoryFile history(home().toStdString(), w.formats());
    // Counts the CRLF-ended lines in a tank's history file for today's date.
    const auto rows = [&](uint32_t id) {
        return QString::fromStdString(readFile(history.path(id, todayNow()))).count("\r\n");
    };
    // Each try fires the poll timer's slot and lets 300 ms of events pass. Up to 30 s are allowed
    // for two history lines per tank, and the Detail text is printed on timeout.
    ASSERT_TRUE(waitFor(
        [&] {
            w.link().PollModbusTimer();
            spin(300);
            return rows(3) >= 2 && rows(1003) >= 2 && rows(9012) >= 2;
        },
        30000))
        << w.detail().text().toStdString();
    EXPECT_TRUE(w.detail().text().contains("Modify Tank 12 Display Type = 16"));
    EXPECT_TRUE(w.detail().text().contains(" Poll ID 12"));
    // The display type learned from unit 12's reply is stored in both the poll table's third entry
    // and the model row.
    EXPECT_EQ(w.link().PollTanks().entry(2).DispType, 16);
    const TankRecord& remote = w.model().LiveData()[2];
    EXPECT_TRUE(remote.Level.has_value());
    EXPECT_EQ(remote.DispType, 16);
    EXPECT_NEAR(remote.DateTime.value_or(0), todayNow(), 60.0 / 86400);
}

TEST_F(DataSourceTest, AtLineSpeedASilencedUnitIsLostOnceAndFoundAgainByItsNextReply) {
    const std::string control = inDir("control").toStdString();
    // Runs at 9600 baud with PollInterval 0 and LostAfter 2 in the user settings. Lines written to
    // the control file tell the emulator to stop or resume answering for unit 3.
    startSim({"--unit", "3:R200S", "--unit", "5:R300S:5", "--baud", "9600", "--control", control});
    writeMachine({{"Ports", {{"COM3", link()}}}});
    writeUser({{"ComPortInfo",
                {{"Active", "1"}, {"ComNumber", "3"}, {"PollInterval", "0"}, {"LostAfter", "2"}}}});
    writeLiveData({"3\tEast\t1", "5\tWest\t1"});
    LevelwatchForm& w = start();
    EXPECT_TRUE(w.link().lineSpeed());
    // Polling runs by itself, each request after the last reply.
    ASSERT_TRUE(waitFor([&] { return w.link().health().unit(3)->replies >= 2; }, 20000))
        << w.detail().text().toStdString();

    writeFile(QString::fromStdString(control), "silent 3\n");
    // mail collects link events. The first must be Lost, for address 3 with its single tank.
    ASSERT_TRUE(waitFor([&] { return !mail.linkEvents.empty(); }, 20000));
    EXPECT_EQ(mail.linkEvents[0].kind, LinkEvent::Kind::Lost);
    EXPECT_EQ(mail.linkEvents[0].unit.address, 3);
    EXPECT_EQ(mail.linkEvents[0].unit.tanks, std::vector<std::string>{"3"});
    EXPECT_TRUE(w.detail().text().contains("Communication lost with unit 3 (tanks 3)."));
    // Unit 5 is polled on meanwhile.
    const uint64_t fiveBefore = w.link().health().unit(5)->replies;
    ASSERT_TRUE(waitFor([&] { return w.link().health().unit(5)->replies > fiveBefore + 2; }));

    writeFile(QString::fromStdString(control), "answer 3\n");
    // Answering again gives exactly one Restored event and returns unit 3 to Ok.
    ASSERT_TRUE(waitFor([&] { return mail.linkEvents.size() == 2; }, 20000));
    EXPECT_EQ(mail.linkEvents[1].kind, LinkEvent::Kind::Restored);
    EXPECT_TRUE(w.detail().text().contains("Communication restored with unit 3."));
    EXPECT_EQ(w.link().health().unit(3)->state, UnitState::Ok);
}

TEST_F(DataSourceTest, APortAnotherProgramHoldsIsSaidToBeBusy) {
    startSim({"--unit", "3:R200S"});
    writeMachine({{"Ports", {{"COM3", link()}}}});
    writeUser({{"ComPortInfo", {{"Active", "1"}, {"ComNumber", "3"}}}});
    ComPortMap ports;
    // A second SerialPort opens COM3 on the emulator's link first, so the window's own open fails
    // and the status line names the port as busy.
    ports.map(3, link());
    SerialPort holder(ports);
    holder.setPortNumber(3);
    ASSERT_TRUE(holder.open()) << holder.errorString().toStdString();
    LevelwatchForm& w = start();
    EXPECT_TRUE(w.statusLine().startsWith("Could not open COM port 3."))
        << w.statusLine().toStdString();
    EXPECT_TRUE(w.statusLine().contains("busy")) << w.statusLine().toStdString();
}

TEST_F(DataSourceTest, SwitchingModesReplacesTheSource) {
    startSim({"--unit", "3:R200S"});
    writeMachine({{"Ports", {{"COM3", link()}}}});
    // The TCP settings point at port 1 on the loopback address, so only the link object is
    // checked, never a connection.
    writeUser({{"ComPortInfo", {{"ComNumber", "3"}}},
               {"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1"}}}});
    LevelwatchForm& w = start();
    ASSERT_NE(w.link().Client(), nullptr);
    EXPECT_FALSE(w.link().GetApdComPort1().isOpen());

    w.link().setComActive(1);
    w.applyCommSetup(false);
    EXPECT_EQ(w.link().Client(), nullptr) << "the link goes before the port opens";
    EXPECT_TRUE(w.link().GetApdComPort1().isOpen());
    EXPECT_EQ(w.statusLine(), "COM port open 3.");

    w.link().setComActive(0);
    w.applyCommSetup(false);
    EXPECT_FALSE(w.link().GetApdComPort1().isOpen());
    EXPECT_NE(w.link().Client(), nullptr) << "a new link, though nothing changed";
    EXPECT_EQ(w.statusLine(), "Waiting for Service.");

    // QPointer turns null once the client object is deleted, which shows that setTcp followed by
    // applyCommSetup(true) replaced it.
    const QPointer<IndyRx> before(const_cast<IndyRx*>(w.link().Client()));
    w.link().setTcp("127.0.0.1", 2);
    w.applyCommSetup(true);
    EXPECT_TRUE(before.isNull()) << "new link settings: a new link";
    EXPECT_NE(w.link().Client(), nullptr);
}

} // namespace
