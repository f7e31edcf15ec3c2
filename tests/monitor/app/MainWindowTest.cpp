// The main window on its own: start-up, flags, placement, regional settings, the small windows
// and the grid's updates from relayed blocks.

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include "DateTime.h"
#include "DetailForm.h"
#include "FrameBuilder.h"
#include "HistoryFile.h"
#include "LiveDataModel.h"
#include "LiveFeed.h"
#include "LiveGrid.h"
#include "MainMenus.h"
#include "MonitorFixture.h"
#include "MonitorLink.h"
#include "TrendPanel.h"

using namespace lw;
using namespace lw::test;

namespace {

// A port nothing listens on: the link keeps failing quietly.
const Ini kNoService{{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1"}}}};

// Looks up a column toggle by its object name among the form's column toggle actions and throws
// when none matches, so a misspelt name fails the test instead of yielding a reference to nothing.
QAction& toggle(LevelwatchForm& w, std::string_view item) {
    for (QAction* a : w.menus().columnToggles)
        if (a->objectName().toStdString() == item)
            return *a;
    throw std::runtime_error("no toggle " + std::string(item));
}

// What the service relays for a reply of `unit`, accepted at `time`.
TitcRecord relayed(const sim::UnitValues& unit, double time) {
    // Builds the reply a unit would send, sized by the register count for its display type, then
    // wraps it as the service's relay block stamped with `time` and copies it into a tmData
    // record, the same shape the link receives from the service.
    const std::vector<uint8_t> block =
        sim::relayBlock(sim::buildReply(unit, registerCountFor(unit.dispType)), time);
    TitcRecord r;
    r.command = Tcommands::tmData;
    std::copy(block.begin(), block.end(), r.RxData.begin());
    return r;
}

// One unit holding a single tank whose ID is also the unit address, cut to a byte. For example
// r200(7, 1234) gives address 7, tank 7, temperature 21, level 1234 and volume 3702; later tests
// read that level back as 123.4.
sim::UnitValues r200(uint32_t id, uint32_t level) {
    sim::UnitValues u;
    u.address = static_cast<uint8_t>(id);
    u.tanks = {{.id = id, .temperature = 21, .level = level, .volume = 3 * level}};
    return u;
}

// With no stored settings the form opens at the top-left corner, serial off and TCP on to
// localhost port 6000. The window is larger than its design size, the trend is shown and the grid
// starts empty.
TEST_F(MonitorTest, FirstStartOnAnEmptyMachineLinksToTheLocalService) {
    LevelwatchForm& w = start();
    EXPECT_EQ(w.windowTitle(), "Ostrel Levelwatch");
    EXPECT_EQ(w.statusLine(), "Waiting for Service.");
    EXPECT_EQ(w.link().ComActive(), 0);
    EXPECT_EQ(w.link().TCPActive(), 1);
    EXPECT_EQ(w.link().TCPAddress(), "localhost");
    EXPECT_EQ(w.link().TCPPort(), 6000);
    EXPECT_NE(w.link().Client(), nullptr);
    EXPECT_EQ(w.geometry().topLeft(), QPoint(0, 0));
    // Both sizes must exceed the design size of 675 by 530, while the minimum size stays at 250 by
    // 150.
    EXPECT_GT(w.width(), 675) << "more of the grid than the design size shows";
    EXPECT_GT(w.height(), 530);
    EXPECT_EQ(w.minimumSize(), QSize(250, 150));
    EXPECT_TRUE(w.trend().isVisibleTo(&w));
    EXPECT_TRUE(w.menus().Trend->isChecked());
    // The default columns: measurements and alarms shown, the rest hidden, relays never offered.
    EXPECT_TRUE(w.grid().columnShown(LiveColumn::Level));
    EXPECT_FALSE(w.grid().columnShown(LiveColumn::LevelAbove));
    EXPECT_FALSE(w.grid().columnShown(LiveColumn::Relay1));
    EXPECT_FALSE(toggle(w, "Relay1Col").isVisible());
    EXPECT_TRUE(toggle(w, "LevelCol").isChecked());
    // An empty table gives an empty poll list, which the service reads.
    EXPECT_EQ(readText(file("OstrelServicePoll.txt")), "");
    EXPECT_EQ(w.model().rowCount(), 0);
}

// The keyboard: the menus and their items keep their captions and have access keys, which open
// them; a dialog's buttons have theirs; the keys go to the grid first, not to the date picker.
TEST_F(MonitorTest, TheKeyboardReachesTheMenusAndStartsInTheGrid) {
    // Points the link at port 1 of the loopback address, where nothing listens, so no service
    // traffic reaches the form during the test.
    writeUser(kNoService);
    // Two rows give the Down key somewhere to go: from row 0 to row 1.
    writeLiveData({"7\tSeven\t1", "8\tEight\t1"});
    LevelwatchForm& w = start();
    // The expected captions in menu-bar order, each menu with its items in order, written without
    // the '&' access-key markers.
    const std::vector<std::pair<QString, QStringList>> menus{
        {"File", {"Print...", "Print Trend...", "Exit"}},
        {"Edit", {"Delete Tank", "Insert Tank"}},
        {"View", {"Historical Report...", "Monthly Report...", "Trend", "Alarms..."}},
        {"Setup", {"Comm Setup...", "Email Setup...", "Detail..."}},
        {"Help", {"Launch PDF Help...", "About..."}}};
    const QList<QAction*> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
    for (size_t m = 0; m < menus.size(); ++m) {
        const QAction& menu = *bar[static_cast<qsizetype>(m)];
        // Removing '&' turns the caption into the text the operator sees, so it can be compared
        // with the plain names above.
        EXPECT_EQ(QString(menu.text()).remove('&'), menus[m].first);
        // QKeySequence::mnemonic is empty when the text has no '&' marker, so a non-empty result
        // means the menu has an access key.
        EXPECT_FALSE(QKeySequence::mnemonic(menu.text()).isEmpty()) << menu.text().toStdString();
        QStringList items;
        for (QAction* item : menu.menu()->actions()) {
            const auto& toggles = w.menus().columnToggles;
            // Separators and the column toggles are skipped: the toggles vary with the columns on
            // offer and are checked in their own tests.
            if (item->isSeparator() ||
                std::find(toggles.begin(), toggles.end(), item) != toggles.end())
                continue;
            items << QString(item->text()).remove('&');
            EXPECT_FALSE(QKeySequence::mnemonic(item->text()).isEmpty())
                << item->text().toStdString();
        }
        EXPECT_EQ(items, menus[m].second);
    }

    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Keyboard focus must start in the grid; were it in the trend's date picker, Down would change
    // the day instead of the row.
    ASSERT_EQ(QApplication::focusWidget(), &w.grid());
    const double date = w.trend().date();
    // Down moves the grid's focused row from 0 to 1, and the unchanged trend date shows the key
    // never reached the picker.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(w.grid().focusedRow(), 1);
    EXPECT_EQ(w.trend().date(), date) << "the trend's day stays";

    // Alt+S opens "Setup", E its "Email Setup..."; there Alt+T is "Test Email".
    dialogs.answer = [&](QDialog& d) {
        // The hook shows and activates the dialog itself, so that key clicks sent to it reach a
        // window that is active.
        d.show();
        d.activateWindow();
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &d; }));
        // Alt+T must press "Test Email". With no address typed, the form answers with a message,
        // which the next wait catches.
        QTest::keyClick(&d, Qt::Key_T, Qt::AltModifier);
        EXPECT_TRUE(waitFor([&] { return !dialogs.messages.isEmpty(); })) << "clicked in a moment";
        d.hide();
        // Hiding the dialog and returning Rejected ends it as if the operator had cancelled, so
        // the test does not hang on a modal dialog.
        return QDialog::Rejected;
    };
    // Alt+S opens "Setup" as a popup; E, its "Email Setup..." access key, is sent to that popup
    // once it is active.
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_E);
    ASSERT_TRUE(waitFor([&] { return dialogs.shown.contains("Email Setup"); }));
    EXPECT_EQ(dialogs.messages,
              QStringList{"No test email address given: type one into Test Email Address."});
}

