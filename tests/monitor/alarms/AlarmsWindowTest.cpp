// The Alarms window and the grid's alarm cells. Serial mode: frames of the line run the
// program's own engine, the grid marks the tank, and the operator acknowledges and shelves with
// the mouse and the keyboard, journaled under the account's name. Service mode: a real collector
// keeps the alarm; the window logs in to its console (refused, viewer, operator) and
// acknowledges through the API.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "AlarmJournal.h"
#include "AlarmsWindow.h"
#include "ChildProcess.h"
#include "CollectorAlarms.h"
#include "DateTime.h"
#include "FrameBuilder.h"
#include "LiveDataModel.h"
#include "LiveFeed.h"
#include "LiveGridRules.h"
#include "LocalAlarms.h"
#include "MainMenus.h"
#include "MonitorFixture.h"
#include "Sockets.h"

using namespace lw;
using namespace lw::test;

namespace {

// Tank 7's level has Hi 100 and HiHi 150, with no low limits, so a level of 123.4 raises only the
// Hi alarm.
constexpr char kLimits[] = "ID\tQuantity\tHiHi\tHi\tLo\tLoLo\tDeadband\tOnDelay\tCapacity\r\n"
                           "7\tLevel\t150\t100\t\t\t0\t0\t\r\n";
// kState and kWho index the alarm list's columns; kTransition, kUser and kComment index the
// journal's columns, which is why two constants share the value 3.
constexpr int kState = 3; // columns of the alarm list
constexpr int kWho = 7;
constexpr int kTransition = 3; // columns of the journal
constexpr int kUser = 8;
constexpr int kComment = 9;

// The unit's address is the id truncated to 8 bits, and its one tank reports a volume of three
// times its level; a raw level of 1234 is shown as 123.4.
sim::UnitValues r200(uint32_t id, uint32_t level) {
    sim::UnitValues u;
    u.address = static_cast<uint8_t>(id);
    u.tanks = {{.id = id, .temperature = 21, .level = level, .volume = 3 * level}};
    return u;
}

QString cell(const QTableWidget& t, int row, int column) {
    const QTableWidgetItem* item = t.item(row, column);
    // A missing item gives an empty string, so an expected text fails the comparison instead of
    // dereferencing null.
    return item ? item->text() : QString();
}

// A click on the alarm list's row, as the operator selects it.
void clickRow(QTableWidget& list, int row) {
    // The point is the centre of the column 1 cell in viewport coordinates, which is where the
    // click must land for the view to select the row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(row, 1)).center());
}

QModelIndex levelCell(LevelwatchForm& w) {
    // Row 0 is tank 7, the only row written to LiveData.txt in these tests.
    return w.model().index(0, static_cast<int>(LiveColumn::Level));
}

} // namespace

