// "Comm Setup": the service settings and their reload by a running OstrelService, the monitor's
// own port and mode with the switch of its data source, entries that are refused, a
// machine-wide store that cannot be written, and the service's state and start/stop through a
// stand-in systemctl on PATH.

#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "ChildProcess.h"
#include "DateTime.h"
#include "MainMenus.h"
#include "MonitorLink.h"
#include "PropertyPage1.h"
#include "Pty.h"
#include "SetupFixture.h"
#include "Sockets.h"

using namespace lw;
using namespace lw::test;

namespace {

// Nothing listens on 1024 (the system hands out ports from 32768 on).
const Ini kNoService{{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1024"}}}};

// Fixture for the setup dialog. It puts a systemctl script ahead on PATH, fixes the clock and
// writes user settings with a client link address, so each test starts from the same files.
class CommSetupTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // A fixed clock of 9 December 2026, 14:05:09 gives event lines in the service tab a known
        // timestamp; see nowText.
        clock.fixed = encodeDateTime({2026, 12, 9, 14, 5, 9});
        writeUser(kNoService);
        // The window asks for the service's state whenever it is shown.
        standInSystemctl();
        // Each test starts with the service reported active.
        systemdSays("active");
    }
    void TearDown() override {
        // The base teardown runs first, then any service process started by a test is released.
        // PATH is restored only if this fixture saved it.
        SetupTest::TearDown();
        service.reset();
        if (!savedPath.isEmpty())
            qputenv("PATH", savedPath);
    }
    QString machineIni() const { return readText(settings() + "/machine.ini"); }
    // COM1 is the machine's first serial port when not mapped: no test may touch it.
    Ini::value_type noPorts() const { return {"Ports", {{"COM1", inDir("absent")}}}; }

    // systemctl on PATH is a stand-in: "show" prints the file `show` (exit code 0), "start" and
    // "stop" make it say active or inactive, unless the file `refuse` exists, whose text they
    // print to standard error, exiting 1. Every call is recorded in `calls`.
    void standInSystemctl() {
        // The script lives in the test folder, so its state files (show, refuse, calls) are also
        // per test.
        const QString bin = inDir("bin");
        QDir().mkpath(bin);
        const QString d = dir.path().c_str();
        writeFile(
            bin + "/systemctl",
            ("#!/bin/sh\n"
             "d='" +
             d +
             "'\n"
             "echo \"$*\" >> \"$d/calls\"\n"
             "case \"$1\" in\n"
             "show) cat \"$d/show\" ;;\n"
             "start|stop)\n"
             "  if [ -f \"$d/refuse\" ]; then cat \"$d/refuse\" >&2; exit 1; fi\n"
             "  [ \"$1\" = start ] && s=active || s=inactive\n"
             "  printf 'LoadState=loaded\\nActiveState=%s\\nSubState=x\\n' $s > \"$d/show\" ;;\n"
             "esac\n")
                .toUtf8());
        ::chmod(QFile::encodeName(bin + "/systemctl").constData(), 0755);
        // PATH is saved before it changes so TearDown can put it back. The script's folder goes
        // first, so it is found before any systemctl elsewhere on the path.
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + savedPath);
    }
    void systemdSays(const QString& active) {
        // Writes the show file in the same three-line form the script writes after start or stop.
        writeFile(inDir("show"),
                  ("LoadState=loaded\nActiveState=" + active + "\nSubState=x\n").toUtf8());
    }
    // Formats the fixed clock in US English, as the event lines show it.
    QString nowText() const {
        return QString::fromStdString(formatDateTime(*clock.fixed, Formats::enUS()));
    }

    // A service process started by a test, so that it ends with the fixture.
    std::unique_ptr<ChildProcess> service;
    QByteArray savedPath;
};

struct Reserved : ReservedPort {
    // Exposes the reserved number under the name the tests use.
    int port() const { return number(); }
};