// A stored COM number is used only if its device exists, otherwise the first present port from
// COM1 up, and port 2 when none exists. Cases: stored 7 with only 3 present gives 3; none stored
// with 50 present gives 50; stored 4 with 2 and 4 present gives 4; stored 9 with none present
// gives 2.
TEST_F(MonitorTest, TheStoredPortIsUsedWhenItIsThereElseTheFirstPortThereIs) {
    struct Case {
        QString stored; // empty: none stored
        std::vector<int> present;
        int port;
    };
    const std::vector<Case> cases{
        {"7", {3}, 3}, {"", {50}, 50}, {"4", {2, 4}, 4}, {"9", {}, 2} /* the design default */};
    for (const Case& c : cases) {
        Ini machine;
        // Every COM1 to COM50 is first mapped to a missing path, so only the ports the case lists
        // exist.
        for (int n = 1; n <= 50; ++n)
            machine["Ports"][QStringLiteral("COM%1").arg(n)] = inDir("absent");
        for (int n : c.present) {
            const QString device = inDir(QStringLiteral("device%1").arg(n));
            // An empty file is enough to make a port's device present.
            writeFile(device, "");
            machine["Ports"][QStringLiteral("COM%1").arg(n)] = device;
        }
        writeMachine(machine);
        Ini user = kNoService;
        if (!c.stored.isEmpty())
            user["ComPortInfo"]["ComNumber"] = c.stored;
        writeUser(user);
        // The stored number is streamed so a failing case names itself.
        EXPECT_EQ(start().link().GetApdComPort1().portNumber(), c.port) << c.stored.toStdString();
        // Destroying the form before the next case makes the next start() read the new machine and
        // user settings afresh.
        window.reset();
    }
}

