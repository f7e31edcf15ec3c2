/*
 * Checks the settings readers, writers and report against real store files held in a temporary
 * folder. The fixture points OSTREL_SETTINGS_DIR at that folder before each test and clears it
 * afterwards, so every Profile built inside a test body finds its machine.ini and user.ini there.
 * Tests either store texts through a Profile or write a whole file directly, then check what the
 * read functions return, the layout left on disk, or the lines of machineSettingsReport. Because
 * gtest builds a new fixture for each test, each test starts with an empty folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "QtFiles.h"
#include "Settings.h"
#include "SettingsReport.h"

using namespace lw;

namespace {

// Both stores in a temporary folder, as the programs find them through OSTREL_SETTINGS_DIR.
class SettingsTest : public ::testing::Test {
protected:
    // SetUp runs before the test body, so any Profile built in the body already resolves to the
    // temporary folder; a Profile built outside a test would not.
    void SetUp() override { qputenv("OSTREL_SETTINGS_DIR", QFile::encodeName(dir.path())); }
    // Clearing the variable keeps it from naming a folder that is removed along with the fixture.
    void TearDown() override { qunsetenv("OSTREL_SETTINGS_DIR"); }

    // Returns a store file's raw text, so a test can check the layout written to disk and not only
    // what the readers give back.
    QString stored(const QString& file) const { return lw::test::readText(dir.filePath(file)); }

    // The QTemporaryDir is removed with its files when the fixture is destroyed, so no store
    // carries over from one test to the next.
    QTemporaryDir dir;
};

} // namespace

TEST_F(SettingsTest, EmptyMachineGivesEveryDefault) {
    // Both Profiles are built while neither file exists, and every read below goes through them
    // unchanged.
    const Profile machine(SettingsScope::Machine);
    const Profile user(SettingsScope::User);

    // The collector: COM1 at 9600, no parity, 8 data bits, 1 stop bit, relay on 6000, level 0.
    EXPECT_EQ(readSerialSettings(machine, SettingsScope::Machine),
              (SerialSettings{1, 9600, Parity::None, 8, 1}));
    EXPECT_EQ(readInteger(machine, Setting::ServicePortNumber), 6000);
    EXPECT_EQ(readInteger(machine, Setting::Debug), 0);
    EXPECT_EQ(readInteger(machine, Setting::ServiceChange), 0);
    // With no file, Security is None. An empty stored Security text reads as Unknown instead (see
    // the security table further on), so a missing key and an empty one are not the same.
    EXPECT_EQ(readSmtpSettings(machine), (SmtpSettings{"", "", "", 25, SmtpAuth::Default, "", "",
                                                       "", SmtpSecurity::None, ""}));

    // The operator's program: service mode, linked to localhost:6000, 675 x 530 at 0,0.
    EXPECT_EQ(readInteger(user, Setting::ComActive), 0);
    EXPECT_EQ(readInteger(user, Setting::TcpActive), 1);
    EXPECT_EQ(readString(user, Setting::TcpAddress), "localhost");
    EXPECT_EQ(readInteger(user, Setting::TcpPort), 6000);
    EXPECT_EQ(readSerialSettings(user, SettingsScope::User),
              (SerialSettings{1, 9600, Parity::None, 8, 1}));
    // With caller defaults passed and nothing stored, all five values come back exactly as given;
    // the built-in 1, 9600, None, 8, 1 apply only when no defaults are passed.
    EXPECT_EQ(readSerialSettings(user, SettingsScope::User, {3, 4800, Parity::Even, 7, 2}),
              (SerialSettings{3, 4800, Parity::Even, 7, 2}))
        << "the caller's defaults: the first available port, a window's values";
    // The four values are collected in the order Top, Left, Width, Height so that one comparison
    // reports all of them.
    const int geometry[] = {readInteger(user, Setting::Top), readInteger(user, Setting::Left),
                            readInteger(user, Setting::Width), readInteger(user, Setting::Height)};
    EXPECT_EQ(std::vector<int>(std::begin(geometry), std::end(geometry)),
              (std::vector<int>{0, 0, 675, 530}));
    // A sample of show flags whose defaults differ, some on and some off, so a reader that gives
    // every flag one value fails.
    struct Flag {
        Setting setting;
        bool shown;
    } flags[] = {{Setting::ShowTrend, true},
                 {Setting::ShowTemp, true},
                 {Setting::ShowLevelAbove, false},
                 {Setting::ShowAlarm4, true},
                 {Setting::ShowRelay1, false},
                 {Setting::ShowBatterySender, true},
                 {Setting::ShowDispType, false},
                 {Setting::ShowHistDate, true},
                 {Setting::ShowHistInput2, false},
                 {Setting::ShowMonthlyTemp, true},
                 {Setting::ShowMonthlyVolumeBelow, false}};
    // The setting's name goes in the message so that a failing row can be identified.
    for (const Flag& f : flags)
        EXPECT_EQ(readFlag(user, f.setting), f.shown) << settingInfo(f.setting).name;

    // Readers write nothing back.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SettingsTest, StoredTextsWithTheirSpecialMeanings) {
    Profile machine(SettingsScope::Machine);
    Profile user(SettingsScope::User);
    struct PortCase {
        const char* stored;
        int port;
    } ports[] = {{"6001", 6001}, {"0", 6000}, {"abc", 6000}, {"", 6000}};
    for (const PortCase& c : ports) {
        // Raw text is stored under the user section TCPIPInfo, bypassing writeInteger, so texts
        // that are not numbers can be stored. 0, "abc" and empty all read back as 6000.
        user.WriteString("TCPIPInfo", "Port", c.stored);
        EXPECT_EQ(readInteger(user, Setting::TcpPort), c.port) << c.stored;
    }
    // An empty address falls back to localhost; any other text is returned as written.
    for (const auto& [stored, address] :
         {std::pair{"", "localhost"}, std::pair{"plant-pc", "plant-pc"}}) {
        user.WriteString("TCPIPInfo", "Address", stored);
        EXPECT_EQ(readString(user, Setting::TcpAddress), address);
    }
    // The collector's own port number has no such rule: a stored 0 is 0.
    writeInteger(machine, Setting::ServicePortNumber, 0);
    // The same stored 0 that TcpPort turns into 6000 stays 0 for the collector's port.
    EXPECT_EQ(readInteger(machine, Setting::ServicePortNumber), 0);

    // Parity names match only with exact case: "Odd", "Even", "Mark", "Space" and "None" count.
    // Any other spelling, such as "odd", "SPACE" or empty, reads as None.
    struct ParityCase {
        const char* stored;
        Parity parity;
    } parities[] = {{"Odd", Parity::Odd},   {"odd", Parity::None},    {"Even", Parity::Even},
                    {"Mark", Parity::Mark}, {"Space", Parity::Space}, {"SPACE", Parity::None},
                    {"even", Parity::None}, {"ODD", Parity::None},    {"", Parity::None},
                    {"None", Parity::None}};
    for (const ParityCase& c : parities) {
        // The machine calls name the section by a path that ends in its name, here ComPortInfo.
        machine.WriteString("\\Software\\Ostrel\\Levelwatch\\ComPortInfo", "Parity", c.stored);
        EXPECT_EQ(readSerialSettings(machine, SettingsScope::Machine).parity, c.parity) << c.stored;
    }
    // Only the exact texts "None" and "SASL" select those modes; "sasl" and empty give Default.
    struct AuthCase {
        const char* stored;
        SmtpAuth auth;
    } auths[] = {{"None", SmtpAuth::None},
                 {"SASL", SmtpAuth::Sasl},
                 {"sasl", SmtpAuth::Default},
                 {"Default", SmtpAuth::Default},
                 {"", SmtpAuth::Default}};
    for (const AuthCase& c : auths) {
        machine.WriteString("\\Software\\Ostrel\\Levelwatch\\STMP", "Auth", c.stored);
        EXPECT_EQ(readSmtpSettings(machine).auth, c.auth) << c.stored;
    }
    // A security text that names no mode must not fall back to plain SMTP.
    struct SecurityCase {
        const char* stored;
        SmtpSecurity security;
    } securities[] = {{"None", SmtpSecurity::None},
                      {"starttls", SmtpSecurity::StartTls},
                      {" TLS ", SmtpSecurity::Tls},
                      {"SSL", SmtpSecurity::Unknown},
                      {"", SmtpSecurity::Unknown}};
    for (const SecurityCase& c : securities) {
        machine.WriteString("\\Software\\Ostrel\\Levelwatch\\STMP", "Security", c.stored);
        EXPECT_EQ(readSmtpSettings(machine).security, c.security) << c.stored;
    }
    // For ShowLevel, "1" and "x" read as shown while "0" and "2" do not, so the rule is neither a
    // numeric truth test nor a nonzero test.
    for (const auto& [stored, shown] : {std::pair{"1", true}, std::pair{"2", false},
                                        std::pair{"0", false}, std::pair{"x", true}}) {
        // The section name Properities must be used exactly as it is spelled.
        user.WriteString("Properities", "ShowLevel", stored);
        EXPECT_EQ(readFlag(user, Setting::ShowLevel), shown) << stored;
    }
}

TEST_F(SettingsTest, WritersUseTheStoredLayout) {
    Profile machine(SettingsScope::Machine);
    Profile user(SettingsScope::User);
    // The same kind of struct is written in each scope; the scope argument picks which program's
    // keys receive it.
    writeSerialSettings(machine, SettingsScope::Machine, {2, 19200, Parity::Mark, 7, 2});
    writeSerialSettings(user, SettingsScope::User, {5, 4800, Parity::Odd, 8, 1});
    writeInteger(machine, Setting::ServiceChange, 1);
    // CAFile is not written: it keeps its default.
    const SmtpSettings smtp{"mail.example",
                            "ops",
                            "s3cret",
                            587,
                            SmtpAuth::Sasl,
                            "tanks@example",
                            "Tank Farm",
                            "ops@example",
                            SmtpSecurity::StartTls,
                            ""};
    // The last field is empty and, as noted above, CAFile is not written at all.
    writeSmtpSettings(machine, smtp);
    writeFlag(user, Setting::ShowHistInput1, true);

    EXPECT_EQ(readSerialSettings(machine, SettingsScope::Machine),
              (SerialSettings{2, 19200, Parity::Mark, 7, 2}));
    EXPECT_EQ(readSerialSettings(user, SettingsScope::User),
              (SerialSettings{5, 4800, Parity::Odd, 8, 1}));
    // The round trip compares every field, including the password "s3cret".
    EXPECT_EQ(readSmtpSettings(machine), smtp);
    EXPECT_TRUE(readFlag(user, Setting::ShowHistInput1));

    // These substring checks depend on the keys appearing in the order Baud, ComNumber, DataBits,
    // Parity. Security is written in upper case as STARTTLS, although "starttls" was accepted when
    // read.
    const QString machineText = stored("machine.ini");
    for (const char* part : {"[General]\nServiceChange=1\n",
                             "[ComPortInfo]\nBaud=19200\nComNumber=2\nDataBits=7\nParity=Mark\n",
                             "[STMP]\nAuth=SASL\n", "Security=STARTTLS\n"})
        EXPECT_TRUE(machineText.contains(part)) << part << "\n" << machineText.toStdString();
    EXPECT_TRUE(stored("user.ini").contains("[Properities]\nShowHistInput1=1\n"));

    // A security text that names none of the choices is left as the administrator wrote it.
    const QString stmp = "\\Software\\Ostrel\\Levelwatch\\STMP";
    // "SSL" is stored first, then settings whose security is Unknown are written; the check
    // confirms the stored text is still "SSL" and was not overwritten.
    machine.WriteString(stmp, "Security", "SSL");
    SmtpSettings unknown = smtp;
    unknown.security = SmtpSecurity::Unknown;
    writeSmtpSettings(machine, unknown);
    EXPECT_EQ(machine.ReadString(stmp, "Security", ""), "SSL");
}

TEST_F(SettingsTest, ReportShowsEveryServiceSettingItsSourceAndWhatIsUnknown) {
    // The file holds deliberate mistakes: "96OO" spelled with letters, lower-case "odd", a second
    // key "baud" that differs from Baud only in case, and the unknown section Colour.
    lw::test::writeFile(
        dir.filePath("machine.ini"),
        "[ComPortInfo]\nComNumber=3\nBaud=96OO\nParity=odd\nbaud=1200\n"
        "[STMP]\nPassword=secret\nSecurity=SSL\n[Ports]\nCOM1=/dev/ttyUSB0\n[Colour]\nSky=blue\n");
    // report.contains compares whole lines, so each expected text must match one report line
    // exactly.
    const QStringList report = machineSettingsReport(Profile(SettingsScope::Machine));
    for (const QString& line : {
             "Settings file: " + dir.filePath("machine.ini"),
             QStringLiteral("[General] ServiceChange = 0 (default)"),
             QStringLiteral("[ComPortInfo] ComNumber = 3 (file)"),
             QStringLiteral("[ComPortInfo] Baud = 9600 (default: the file's \"96OO\" is not a "
                            "number)"),
             QStringLiteral("[ComPortInfo] Parity = None (file: \"odd\" is none of the names "
                            "(they are case-sensitive))"),
             QStringLiteral("[STMP] Password = ******** (file)"),
             QStringLiteral("[STMP] Security = SSL (file: not None, STARTTLS or TLS, so no mail is "
                            "sent)"),
             QStringLiteral("[TCPPortInfo] PortNumber = 6000 (default)"),
             QStringLiteral("[Ports] COM1 = /dev/ttyUSB0 (file)"),
             QStringLiteral("[Ports] COM3 = /dev/ttyS2 (default)"),
             QStringLiteral("Unknown key [ComPortInfo] baud (names are case-sensitive: Baud?)"),
             QStringLiteral("Unknown section [Colour]: Sky"),
         })
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n"
                                           << report.join('\n').toStdString();
    // The stored password value must not appear anywhere in the report, and none of these mistakes
    // produces an ERROR line.
    EXPECT_FALSE(report.join('\n').contains("secret"));
    EXPECT_FALSE(report.join('\n').contains("ERROR"));
}

TEST_F(SettingsTest, MqttDefaultsFollowHostAndSecurityAndUnusableValuesKeepItOff) {
    const QString host = QSysInfo::machineHostName();
    struct Case {
        const char* ini;
        int port;
        QString clientId, prefix;
        const char* fault; // part of the fault text; empty: none
    } cases[] = {
        {"", 1883, "ostrel-" + host, "levelwatch/" + host, ""},
        {"[MQTT]\nHost=broker\nSecurity=TLS\nClientId=\nPrefix=site/a//\n", 8883, "ostrel-" + host,
         "site/a", ""},
        {"[MQTT]\nHost=broker\nSecurity=TLS\nPort=9000\n", 9000, "ostrel-" + host,
         "levelwatch/" + host, ""},
        {"[MQTT]\nHost=broker\nSecurity=tls\n", 1883, "ostrel-" + host, "levelwatch/" + host,
         "Security \"tls\" is neither None nor TLS"},
        {"[MQTT]\nHost=broker\nQoS=3\n", 1883, "ostrel-" + host, "levelwatch/" + host,
         "QoS 3 is not 0, 1 or 2"},
        {"[MQTT]\nHost=broker\nPrefix=site/#\n", 1883, "ostrel-" + host, "site/#", "wildcard"},
    };
    // Every case is read with the same derived defaults: port 1883, or 8883 when Security=TLS,
    // with ClientId and Prefix built from the host name. In the example, Prefix "site/a//" reads
    // back as "site/a".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        QFile f(dir.filePath("machine.ini"));
        // Truncate makes each case replace the previous case's file; the first case leaves the
        // file empty.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.ini);
        f.close();
        // A new Profile is built after each write, so each case reads its own text.
        const MqttSettings m = readMqttSettings(Profile(SettingsScope::Machine));
        EXPECT_EQ(m.port, c.port);
        EXPECT_EQ(m.clientId, c.clientId);
        EXPECT_EQ(m.prefix, c.prefix);
        // An empty expected fault is contained in any text, so this check only tests cases that
        // expect a fault; the enabled() check covers the others.
        EXPECT_TRUE(m.fault.contains(QLatin1String(c.fault))) << m.fault.toStdString();
        // Publishing is expected on only when the text has a Host key and no fault; the empty file
        // is off without any fault.
        EXPECT_EQ(m.enabled(), std::string(c.ini).find("Host") != std::string::npos &&
                                   std::string(c.fault).empty());
    }
}

// The console listens on loopback unless HTTPS is set up or plain HTTP is asked for by name.
TEST_F(SettingsTest, WebConsoleListensBeyondLoopbackOnlyWithTlsOrByExplicitChoice) {
    struct Case {
        const char* ini;
        const char* fault; // part of the fault text; empty: none
    } cases[] = {
        {"", ""},
        {"[Web]\nBindAddress=\n", ""},
        {"[Web]\nBindAddress=127.0.0.2\n", ""},
        {"[Web]\nBindAddress=localhost\n", ""},
        {"[Web]\nBindAddress=::1\n", ""},
        {"[Web]\nBindAddress=0.0.0.0\n", "BindAddress 0.0.0.0 is not loopback"},
        {"[Web]\nBindAddress=127.0.0.1.example.com\n", "is not loopback"},
        {"[Web]\nBindAddress=plant.example.com\nCertFile=/c.pem\n", "go together"},
        {"[Web]\nBindAddress=0.0.0.0\nCertFile=/c.pem\nKeyFile=/k.pem\n", ""},
        {"[Web]\nBindAddress=0.0.0.0\nAllowPlainHttp=1\n", ""},
        {"[Web]\nBindAddress=0.0.0.0\nAllowPlainHttp=yes\n", "is not loopback"},
        {"[Web]\nAnonymous=operator\n", "Anonymous \"operator\" is not viewer"},
        {"[Web]\nPort=70000\n", "Port 70000 is no TCP port"},
        {"[Web]\nMaxPerAddress=0\n", "must be 1 or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        QFile f(dir.filePath("machine.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.ini);
        f.close();
        const WebSettings w = readWebSettings(Profile(SettingsScope::Machine));
        // The port defaults to 8080. Only the "Port=7" case reads 70000, and it keeps that value
        // even though it is reported as a fault.
        EXPECT_EQ(w.port, std::string(c.ini).find("Port=7") == std::string::npos ? 8080 : 70000);
        EXPECT_TRUE(w.fault.contains(QLatin1String(c.fault))) << w.fault.toStdString();
        EXPECT_EQ(w.enabled(), std::string(c.fault).empty());
    }
    // The file still holds the last case, MaxPerAddress=0, and the report's ERROR line names all
    // four limits.
    EXPECT_TRUE(machineSettingsReport(Profile(SettingsScope::Machine))
                    .contains(QStringLiteral("ERROR: Web console stays off: [Web] Timeout, "
                                             "SessionIdle, MaxConnections and MaxPerAddress must "
                                             "be 1 or more")));
}

TEST_F(SettingsTest, ReportShowsTheMqttDefaultsItDerivesAndMasksItsPassword) {
    QFile f(dir.filePath("machine.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Open without Truncate is enough here because the test starts with an empty folder.
    f.write("[MQTT]\nHost=broker\nSecurity=TLS\nPassword=hush\nQoS=5\n");
    f.close();
    const QStringList report = machineSettingsReport(Profile(SettingsScope::Machine));
    for (const QString& line : {
             // Port 8883 is marked as a default even though it is derived from Security=TLS, and
             // QoS 5 turns MQTT publishing off with an ERROR line.
             QStringLiteral("[MQTT] Port = 8883 (default)"),
             QStringLiteral("[MQTT] Password = ******** (file)"),
             QStringLiteral("[MQTT] Prefix = levelwatch/%1 (default)")
                 .arg(QSysInfo::machineHostName()),
             QStringLiteral("ERROR: MQTT publishing stays off: [MQTT] QoS 5 is not 0, 1 or 2"),
         })
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n"
                                           << report.join('\n').toStdString();
    EXPECT_FALSE(report.join('\n').contains("hush"));
}

TEST_F(SettingsTest, HistorianSettingsAndTheReportMaskEveryPassword) {
    QFile f(dir.filePath("machine.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The quoted conninfo value 'a b' holds a space; the report must mask it whole, quotes
    // included.
    f.write("[Historian]\nConninfo=host=db.example dbname=levels password='a b' user=x\n"
            "Password=hush\n");
    f.close();
    const Profile machine(SettingsScope::Machine);
    const HistorianSettings h = readHistorianSettings(machine);
    // Historian is on with only Conninfo and Password set; Site defaults to the host name and
    // SpoolMaxMB to 512.
    EXPECT_TRUE(h.enabled());
    EXPECT_EQ(h.site, QSysInfo::machineHostName());
    EXPECT_EQ(h.spoolMaxMB, 512);
    const QStringList report = machineSettingsReport(machine);
    for (const QString& line : {
             QStringLiteral("[Historian] Conninfo = host=db.example dbname=levels "
                            "password=******** user=x (file)"),
             QStringLiteral("[Historian] Password = ******** (file)"),
             QStringLiteral("[Historian] Site = %1 (default)").arg(QSysInfo::machineHostName()),
             QStringLiteral("[Historian] SpoolMaxMB = 512 (default)"),
         })
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n"
                                           << report.join('\n').toStdString();
    EXPECT_FALSE(report.join('\n').contains("hush"));
    EXPECT_FALSE(report.join('\n').contains("a b"));

    // The password is masked both after the colon in the user part and in a password query
    // parameter; a URI with no password comes back unchanged.
    const std::pair<QString, QString> uris[]{
        {"postgresql://ann:pw@db/levels", "postgresql://ann:********@db/levels"},
        {"postgres://db/levels?password=pw&sslmode=require",
         "postgres://db/levels?password=********&sslmode=require"},
        {"postgresql://ann@db/levels", "postgresql://ann@db/levels"},
    };
    for (const auto& [uri, masked] : uris)
        EXPECT_EQ(maskedConninfo(uri), masked);
}

TEST_F(SettingsTest, PollingSettingsOfBothProgramsWithTheirDefaults) {
    Profile machine(SettingsScope::Machine);
    Profile user(SettingsScope::User);
    // The collector polls once a second; the operator's program divides 5000 ms among its units.
    EXPECT_EQ(readPollingSettings(machine, SettingsScope::Machine), (PollingSettings{1000, 50, 3}));
    // The user scope defaults the interval to -1, which the comment above describes as dividing
    // 5000 ms among the units; the other two values match the collector's.
    EXPECT_EQ(readPollingSettings(user, SettingsScope::User), (PollingSettings{-1, 50, 3}));
    EXPECT_EQ(readInteger(user, Setting::StaleAfter), -1);

    writeInteger(machine, Setting::ServicePollInterval, 0);
    writeInteger(machine, Setting::ServiceTurnaround, 20);
    writeInteger(machine, Setting::ServiceLostAfter, 0);
    // For the collector, a stored 0 interval and a stored 0 count are both kept as 0.
    EXPECT_EQ(readServiceSettings(machine).polling, (PollingSettings{0, 20, 0}));
    // A negative interval is the operator's program's rule only; negative counts mean none.
    writeInteger(machine, Setting::ServicePollInterval, -5);
    writeInteger(machine, Setting::ServiceLostAfter, -2);
    EXPECT_EQ(readPollingSettings(machine, SettingsScope::Machine), (PollingSettings{1000, 20, 0}));
    // A value stored as text through writeString is read back by readPollingSettings as the number
    // 250.
    writeString(user, Setting::PollInterval, "250");
    EXPECT_EQ(readPollingSettings(user, SettingsScope::User).pollIntervalMs, 250);
}