TEST_F(CommSetupTest, TheServiceTabShowsTheStoredValuesAndApplyingThemUnchangedWritesNothing) {
    // Numbers outside the ranges the window offers, as a settings file edited by hand may hold
    // them: shown and kept as they are, not clamped. Nothing listens on port 1023.
    writeUser({{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1023"}}}});
    // A serial port number, debug level, TCP port and lowercase parity as a hand-edited file might
    // hold them. The dialog must show them as stored.
    writeMachine({noPorts(),
                  {"ComPortInfo",
                   {{"ComNumber", "4"},
                    {"Baud", "19200"},
                    {"Parity", "odd"},
                    {"DataBits", "7"},
                    {"StopBits", "2"}}},
                  {"Debug", {{"Debug", "-1"}}},
                  {"TCPPortInfo", {{"PortNumber", "60000"}}}});
    // Kept to prove that applying unchanged values leaves the machine file identical, byte for
    // byte.
    const QString machineBefore = machineIni();
    LevelwatchForm& w = start();
    // Kept to prove that the same link object survives an Apply that changes neither address nor
    // port.
    const IndyRx* link = w.link().Client();
    ASSERT_NE(link, nullptr);
    onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
        EXPECT_EQ(p.tabs().currentIndex(), PropertyPage1::ServiceTab);
        EXPECT_EQ(p.ServiceTCPPortSpinEdit().value(), 60000);
        EXPECT_EQ(p.ServiceDebugSpinEdit().value(), -1);
        EXPECT_EQ(p.ServiceSerialPortComboBox().currentText(), "COM4") << "named, though absent";
        EXPECT_EQ(p.ServiceBaudComboBox().currentText(), "19200");
        EXPECT_EQ(p.ServiceParityComboBox().currentText(), "odd") << "the text as stored";
        EXPECT_EQ(p.ServiceDataBitsComboBox().currentText(), "7");
        EXPECT_EQ(p.ServiceStopBitsComboBox().currentText(), "2");
        EXPECT_TRUE(p.ServiceActive().isChecked());
        EXPECT_EQ(p.IPAddress().text(), "127.0.0.1");
        EXPECT_EQ(p.TCPPort().value(), 1023);
        EXPECT_FALSE(p.IPAddress().isHidden());
        EXPECT_TRUE(p.ComboBoxBaud().isHidden()) << "serial controls hidden in service mode";
        p.ButtonApplyClick();
    });
    w.menus().PortSetup->trigger();
    // Exactly one dialog was shown, captioned "Comm Setup".
    EXPECT_EQ(dialogs.shown, QStringList{"Comm Setup"});
    EXPECT_EQ(lastResult, QDialog::Accepted);
    EXPECT_FALSE(w.propertyPage().ServiceChange());
    EXPECT_EQ(machineIni(), machineBefore);
    EXPECT_FALSE(w.propertyPage().TCPChange());
    EXPECT_EQ(w.link().Client(), link) << "same address and port: the link goes on";
    EXPECT_EQ(w.statusLine(), "Waiting for Service.");
    // The monitor's own settings are saved, the mode as a complementary pair.
    const QString user = userIni();
    // Each section is written with its keys in alphabetical order. The serial section says
    // Active=0 and the TCP section Active=1.
    EXPECT_TRUE(user.contains("[ComPortInfo]\nActive=0\nBaud=9600\n")) << user.toStdString();
    EXPECT_TRUE(user.contains("[TCPIPInfo]\nActive=1\nAddress=127.0.0.1\nPort=1023\n"))
        << user.toStdString();

    // Another of the service's values changed: all seven are written, the untouched ones as
    // they were stored.
    onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
        // Only the baud changes, yet the whole service section is written. Stored values such as
        // the lowercase parity and debug -1 are kept, and ServiceChange=1 flags the change for the
        // service.
        p.ServiceBaudComboBox().setEditText("9600");
        p.ButtonApplyClick();
    });
    w.PortSetupClick();
    EXPECT_TRUE(w.propertyPage().ServiceChange());
    const QString written = machineIni();
    for (const char* part : {"Baud=9600\n", "PortNumber=60000\n", "Debug=-1\n", "ComNumber=4\n",
                             "Parity=odd\n", "ServiceChange=1\n"})
        EXPECT_TRUE(written.contains(part)) << part << written.toStdString();
}