TEST_F(MonitorTest, SerialModeMarksTheTankAndTheOperatorAcknowledgesAndShelves) {
    writeUser({{"ComPortInfo", {{"Active", "1"}}}});
    writeLiveData({"7\tSeven\t1"});
    writeFile(file("AlarmLimits.txt"), kLimits);
    // The fixed clock makes the journal's file name and the shelving end predictable: 14:05:09
    // plus 8 hours shows as 10:05:09 PM.
    clock.fixed = encodeDateTime({2026, 12, 9, 14, 5, 9});
    LevelwatchForm& w = start();
    // A 24-register reply from the simulator's frame builder is fed in as if it came off the
    // serial line. This runs the program's own alarm engine on level 123.4.
    w.feed().NewTankData(FrameBuffer::fromBytes(sim::buildReply(r200(7, 1234), 24)), 24,
                         FrameSource::Serial);

    // The grid: the Level cell in the Hi colour, the limit in its tooltip.
    EXPECT_EQ(levelCell(w).data(Qt::BackgroundRole).value<QBrush>().color(),
              LiveDataModel::alarmColour(AlarmPriority::Medium, true));
    EXPECT_EQ(levelCell(w).data(Qt::ToolTipRole).toString(),
              "Level High: limit 100, 123.4 - Active, unacknowledged");
    // The volume (3 × 1234) has no limit, so only the Level cell is coloured.
    EXPECT_FALSE(w.model()
                     .index(0, static_cast<int>(LiveColumn::Volume))
                     .data(Qt::BackgroundRole)
                     .isValid());

    w.menus().Alarms->trigger();
    AlarmsWindow& a = w.alarmsWindow();
    ASSERT_TRUE(a.isVisible());
    // In serial mode the window acts under the operator's account, so no login is offered.
    EXPECT_FALSE(a.logInButton().isVisible()) << "the operator's own account acts";
    QTableWidget& list = a.alarmList();
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(cell(list, 0, 1), "7 - Seven");
    EXPECT_EQ(cell(list, 0, 2), "Level High");
    EXPECT_EQ(cell(list, 0, kState), "Active, unacknowledged");
    ASSERT_EQ(a.journalList().rowCount(), 1);
    EXPECT_EQ(cell(a.journalList(), 0, kTransition), "Raised");
    EXPECT_FALSE(a.acknowledgeButton().isEnabled()) << "nothing selected";

    clickRow(list, 0);
    ASSERT_TRUE(a.acknowledgeButton().isEnabled());
    // With an empty comment the acknowledgement is refused, and the state does not change.
    QTest::mouseClick(&a.acknowledgeButton(), Qt::LeftButton);
    EXPECT_EQ(a.message(), "Acknowledging takes a comment.");
    EXPECT_EQ(cell(list, 0, kState), "Active, unacknowledged");

    QTest::keyClicks(&a.commentEdit(), "pump stopped");
    QTest::mouseClick(&a.acknowledgeButton(), Qt::LeftButton);
    const QString user = operatorAccount();
    EXPECT_EQ(cell(list, 0, kState), "Active, acknowledged");
    EXPECT_EQ(cell(list, 0, kWho), user + ": pump stopped");
    EXPECT_EQ(cell(a.journalList(), 0, kTransition), "Acknowledged"); // newest first
    EXPECT_EQ(cell(a.journalList(), 0, kUser), user);
    EXPECT_EQ(cell(a.journalList(), 0, kComment), "pump stopped");
    EXPECT_EQ(levelCell(w).data(Qt::ToolTipRole).toString(),
              "Level High: limit 100, 123.4 - Active, acknowledged");
    // The flush writes the journal to disk before it is read. The file is named by the fixed
    // clock's date.
    w.localAlarms().flush();
    const std::string journal = readText(file("AlarmJournal-2026-12-09.txt")).toStdString();
    EXPECT_NE(journal.find("\t7\tSeven\tLimit\tLevel\tHi\tAcknowledged\tActiveAcknowledged\tMedium"
                           "\t123.4\t100\t" +
                           user.toStdString() + "\tpump stopped\r\n"),
              std::string::npos)
        << journal;

    // Shelved for 8 hours with a reason: listed as shelved, no longer marked in the grid.
    a.commentEdit().clear();
    QTest::keyClicks(&a.commentEdit(), "sensor cleaning");
    // One step down in the hours box selects the 8-hour entry, which the next line confirms.
    QTest::keyClick(&a.hoursBox(), Qt::Key_Down);
    ASSERT_EQ(a.hoursBox().currentData().toInt(), 8);
    // The row is selected again before shelving.
    clickRow(list, 0);
    QTest::mouseClick(&a.shelveButton(), Qt::LeftButton);
    EXPECT_EQ(cell(list, 0, kState), "Shelved");
    EXPECT_EQ(cell(list, 0, kWho), user + " until 12/9/2026 10:05:09 PM: sensor cleaning");
    // A shelved alarm no longer colours the grid cell, although it is still listed.
    EXPECT_FALSE(levelCell(w).data(Qt::BackgroundRole).isValid());
    w.localAlarms().flush();
    EXPECT_TRUE(readText(file("AlarmState.txt")).contains("sensor cleaning"));
}

// The collector as a process, its console on a port of the test's own, its users made by its
// own USER command, and an alarm it keeps from before a restart.
class ServiceModeAlarmsTest : public MonitorTest {
protected:
    // The machine settings point the collector's web console and relay at reserved ports, and the
    // user settings point the window at the same relay. AlarmState.txt is seeded with one active,
    // unacknowledged Hi alarm, so the collector already holds it when it starts.
    void SetUp() override {
        MonitorTest::SetUp();
        writeMachine({{"Web", {{"Port", QString::number(webPort.number())}}},
                      {"TCPPortInfo", {{"PortNumber", QString::number(relayPort.number())}}},
                      {"Ports", {{"COM1", link()}, {"COM2", link(2)}}}});
        writeUser({{"TCPIPInfo",
                    {{"Address", "127.0.0.1"}, {"Port", QString::number(relayPort.number())}}}});
        writeLiveData({"7\tSeven\t1"});
        ActiveAlarm hi;
        hi.key = {7, AlarmQuantity::Level, AlarmCondition::Hi};
        hi.state = hi.underlying = AlarmState::ActiveUnacknowledged;
        hi.priority = AlarmPriority::Medium;
        // The clock is not fixed in service mode, so the alarm is dated by the system time.
        hi.since = clock.now();
        hi.value = 123.4;
        hi.limit = 100;
        writeFile(file("AlarmLimits.txt"), kLimits);
        writeFile(file("AlarmState.txt"), QByteArray::fromStdString(alarmStateText({&hi, 1})));
    }
    void addUser(const QString& name, const QString& role) {
        QProcess p;
        // Runs the service's own USER ADD command; the password is given on standard input.
        p.start(LEVELWATCH_BIN_DIR "/OstrelService", {"USER", "ADD", name, role});
        p.write("right-password\n");
        // Closing the write channel ends the input so the command can finish. It has 30 seconds,
        // and a nonzero exit fails the test with its error output.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    void startCollector() {
        collector = std::make_unique<ChildProcess>(
            std::vector<std::string>{LEVELWATCH_BIN_DIR "/OstrelService"});
        // The collector counts as started once its web port accepts connections.
        ASSERT_TRUE(waitFor([&] { return accepts(webPort.number()); }));
    }
    // The login dialog answered with `user` and `password`.
    void logIn(AlarmsWindow& a, const QString& user, const QString& password) {
        dialogs.answer = [&](QDialog& d) {
            // The answer expects the login dialog; on a reference, dynamic_cast throws
            // std::bad_cast for any other dialog.
            auto& login = dynamic_cast<AlarmLoginDialog&>(d);
            login.userEdit().setText(user);
            QTest::keyClicks(&login.passwordEdit(), password);
            return QDialog::Accepted;
        };
        QTest::mouseClick(&a.logInButton(), Qt::LeftButton);
    }