// Hiding a column also hides its trend series and writes the flag to user.ini, from which a later
// start restores it.
TEST_F(MonitorTest, AColumnToggleHidesColumnAndSeriesAndIsRemembered) {
    writeUser(kNoService);
    {
        LevelwatchForm& w = start();
        toggle(w, "LevelCol").trigger();
        EXPECT_FALSE(w.grid().columnShown(LiveColumn::Level));
        // Only the Level series follows the Level column; Volume stays shown.
        EXPECT_FALSE(w.trend().seriesShown(TrendSeries::Level));
        EXPECT_TRUE(w.trend().seriesShown(TrendSeries::Volume));
        // The trend toggle alone writes nothing; the next column toggle writes it too.
        w.menus().Trend->trigger();
        EXPECT_FALSE(w.trend().isVisibleTo(&w));
        // The trend flag lives in memory until some column toggle saves the flags, and that save
        // then carries it along.
        EXPECT_FALSE(userIni().contains("ShowTrend=0"));
        toggle(w, "Input1Col").trigger();
        const QString ini = userIni();
        EXPECT_TRUE(ini.contains("ShowLevel=0"));
        EXPECT_TRUE(ini.contains("ShowInput1=1"));
        EXPECT_TRUE(ini.contains("ShowTrend=0"));
        // Relay columns are shown only from hand-set flags, so a save must never write them back.
        EXPECT_FALSE(ini.contains("ShowRelay")) << "the relay flags are never written";
        // Closing the first form before the second start makes the restart read only what was
        // written to user.ini.
        window.reset();
    }
    LevelwatchForm& again = start();
    EXPECT_FALSE(again.grid().columnShown(LiveColumn::Level));
    EXPECT_FALSE(toggle(again, "LevelCol").isChecked());
    EXPECT_TRUE(again.grid().columnShown(LiveColumn::Input1));
    EXPECT_FALSE(again.trend().isVisibleTo(&again));
}