TEST_F(CommSetupTest, ANewDebugLevelWritesTheServiceSettingsAndTheRunningServiceReloads) {
    // The reserved number becomes the service's TCP port in the machine file.
    const auto relay = withSettablePort<Reserved>();
    writeMachine({noPorts(),
                  {"ComPortInfo", {{"ComNumber", "1"}}},
                  {"TCPPortInfo", {{"PortNumber", QString::number(relay->port())}}}});
    // The service gets the same home and settings folders as the window, so both read the same
    // machine.ini.
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{LEVELWATCH_BIN_DIR "/OstrelService"},
        ChildOptions{.env = {{"OSTREL_HOME", home().toStdString()},
                             {"OSTREL_SETTINGS_DIR", settings().toStdString()}}});
    LevelwatchForm& w = start();
    onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
        // With no debug level stored, the dialog shows 0.
        EXPECT_EQ(p.ServiceDebugSpinEdit().value(), 0);
        p.ServiceDebugSpinEdit().setValue(5);
        p.ButtonApplyClick();
    });
    w.PortSetupClick();
    EXPECT_EQ(lastResult, QDialog::Accepted);
    EXPECT_TRUE(w.propertyPage().ServiceChange());
    const QString written = machineIni();
    // The serial values that were never stored are written with defaults: 9600 baud, 8 data bits,
    // no parity and 1 stop bit.
    for (const QString& part :
         {QStringLiteral("[ComPortInfo]\nBaud=9600\nComNumber=1\nDataBits=8\nParity=None\n"
                         "StopBits=1\n"),
          QStringLiteral("[Debug]\nDebug=5\n"),
          QStringLiteral("[TCPPortInfo]\nPortNumber=%1\n").arg(relay->port())})
        EXPECT_TRUE(written.contains(part)) << part.toStdString() << written.toStdString();
    // The service sees the flag at its next poll tick, clears it and takes the new level.
    EXPECT_TRUE(waitFor(
        [&] {
            // The service polls, so this waits up to 20 seconds for it to clear the flag and log
            // the reload.
            return machineIni().contains("ServiceChange=0") &&
                   readText(file("OstrelServiceLog.txt")).contains("Settings Changed");
        },
        20000))
        << machineIni().toStdString() << readText(file("OstrelServiceLog.txt")).toStdString();
}

TEST_F(CommSetupTest, AMachineStoreThatCannotBeWrittenShowsDefaultsAndTheAdministratorMessage) {
    // A folder where the file should be: it reads as empty and refuses every write, root or not.
    QDir().mkpath(settings() + "/machine.ini");
    LevelwatchForm& w = start();
    onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
        // With an empty machine store, the service tab shows the monitor's own values: client port
        // 1024 and baud 9600.
        EXPECT_EQ(p.ServiceTCPPortSpinEdit().value(), 1024) << "the Client tab's port";
        EXPECT_EQ(p.ServiceBaudComboBox().currentText(), "9600") << "the monitor's port";
        p.ServiceDebugSpinEdit().setValue(5);
        p.ButtonApplyClick();
    });
    w.PortSetupClick();
    EXPECT_EQ(lastResult, QDialog::Accepted) << "the monitor's own settings were applied";
    // Exactly one message is shown for the machine store that could not be written.
    EXPECT_EQ(dialogs.messages,
              QStringList{"You must run as Administrator to save STMP settings."});
}

TEST_F(CommSetupTest, SwitchingToSerialStopsTheLinkAndOpensThePortAndBackStartsANewLink) {
    // A pseudo-terminal stands behind COM3, so opening that port succeeds with no hardware; COM1
    // still points at a missing path.
    Pty line;
    writeMachine({{"Ports", {{"COM1", inDir("absent")}, {"COM3", line.path().c_str()}}}});
    LevelwatchForm& w = start();
    ASSERT_NE(w.link().Client(), nullptr);
    onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
        p.tabs().setCurrentIndex(PropertyPage1::ClientTab);
        // Choosing serial mode shows the port controls and hides the address field.
        p.CommActive().click();
        EXPECT_FALSE(p.ComboBoxPort().isHidden());
        EXPECT_TRUE(p.IPAddress().isHidden());
        EXPECT_GE(p.ComboBoxPort().findText("COM3"), 0) << "listed: it is there";
        p.ComboBoxPort().setEditText("COM3");
        p.ComboBoxParity().setEditText("Odd"); // typed, not chosen
        p.ButtonApplyClick();
    });
    w.PortSetupClick();
    ASSERT_EQ(lastResult, QDialog::Accepted);
    EXPECT_TRUE(w.propertyPage().SerialChange());
    EXPECT_EQ(w.link().Client(), nullptr) << "one source at a time";
    EXPECT_TRUE(w.link().GetApdComPort1().isOpen());
    // The port number 3 is taken from the text "COM3".
    EXPECT_EQ(w.link().GetApdComPort1().portNumber(), 3);
    EXPECT_EQ(w.link().GetApdComPort1().lineSettings().parity, Parity::Odd);
    EXPECT_EQ(w.statusLine(), "COM port open 3.");
    QString user = userIni();
    // A typed parity is stored exactly as typed, "Odd", and the serial mode is saved as the
    // complementary pair Active=1 and Active=0.
    EXPECT_TRUE(user.contains("[ComPortInfo]\nActive=1\nBaud=9600\nComNumber=3\nDataBits=8\n"
                              "Parity=Odd\nStopBits=1\n"))
        << user.toStdString();
    EXPECT_TRUE(user.contains("[TCPIPInfo]\nActive=0\n")) << user.toStdString();

    onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
        EXPECT_TRUE(p.CommActive().isChecked());
        EXPECT_EQ(p.ComboBoxParity().currentText(), "Odd");
        // Switches back to service mode.
        p.ServiceActive().click();
        p.ButtonApplyClick();
    });
    w.PortSetupClick();
    ASSERT_EQ(lastResult, QDialog::Accepted);
    EXPECT_FALSE(w.propertyPage().TCPChange());
    // Address and port are unchanged, so TCPChange stays false, yet leaving serial mode still
    // makes a new client link and closes the port.
    EXPECT_NE(w.link().Client(), nullptr) << "a new link, though address and port are the same";
    EXPECT_FALSE(w.link().GetApdComPort1().isOpen());
    EXPECT_EQ(w.statusLine(), "Waiting for Service.");
    user = userIni();
    EXPECT_TRUE(user.contains("[ComPortInfo]\nActive=0\n")) << user.toStdString();
    EXPECT_TRUE(user.contains("[TCPIPInfo]\nActive=1\n")) << user.toStdString();
}