    const ReservedPort webPort;
    const ReservedPort relayPort;
    std::unique_ptr<ChildProcess> collector;
};

// No collector is started here, so nothing listens on the web port.
TEST_F(ServiceModeAlarmsTest, AnUnreachableCollectorIsSaid) {
    LevelwatchForm& w = start();
    w.AlarmsClick();
    AlarmsWindow& a = w.alarmsWindow();
    ASSERT_TRUE(a.logInButton().isVisible());
    logIn(a, "opal", "right-password");
    ASSERT_TRUE(waitFor([&] { return a.message().contains("cannot be reached"); }))
        << a.message().toStdString();
    EXPECT_TRUE(a.message().startsWith(
        QStringLiteral("The collector's console at 127.0.0.1:%1").arg(webPort.number())));
}

TEST_F(ServiceModeAlarmsTest, AnOperatorLogsInToTheCollectorAndAcknowledgesThroughItsApi) {
    addUser("vic", "viewer");
    addUser("opal", "operator");
    startCollector();
    LevelwatchForm& w = start();
    w.AlarmsClick();
    AlarmsWindow& a = w.alarmsWindow();
    QTableWidget& list = a.alarmList();
    // The list stays empty until a login to the collector succeeds.
    EXPECT_EQ(list.rowCount(), 0) << "nothing is shown before a login";

    logIn(a, "opal", "wrong-password");
    // The refusal arrives asynchronously, so the test waits for any message before comparing it.
    ASSERT_TRUE(waitFor([&] { return !a.message().isEmpty(); }));
    EXPECT_EQ(a.message(), "Login refused: the user name or the password is wrong.");

    // A viewer sees the alarm, and the grid marks it, but cannot act.
    logIn(a, "vic", "right-password");
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; })) << a.message().toStdString();
    EXPECT_EQ(a.message(), "vic may only view the alarms: acknowledging and shelving need an "
                           "operator or an admin.");
    EXPECT_EQ(levelCell(w).data(Qt::ToolTipRole).toString(),
              "Level High: limit 100, 123.4 - Active, unacknowledged");
    clickRow(list, 0);
    // A viewer's selection still leaves acknowledging disabled.
    EXPECT_FALSE(a.acknowledgeButton().isEnabled());

    logIn(a, "opal", "right-password");
    ASSERT_TRUE(
        waitFor([&] { return a.logInButton().text().contains("opal") && list.rowCount(); }));
    clickRow(list, 0);
    ASSERT_TRUE(a.acknowledgeButton().isEnabled());
    QTest::keyClicks(&a.commentEdit(), "pump stopped");
    QTest::mouseClick(&a.acknowledgeButton(), Qt::LeftButton);
    // The acknowledgement goes through the collector's API, so the journal's newest row is polled
    // for.
    ASSERT_TRUE(waitFor([&] {
        return a.journalList().rowCount() > 0 &&
               cell(a.journalList(), 0, kTransition) == "Acknowledged";
    })) << a.message().toStdString();
    EXPECT_EQ(cell(a.journalList(), 0, kUser), "opal");
    EXPECT_EQ(cell(a.journalList(), 0, kComment), "pump stopped");
    ASSERT_TRUE(waitFor([&] { return cell(list, 0, kState) == "Active, acknowledged"; }));
    EXPECT_EQ(cell(list, 0, kWho), "opal: pump stopped");
    EXPECT_EQ(levelCell(w).data(Qt::ToolTipRole).toString(),
              "Level High: limit 100, 123.4 - Active, acknowledged");
    // The collector writes the journal in the home folder, in a file named for the current date.
    const QString journal = file(QString::fromStdString(journalFileName(clock.now())));
    EXPECT_TRUE(waitFor([&] {
        return readText(journal).contains(
            "\tAcknowledged\tActiveAcknowledged\tMedium\t123.4\t100\topal\tpump stopped\r\n");
    })) << readText(journal).toStdString();
}