// A hand-set ShowRelay2 flag shows the Relay2 column; a relay that is True paints its cell green
// (0, 128, 0), while False or blank paints it white.
TEST_F(MonitorTest, AHandSetRelayFlagShowsTheRelayInItsColours) {
    Ini user = kNoService;
    // The section name is used as spelled, since the form reads it under that name.
    user["Properities"]["ShowRelay2"] = "1";
    writeUser(user);
    // Three rows for Relay2: True, False and an empty field, to check that a blank reads like
    // False.
    writeFile(file("LiveData.txt"), "ID\tRelay2\r\n1\tTrue\r\n2\tFalse\r\n3\t\r\n");
    LevelwatchForm& w = start();
    EXPECT_TRUE(w.grid().columnShown(LiveColumn::Relay2));
    EXPECT_FALSE(w.grid().columnShown(LiveColumn::Relay1));
    const int col = static_cast<int>(LiveColumn::Relay2);
    const auto colour = [&](int row) {
        return w.model().index(row, col).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    EXPECT_EQ(colour(0), QColor(0, 128, 0));
    EXPECT_EQ(colour(1), QColor(Qt::white));
    EXPECT_EQ(colour(2), QColor(Qt::white));
    // Only relay columns carry a background role; other cells leave it unset so the grid's own
    // colours show.
    EXPECT_FALSE(
        w.model().index(0, static_cast<int>(LiveColumn::Level)).data(Qt::BackgroundRole).isValid());

    // The operator sets a relay with a click on its box; the table is saved at once.
    w.show();
    const QRect box = w.grid().visualRect(w.model().index(1, col));
    // A click at the centre of row 1's relay cell flips it from False to True.
    QTest::mouseClick(w.grid().viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(w.model().LiveData()[1].Relay2, true);
    const QStringList lines = readText(file("LiveData.txt")).split('\n');
    ASSERT_GE(lines.size(), 3);
    // lines[0] is the header, so lines[2] is the row of ID 2, which must already hold True on
    // disk.
    EXPECT_TRUE(lines[2].startsWith("2\t") && lines[2].contains("True")) << "saved at once";
    EXPECT_EQ(colour(1), QColor(0, 128, 0));
}

// The size is saved while the window is resized and the position when it closes; both go to
// user.ini.
TEST_F(MonitorTest, APlacementIsSavedOnResizeAndOnClose) {
    writeUser(kNoService);
    LevelwatchForm& w = start();
    w.show();
    w.resize(900, 600);
    // Waits, since the save runs only once the resize event has been handled by the event loop.
    ASSERT_TRUE(waitFor([&] { return userIni().contains("Width=900"); }));
    EXPECT_TRUE(userIni().contains("Height=600"));
    w.move(40, 30);
    w.close();
    // The move alone is not waited for; the close must write Left and Top itself.
    EXPECT_TRUE(userIni().contains("Left=40"));
    EXPECT_TRUE(userIni().contains("Top=30"));
}

// Without a stored placement the window opens as wide as the default columns need, within the
// screen; the trend and the grid share it through the splitter, whose place the operator drags
// and which is kept with the placement; a small window keeps rows of the grid in sight.
TEST_F(MonitorTest, TheWindowOpensLargeEnoughAndTheSplitterPlaceIsKept) {
    writeUser(kNoService);
    writeLiveData({"1\tOne\t1", "2\tTwo\t1", "3\tThree\t1", "4\tFour\t1", "5\tFive\t1"});
    // A shown window lays itself out from its event loop, so sizes after a resize are checked only
    // once waitFor sees the expected layout.
    const auto settle = [](const std::function<bool()>& laidOut) {
        return waitFor(laidOut); // a shown window lays itself out from its event loop
    };
    int kept = 0;
    {
        LevelwatchForm& w = start();
        w.show();
        const QRect free = w.screen()->availableGeometry();
        EXPECT_TRUE(free.contains(w.frameGeometry()));
        int columns = 0;
        for (int c = 0; c < w.model().columnCount(); ++c)
            if (!w.grid().isColumnHidden(c))
                columns += w.grid().columnWidth(c);
        // Either the viewport fits the summed widths of all visible columns, or the window reaches
        // the screen's width, allowing 16 pixels for the frame.
        EXPECT_TRUE(w.grid().viewport()->width() >= columns || w.width() >= free.width() - 16)
            << "every default column, or as wide as the screen allows";
        EXPECT_EQ(w.trend().height(), 215) << "the design layout";
        const int row = w.grid().rowHeight(0);
        // With five rows loaded, the grid's viewport must be at least five row heights tall.
        EXPECT_GE(w.grid().viewport()->height(), 5 * row) << "every row in sight";

        auto& splitter = dynamic_cast<QSplitter&>(*w.centralWidget());
        // Shrinking to 260 pixels must shrink the trend below its design height of 215 while at
        // least three grid rows stay in sight.
        w.resize(w.width(), 260);
        ASSERT_TRUE(settle([&] { return w.trend().height() < 215; }));
        EXPECT_GE(w.grid().viewport()->height(), 3 * row) << "the trend gives way first";
        // Growing to 900 pixels lets the grid pass 400 pixels and also lets the trend grow past
        // 215.
        w.resize(w.width(), 900);
        ASSERT_TRUE(settle([&] { return w.grid().height() > 400; }));
        EXPECT_GT(w.trend().height(), 215) << "a tall window gives the chart room too";

        // The operator drags the splitter 60 pixels down.
        const int before = w.trend().height();
        // QSplitter's handle 0 is never shown, so handle 1, between the first two panes, is the
        // one the operator drags.
        QSplitterHandle& handle = *splitter.handle(1);
        const QPoint grip = handle.rect().center();
        // Press, move 60 pixels down, then release with no buttons held, all sent straight to the
        // handle as a drag would arrive.
        for (const auto& [type, at, held] :
             {std::tuple{QEvent::MouseButtonPress, grip, Qt::LeftButton},
              std::tuple{QEvent::MouseMove, grip + QPoint(0, 60), Qt::LeftButton},
              std::tuple{QEvent::MouseButtonRelease, grip + QPoint(0, 60), Qt::NoButton}}) {
            QMouseEvent event(type, at, handle.mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(&handle, &event);
        }
        // The trend is expected to grow by exactly the drag: a trend of 300 pixels becomes 360.
        kept = before + 60;
        EXPECT_EQ(w.trend().height(), kept);
        w.close();
        // Closing saves the splitter place as TrendHeight beside the placement.
        EXPECT_TRUE(userIni().contains(QString("TrendHeight=%1").arg(kept)));
        EXPECT_TRUE(userIni().contains("Height=900"));
        window.reset();
    }
    LevelwatchForm& again = start();
    again.show();
    // The second start takes its height and trend height from the stored placement, not from the
    // default layout.
    EXPECT_EQ(again.height(), 900) << "the stored placement";
    EXPECT_EQ(again.trend().height(), kept);
}

// When user.ini cannot be written, the operator is told once, and the hidden column stays hidden
// until the program ends.
TEST_F(MonitorTest, AFailedSettingsWriteIsToldAndTheChoiceStaysForTheRun) {
    writeUser(kNoService);
    LevelwatchForm& w = start();
    // A folder where the settings file should be: no one, not even root, can write it.
    QFile::remove(settings() + "/user.ini");
    // A folder at the file's path makes the write fail whatever the process's permissions are.
    QDir().mkpath(settings() + "/user.ini");
    toggle(w, "VolCol").trigger();
    EXPECT_EQ(dialogs.messages,
              QStringList{"Could not update Windows Registry. Check user permissions."});
    // The failed save does not undo the toggle.
    EXPECT_FALSE(w.grid().columnShown(LiveColumn::Volume));
}

// A relayed block updates only the first row with the unit's tank ID. It signals each changed cell
// of that row on its own, with no model reset, and saves LiveData.txt.
TEST_F(MonitorTest, RelayedBlocksUpdateOnlyTheCellsTheyChange) {
    writeUser(kNoService);
    // ID 7 appears twice, so the test can show that the later row with the same ID is left alone.
    writeLiveData({"7\tSeven\t1", "8\tEight\t1", "7\tShadow\t1"});
    const double blockTime = encodeDateTime({2026, 12, 9, 14, 5, 9});
    // Date-times count in days, so 1.0 / 86400 is one second after the block time.
    clock.fixed = blockTime + 1.0 / 86400; // the block comes in fresh: the row is not stale
    LevelwatchForm& w = start();
    QSignalSpy resets(&w.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&w.model(), &QAbstractItemModel::dataChanged);
    w.link().OnMyMessage(relayed(r200(7, 1234), blockTime));

    const TankRecord& seven = w.model().LiveData()[0];
    // The raw level 1234 is read as 123.4.
    EXPECT_EQ(seven.Level, 123.4);
    EXPECT_EQ(seven.DateTime, blockTime) << "a relayed reading is timed by the service";
    // Level is still unset on the duplicate row.
    EXPECT_FALSE(w.model().LiveData()[2].Level) << "only the first row with the ID";
    EXPECT_EQ(resets.count(), 0);
    std::set<int> columns;
    for (const QList<QVariant>& change : changes) {
        // Each dataChanged carries its top-left and bottom-right index; both must be the same cell
        // of row 0.
        const auto from = change[0].value<QModelIndex>(), to = change[1].value<QModelIndex>();
        EXPECT_EQ(from, to) << "one cell at a time";
        EXPECT_EQ(from.row(), 0);
        columns.insert(from.column());
    }
    EXPECT_TRUE(columns.contains(static_cast<int>(LiveColumn::Level)));
    EXPECT_FALSE(columns.contains(static_cast<int>(LiveColumn::TankName)));
    EXPECT_TRUE(w.statusLine().endsWith(" Seven parsed new data")) << w.statusLine().toStdString();
    const QString saved = readText(file("LiveData.txt"));
    // The saved row shows the level at one decimal, and the time follows in the M/d/yyyy h:mm:ss
    // AP form below.
    EXPECT_TRUE(saved.contains("7\tSeven\t0\t123.4\t")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("12/9/2026 2:05:09 PM"));

    // The same values again: only the time and the plain values are written.
    changes.clear();
    // The same unit five seconds later must not signal the Level cell again, since its value did
    // not change.
    w.link().OnMyMessage(relayed(r200(7, 1234), blockTime + 5.0 / 86400));
    for (const QList<QVariant>& change : changes)
        EXPECT_NE(change[0].value<QModelIndex>().column(), static_cast<int>(LiveColumn::Level));
}

// A row with a reading older than the stale limit turns grey, gains a tooltip with its age and is
// counted, while its values stay shown.
TEST_F(MonitorTest, ARowWithoutAnUpdateForLongerThanTheLimitIsDrawnStaleAndCounted) {
    writeUser(kNoService);
    writeLiveData({"7\tSeven\t1", "8\tEight\t1"});
    const double blockTime = encodeDateTime({2026, 12, 9, 14, 5, 9});
    clock.fixed = blockTime;
    LevelwatchForm& w = start();
    w.link().OnMyMessage(relayed(r200(7, 1234), blockTime));
    // The limit here is 30 seconds.
    EXPECT_EQ(w.model().staleAfterSeconds(), 30) << "three sweeps of the service, at least 30 s";
    const QModelIndex level = w.model().index(0, static_cast<int>(LiveColumn::Level));

    // At 29 seconds the row is still within the 30-second limit, so it has no foreground colour
    // and nothing is counted.
    clock.fixed = blockTime + 29.0 / 86400;
    w.refreshStale();
    EXPECT_FALSE(w.model().data(level, Qt::ForegroundRole).isValid());
    EXPECT_EQ(w.staleCount(), "");

    QSignalSpy changes(&w.model(), &QAbstractItemModel::dataChanged);
    // 125 seconds past the reading is 2 minutes 5 seconds, the age the tooltip must show.
    clock.fixed = blockTime + 125.0 / 86400;
    w.refreshStale();
    // The row repaints once, when it turns stale.
    EXPECT_EQ(changes.count(), 1) << "the row repaints once, when it turns stale";
    EXPECT_EQ(w.model().data(level, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
    EXPECT_EQ(w.model().data(level, Qt::ToolTipRole).toString(),
              "No update for 2 min 5 s (Last Update 12/9/2026 2:05:09 PM)");
    EXPECT_EQ(w.model().data(level, Qt::DisplayRole).toString(), "123.4") << "values stay";
    // Row 1 was never updated, so it is never stale.
    EXPECT_FALSE(w.model().isStaleRow(1)) << "a row never updated has nothing to be stale";
    EXPECT_EQ(w.staleCount(), "1 stale tank(s)");
    // A second refresh at the same time finds nothing newly stale and signals nothing.
    w.refreshStale();
    EXPECT_EQ(changes.count(), 1);

    // A new frame makes it fresh again.
    w.link().OnMyMessage(relayed(r200(7, 1240), *clock.fixed));
    w.refreshStale();
    EXPECT_FALSE(w.model().isStaleRow(0));
    EXPECT_EQ(w.staleCount(), "");
}

// StaleAfter set to 0 switches greying off.
TEST_F(MonitorTest, AStaleLimitOfNoneNeverGreysARow) {
    Ini ini = kNoService;
    ini["Properities"]["StaleAfter"] = "0";
    writeUser(ini);
    writeLiveData({"7\tSeven\t1"});
    const double blockTime = encodeDateTime({2026, 12, 9, 14, 5, 9});
    // Here 30 is in days, not seconds, so the reading is a month old and would be stale under any
    // limit.
    clock.fixed = blockTime + 30;
    LevelwatchForm& w = start();
    w.link().OnMyMessage(relayed(r200(7, 1234), blockTime));
    w.refreshStale();
    EXPECT_FALSE(w.model().isStaleRow(0));
    EXPECT_EQ(w.staleCount(), "");
}

// Relayed frames send no mail and write no history, since the service does both. Once the form
// owns the serial port, a serial frame with changed alarms sends one alarm mail and writes a
// history row.
TEST_F(MonitorTest, OnlyTheOwnerOfThePortMailsAlarmChangesAndWritesHistory) {
    writeUser(kNoService);
    writeLiveData({"7\tSeven\t1"});
    clock.fixed = encodeDateTime({2026, 12, 9, 14, 5, 9});
    LevelwatchForm& w = start();
    const HistoryFile history(home().toStdString(), w.formats());
    sim::UnitValues unit = r200(7, 1234);
    unit.alarms = 1;
    // A reply of 24 registers, the count given to NewTankData below.
    const auto frame = [](const sim::UnitValues& u) {
        return FrameBuffer::fromBytes(sim::buildReply(u, 24));
    };

    // Linked to the service: the service mails and writes history.
    w.feed().NewTankData(frame(unit), 24, FrameSource::Relayed);
    w.EmailTimerTimer();
    EXPECT_TRUE(mail.alarms.empty());
    EXPECT_EQ(mail.passes, 0);
    EXPECT_FALSE(std::filesystem::exists(history.path(7, *clock.fixed)));

    // ComActive set to 1 makes the form the port's owner, so the serial frame below, with alarms
    // changed from 1 to 0, sends one mail.
    w.link().setComActive(1);
    unit.alarms = 0;
    w.feed().NewTankData(frame(unit), 24, FrameSource::Serial);
    ASSERT_EQ(mail.alarms.size(), 1u);
    EXPECT_EQ(mail.alarms[0].Subject, "Seven Alarm Change - 12/9/2026 2:05:09 PM");
    EXPECT_EQ(mail.alarms[0].Alarm1, "False");
    const QString rows = QString::fromStdString(readFile(history.path(7, *clock.fixed)));
    // History rows use a day-first, 24-hour time, unlike the M/d/yyyy form of the grid and the
    // mail subject.
    EXPECT_TRUE(rows.contains("12/09/2026 14:05:09\t0\t123.4\t")) << rows.toStdString();
    w.EmailTimerTimer();
    // The email timer's pass is counted only now that the form owns the port.
    EXPECT_EQ(mail.passes, 1);
}

TEST_F(MonitorTest, ALearnedDisplayTypeLeavesTheServicesPollListAlone) {
    writeUser(kNoService);
    writeLiveData({"7\tSeven\t1", "8\tEight\t1"});
    LevelwatchForm& w = start();
    const QString polls = file("OstrelServicePoll.txt");
    // The file's date is moved back a day so any rewrite would show as a changed modification
    // time.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    const auto age = [&] { return QFileInfo(polls).lastModified(); };
    {
        // QFileDevice::setFileTime needs an open file, hence the ReadWrite open.
        QFile f(polls);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The first frame of a tank gives its row a display type: the list is rebuilt, but the
    // file's date, which makes the service start its sweep over, stays.
    w.link().OnMyMessage(relayed(r200(7, 1234), 46000));
    // The frame set the row's display type to 0.
    EXPECT_EQ(w.model().LiveData()[0].DispType, 0);
    // The unchanged date shows that learning the type did not rewrite the file.
    EXPECT_EQ(age(), old);
    // After the delete, the poll list holds only ID 8 and is written with a new date.
    w.DeleteTankClick();
    EXPECT_NE(age(), old) << "a new list is written";
    EXPECT_EQ(readText(polls), "8\r\n");
}

TEST_F(MonitorTest, StatusBlocksAndBrokenBlocksDecodeNothing) {
    writeUser(kNoService);
    writeLiveData({"7\tSeven\t1"});
    LevelwatchForm& w = start();
    QSignalSpy service(&w.link(), &MonitorLink::serviceStatusChanged);
    TitcRecord status;
    status.command = Tcommands::tmData;
    // A status block carries the service's text, which becomes the link's ServiceStatus and the
    // status line, with one serviceStatusChanged signal.
    const RelayBlock block = makeStatusBlock("polling 3 units");
    std::copy(block.begin(), block.end(), status.RxData.begin());
    w.link().OnMyMessage(status);
    EXPECT_EQ(w.link().ServiceStatus(), "polling 3 units");
    EXPECT_EQ(w.statusLine(), "polling 3 units");
    ASSERT_EQ(service.count(), 1);

    TitcRecord broken = relayed(r200(7, 1234), 46000);
    // Flipping every bit of byte 20 breaks the block: the status line says "Data Received" but the
    // row's level stays unset.
    broken.RxData[20] ^= 0xFF;
    w.link().OnMyMessage(broken);
    EXPECT_EQ(w.statusLine(), "Data Received");
    EXPECT_FALSE(w.model().LiveData()[0].Level);

    // On a closed link the status line names the service as disconnected, and the last signal's
    // text ends with " Service Disconnected.".
    linkClosed(w.link());
    EXPECT_EQ(w.statusLine(), "Ostrel Service: Disconnected.");
    EXPECT_TRUE(service.last()[0].toString().endsWith(" Service Disconnected."));
}

TEST_F(MonitorTest, TheStatusLineClearsAfterTenSeconds) {
    writeUser(kNoService);
    LevelwatchForm& w = start();
    w.UpdateStatus("hello");
    EXPECT_TRUE(w.Timer3().isActive());
    // The status timer runs once per message, with an interval of 10000 ms.
    EXPECT_EQ(w.Timer3().interval(), 10000);
    // Calling the timer's handler directly stands in for the 10-second wait and must clear the
    // line.
    w.Timer3Timer();
    EXPECT_EQ(w.statusLine(), "");
}

TEST_F(MonitorTest, TheRegionalSettingsAreReadOnceMoreAtTheirFirstChange) {
    writeUser(kNoService);
    writeFile(file("LiveData.txt"), "ID\tLevel\r\n1\t12.5\r\n");
    // The first formats are used at start and the second at the first LocaleChange. The third is
    // never read, because later changes are not followed.
    regionalFormats = {Formats::enUS(), Formats::commaDecimal(), Formats::enUS()};
    LevelwatchForm& w = start();
    const QModelIndex level = w.model().index(0, static_cast<int>(LiveColumn::Level));
    EXPECT_EQ(level.data().toString(), "12.5");
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(level.data().toString(), "12,5");
    // The date format stays M/d/yyyy after the change.
    EXPECT_EQ(w.formats().shortDateFormat, "M/d/yyyy");
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(level.data().toString(), "12,5") << "later changes are not followed";
}

TEST_F(MonitorTest, TheLastUpdateColumnShowsTheWholeTimeInTheDesktopsFont) {
    writeUser(kNoService);
    writeFile(file("LiveData.txt"), "ID\tDateTime\r\n1\t12/28/2026 10:58:58 AM\r\n");
    // A 24-hour clock at start, then a change to a 12-hour clock with its longer texts.
    regionalFormats = {Formats::commaDecimal(), Formats::enUS()};
    LevelwatchForm& w = start();
    w.show();
    const int column = static_cast<int>(LiveColumn::DateTime);
    const QModelIndex time = w.model().index(0, column);
    // What the cell asks of its column, as the grid's delegate measures it.
    const auto needed = [&] {
        QStyleOptionViewItem option;
        option.initFrom(&w.grid());
        option.font = w.grid().font();
        option.widget = &w.grid();
        return w.grid().itemDelegate()->sizeHint(option, time).width();
    };
    const auto fits = [&] { return needed() <= w.grid().columnWidth(column); };
    EXPECT_EQ(time.data().toString(), "12/28/2026 10:58:58");
    EXPECT_TRUE(fits());
    // The column never falls below 169 pixels, even when its text needs less.
    EXPECT_GE(w.grid().columnWidth(column), 169) << "never narrower than its own width";
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(time.data().toString(), "12/28/2026 10:58:58 AM");
    // After the switch the longer 12-hour text, with " AM", must still fit, so the column must
    // widen with the formats.
    EXPECT_TRUE(fits()) << needed() << " > " << w.grid().columnWidth(column);
}

TEST_F(MonitorTest, F1OpensTheManualAndAMissingManualIsSaid) {
    writeUser(kNoService);
    LevelwatchForm& w = start();
    w.menus().LaunchHelp->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    // With no manual on disk, the message names the missing file and nothing is opened.
    EXPECT_TRUE(dialogs.messages[0].contains("470-471 Levelwatch Software_v2.02.1.pdf"));
    EXPECT_TRUE(dialogs.opened.isEmpty());

    const QString manual = file("470-471 Levelwatch Software_v2.02.1.pdf");
    // A file with only a PDF header is enough for the form to find the manual.
    writeFile(manual, "%PDF-1.4\n");
    // F1 wherever the focus is in the window, here in the grid.
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.grid().setFocus();
    // F1 sent to the grid, not to the window, shows the key works wherever the focus is.
    QTest::keyClick(&w.grid(), Qt::Key_F1);
    EXPECT_EQ(dialogs.opened, QStringList{manual});
    // When the viewer fails to open, a second message is added.
    dialogs.openSucceeds = false;
    w.menus().LaunchHelp->trigger();
    EXPECT_EQ(dialogs.messages.size(), 2) << "no viewer is said too";
}

TEST_F(MonitorTest, TheAboutBoxAndTheDetailWindow) {
    writeUser(kNoService);
    LevelwatchForm& w = start();
    w.AboutClick();
    EXPECT_EQ(dialogs.shown, QStringList{"About Ostrel Levelwatch"});

    w.DetailMenuClick();
    DetailForm& d = w.detail();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "Detail Data");
    d.addLine("one");
    d.addLine("two");
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.text(), "one\ntwo") << "closing keeps the lines";
    d.Clear();
    EXPECT_EQ(d.lineCount(), 0);

    // A DetailForm limited to 3 lines: the fourth addLine empties the text instead of dropping the
    // oldest line.
    DetailForm small(nullptr, 3);
    for (const char* line : {"1", "2", "3"})
        small.addLine(line);
    EXPECT_EQ(small.lineCount(), 3);
    small.addLine("4");
    EXPECT_EQ(small.lineCount(), 0) << "past the limit the text is emptied";
}

// "abc" in the Level field of row 2 makes the load stop there. Row 1 is kept, the whole file is
// copied unchanged to LiveData.txt.damaged, and the error goes to both the Detail window and the
// status line.
TEST_F(MonitorTest, AnUnreadableLiveDataFileIsKeptAndSaid) {
    writeUser(kNoService);
    const QByteArray text = "ID\tTankName\tLevel\r\n1\tOne\t1.5\r\n2\tTwo\tabc\r\n3\tThree\t2\r\n";
    writeFile(file("LiveData.txt"), text);
    LevelwatchForm& w = start();
    EXPECT_EQ(w.model().rowCount(), 1) << "the rows before the fault stay";
    EXPECT_EQ(readText(file("LiveData.txt.damaged")), text);
    EXPECT_TRUE(w.detail().text().startsWith("ERROR: LiveData.LoadFromTextFile"));
    EXPECT_TRUE(w.statusLine().startsWith("ERROR: LiveData.LoadFromTextFile"));
}

} // namespace