TEST_F(CommSetupTest, EntriesThatAreNotWhatTheyShouldBeAreNamedAndNothingIsSaved) {
    // Each case gives the mode to choose, the bad entry to type and the one message it must raise.
    struct Case {
        bool serial;
        std::function<void(PropertyPage1&)> type;
        QString message;
    } cases[] = {
        {true, [](PropertyPage1& p) { p.ComboBoxBaud().setEditText("fast"); },
         "Baud Rate on the \"Client\" tab: \"fast\" is not a whole number."},
        {true, [](PropertyPage1& p) { p.ComboBoxDataBits().setEditText("9"); },
         "Data Bits on the \"Client\" tab: 9 is not from 5 to 8."},
        {true, [](PropertyPage1& p) { p.ComboBoxPort().setEditText("LPT1"); },
         "Port on the \"Client\" tab: \"LPT1\" is not COM and a port number."},
        {false, [](PropertyPage1& p) { p.IPAddress().setText("192.168."); },
         "IP Address on the \"Client\" tab: \"192.168.\" is neither an IP address nor a host "
         "name."},
        {false, [](PropertyPage1& p) { p.ServiceStopBitsComboBox().setEditText("x"); },
         "Stop Bits on the \"Service\" tab: \"x\" is not a whole number."},
    };
    // Only the mapped COM1 is stored, so no case opens a real port.
    writeMachine({noPorts()});
    LevelwatchForm& w = start();
    const QString userBefore = userIni();
    const QString machineBefore = machineIni();
    for (const Case& c : cases) {
        // Clearing the messages per case makes each case check only its own message.
        dialogs.messages.clear();
        onNextDialog<PropertyPage1>([&](PropertyPage1& p) {
            (c.serial ? p.CommActive() : p.ServiceActive()).click();
            c.type(p);
            p.ButtonApplyClick();
            // A refused Apply leaves the dialog open for correction; the result after it closes is
            // Rejected.
            EXPECT_TRUE(p.isVisible()) << "open to be mended";
        });
        w.PortSetupClick();
        EXPECT_EQ(lastResult, QDialog::Rejected);
        EXPECT_EQ(dialogs.messages, QStringList{c.message});
    }
    // After all five refusals, neither settings file has changed and the client link is still
    // there.
    EXPECT_EQ(userIni(), userBefore);
    EXPECT_EQ(machineIni(), machineBefore);
    EXPECT_NE(w.link().Client(), nullptr);
}

TEST_F(CommSetupTest, TheAddressTakesIpAddressesAndHostNames) {
    LevelwatchForm& w = start();
    // The address field's validator is checked directly, without opening the dialog.
    const QValidator& v = *w.propertyPage().IPAddress().validator();
    for (const auto& [text, acceptable] :
         {std::pair{"192.168.1.20", true}, std::pair{"localhost", true},
          std::pair{"plant-server.example.com", true}, std::pair{"scada", true},
          std::pair{"192.168.", false}, std::pair{"plant server", false}, std::pair{"a1", false}}) {
        QString t = text;
        int pos = 0;
        // Only Acceptable counts as accepted. A partial entry such as "192.168." must give a lower
        // state.
        EXPECT_EQ(v.validate(t, pos) == QValidator::Acceptable, acceptable) << text;
    }
}

TEST_F(CommSetupTest, TheServiceStateAndStartStopComeFromSystemctl) {
    LevelwatchForm& w = start();
    PropertyPage1& p = w.propertyPage();
    // The tab is shown so that its state query and its polling run.
    p.show();
    struct Case {
        QString show;
        QString status;
        QString button; // empty: hidden
    } cases[] = {
        {"LoadState=loaded\nActiveState=activating\nSubState=start\n", "Service Start Pending", ""},
        {"LoadState=loaded\nActiveState=inactive\nSubState=dead\n", "Service Stopped",
         "Start Service"},
        // A state the window has no text for leaves the last one standing.
        {"LoadState=loaded\nActiveState=maintenance\nSubState=x\n", "Service Stopped", ""},
        {"LoadState=not-found\nActiveState=inactive\nSubState=dead\n", "Service Status Unknown",
         ""},
        {"", "Service Status Unknown", ""},
        {"LoadState=loaded\nActiveState=active\nSubState=running\n", "Service Running",
         "Stop Service"},
    };
    // Each case writes the show output, removes the call log and asks for the state. The test
    // waits first for the log to reappear, which proves the query ran, then for the status and the
    // button. The maintenance case expects the "Service Stopped" left by the case before it, so
    // the order of cases matters.
    for (const Case& c : cases) {
        writeFile(inDir("show"), c.show.toUtf8());
        QFile::remove(inDir("calls"));
        p.RefreshServiceStatus();
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(inDir("calls")); }));
        ASSERT_TRUE(waitFor([&] {
            return p.ServiceStatus().text() == c.status &&
                   p.ServiceButton().isHidden() == c.button.isEmpty();
        })) << c.show.toStdString()
            << " shows " << p.ServiceStatus().text().toStdString();
        if (!c.button.isEmpty()) {
            EXPECT_EQ(p.ServiceButton().text().remove('&'), c.button) << "the access key aside";
        }
    }
    // The first recorded call asks systemctl for the three properties of the service's unit.
    EXPECT_TRUE(readText(inDir("calls"))
                    .startsWith("show -p LoadState,ActiveState,SubState "
                                "OstrelService1\n"));
    // Asked again every second while the tab is shown.
    for (const auto& [active, status] :
         {std::pair{"inactive", "Service Stopped"}, std::pair{"active", "Service Running"}}) {
        systemdSays(active);
        ASSERT_TRUE(waitFor([&] { return p.ServiceStatus().text() == status; })) << active;
    }

    // The last state was active, so the button stops the service. The event line is the time, two
    // spaces, then the text.
    p.ServiceButton().click();
    EXPECT_EQ(p.ServiceStatusText().toPlainText(), nowText() + "  Service Stopping.");
    ASSERT_TRUE(waitFor([&] { return p.ServiceStatus().text() == "Service Stopped"; }));
    EXPECT_TRUE(readText(inDir("calls")).contains("stop OstrelService1\n"));
    ASSERT_TRUE(waitFor([&] { return !p.ServiceButton().isHidden(); }));
    EXPECT_EQ(p.ServiceButton().text().remove('&'), "Start Service");

    // Without the rights, systemctl's word is in the events and the state stays.
    writeFile(inDir("refuse"), "Failed to start OstrelService1.service: Access denied\n");
    p.ServiceButton().click();
    ASSERT_TRUE(waitFor([&] { return p.ServiceStatusText().toPlainText().contains("Access"); }));
    // The events hold the starting line followed by systemctl's error text, each with the
    // timestamp.
    EXPECT_EQ(p.ServiceStatusText().toPlainText(),
              nowText() + "  Service Starting.\n" + nowText() +
                  "  Failed to start OstrelService1.service: Access denied");
    ASSERT_TRUE(waitFor([&] { return !p.ServiceButton().isHidden(); }));
    // Because show was never rewritten, the state stays Stopped.
    EXPECT_EQ(p.ServiceStatus().text(), "Service Stopped");

    // The link reports the service's going into the same events.
    linkClosed(w.link());
    // This line has a single space after the time, unlike the start and stop lines.
    EXPECT_TRUE(p.ServiceStatusText().toPlainText().endsWith(nowText() + " Service Disconnected."));
    p.hide();
}

} // namespace
