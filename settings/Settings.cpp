/*
 * Maps every Setting to its stored section, value name, kind and default through one constexpr
 * table indexed by the enum, and reads and writes settings through Profile by that table.
 * sectionPath places machine-scope sections under the product key and leaves user-scope sections
 * as plain names. readString and readInteger apply the row's blankIsDefault rule. The grouped
 * readers (serial, polling, MQTT, web, SMTP) gather settings into structs, and the MQTT and web
 * readers also set a fault text for the first rule broken. The enum-to-text arrays map by
 * position, so their order must match their enums.
 */
#include "Settings.h"

#include <QSysInfo>

#include <algorithm>
#include <array>

namespace lw {
namespace {

constexpr auto kMachine = SettingsScope::Machine;
constexpr auto kUser = SettingsScope::User;
constexpr auto kInt = SettingKind::Integer;
constexpr auto kStr = SettingKind::String;

// This is the prefix of every machine-scope section path. sectionPath joins sections to it with a
// backslash, and Profile turns that path back into a QSettings group.
const QString kProductKey = QString::fromLatin1(kProductKeyPath);

// The MQTT port default follows the stored Security: 1883 unless it reads exactly "TLS" (index 1
// below), and then 8883. Indexes 0 and 1 are the only Security texts readMqttSettings accepts,
// compared case-sensitively.
constexpr int kMqttPort = 1883;
constexpr int kMqttTlsPort = 8883;
constexpr std::array<const char*, 2> kMqttSecurityTexts{"None", "TLS"};

// Section and value names are part of the stored format, misspellings included.
constexpr auto kSettings = [] {
    using enum Setting;
    // Each row holds the setting, scope, section, value name, kind, integer default and text
    // default, plus a trailing true on rows with blankIsDefault, which makes a stored empty text
    // or 0 read as the default. String rows leave the integer default 0, and integer rows leave
    // the text default empty. Machine and user rows may share a section and name, as in
    // ComPortInfo, because they live in different files.
    return std::to_array<SettingInfo>({
        {ServiceChange, kMachine, "", "ServiceChange", kInt, 0, ""},
        {ServiceComNumber, kMachine, "ComPortInfo", "ComNumber", kInt, 1, ""},
        {ServiceBaud, kMachine, "ComPortInfo", "Baud", kInt, 9600, ""},
        {ServiceParity, kMachine, "ComPortInfo", "Parity", kStr, 0, "None"},
        {ServiceDataBits, kMachine, "ComPortInfo", "DataBits", kInt, 8, ""},
        {ServiceStopBits, kMachine, "ComPortInfo", "StopBits", kInt, 1, ""},
        {ServicePollInterval, kMachine, "ComPortInfo", "PollInterval", kInt, 1000, ""},
        {ServiceTurnaround, kMachine, "ComPortInfo", "Turnaround", kInt, 50, ""},
        {ServiceLostAfter, kMachine, "ComPortInfo", "LostAfter", kInt, 3, ""},
        {ServicePortNumber, kMachine, "TCPPortInfo", "PortNumber", kInt, 6000, ""},
        {ServiceBindAddress, kMachine, "TCPPortInfo", "BindAddress", kStr, 0, ""},
        {ServiceStatusLevel, kMachine, "TCPPortInfo", "StatusLevel", kInt, -1, ""},
        {Debug, kMachine, "Debug", "Debug", kInt, 0, ""},
        {SmtpHost, kMachine, "STMP", "Host", kStr, 0, ""},
        {SmtpUsername, kMachine, "STMP", "Username", kStr, 0, ""},
        {SmtpPassword, kMachine, "STMP", "Password", kStr, 0, ""},
        {SmtpPort, kMachine, "STMP", "Port", kInt, 25, ""},
        {SmtpAuth, kMachine, "STMP", "Auth", kStr, 0, "Default"},
        {SmtpEmail, kMachine, "STMP", "Email", kStr, 0, ""},
        {SmtpEmailName, kMachine, "STMP", "EmailName", kStr, 0, ""},
        {SmtpTestEmail, kMachine, "STMP", "TestEmail", kStr, 0, ""},
        {SmtpSecurity, kMachine, "STMP", "Security", kStr, 0, "None"},
        {SmtpCAFile, kMachine, "STMP", "CAFile", kStr, 0, ""},
        {MqttHost, kMachine, "MQTT", "Host", kStr, 0, ""},
        {MqttPort, kMachine, "MQTT", "Port", kInt, kMqttPort, ""},
        {MqttSecurity, kMachine, "MQTT", "Security", kStr, 0, "None"},
        {MqttCAFile, kMachine, "MQTT", "CAFile", kStr, 0, ""},
        {MqttUsername, kMachine, "MQTT", "Username", kStr, 0, ""},
        {MqttPassword, kMachine, "MQTT", "Password", kStr, 0, ""},
        {MqttClientId, kMachine, "MQTT", "ClientId", kStr, 0, "", true},
        {MqttPrefix, kMachine, "MQTT", "Prefix", kStr, 0, "", true},
        {MqttQoS, kMachine, "MQTT", "QoS", kInt, 1, ""},
        {MqttRetain, kMachine, "MQTT", "Retain", kInt, 1, ""},
        {MqttDiscovery, kMachine, "MQTT", "Discovery", kInt, 0, ""},
        {WebPort, kMachine, "Web", "Port", kInt, 8080, ""},
        {WebBindAddress, kMachine, "Web", "BindAddress", kStr, 0, "127.0.0.1", true},
        {WebCertFile, kMachine, "Web", "CertFile", kStr, 0, ""},
        {WebKeyFile, kMachine, "Web", "KeyFile", kStr, 0, ""},
        {WebAllowPlainHttp, kMachine, "Web", "AllowPlainHttp", kInt, 0, ""},
        {WebAnonymous, kMachine, "Web", "Anonymous", kStr, 0, ""},
        {WebTimeout, kMachine, "Web", "Timeout", kInt, 30, ""},
        {WebSessionIdle, kMachine, "Web", "SessionIdle", kInt, 30, ""},
        {WebMaxConnections, kMachine, "Web", "MaxConnections", kInt, 256, ""},
        {WebMaxPerAddress, kMachine, "Web", "MaxPerAddress", kInt, 32, ""},
        {AlarmsRenotifyMinutes, kMachine, "Alarms", "RenotifyMinutes", kInt, 60, ""},

        {ComNumber, kUser, "ComPortInfo", "ComNumber", kInt, 1, ""},
        {Baud, kUser, "ComPortInfo", "Baud", kInt, 9600, ""},
        {Parity, kUser, "ComPortInfo", "Parity", kStr, 0, "None"},
        {DataBits, kUser, "ComPortInfo", "DataBits", kInt, 8, ""},
        {StopBits, kUser, "ComPortInfo", "StopBits", kInt, 1, ""},
        {ComActive, kUser, "ComPortInfo", "Active", kInt, 0, ""},
        {PollInterval, kUser, "ComPortInfo", "PollInterval", kInt, -1, ""},
        {Turnaround, kUser, "ComPortInfo", "Turnaround", kInt, 50, ""},
        {LostAfter, kUser, "ComPortInfo", "LostAfter", kInt, 3, ""},
        {TcpActive, kUser, "TCPIPInfo", "Active", kInt, 1, ""},
        {TcpPort, kUser, "TCPIPInfo", "Port", kInt, 6000, "", true},
        {TcpAddress, kUser, "TCPIPInfo", "Address", kStr, 0, "localhost", true},
        {Top, kUser, "Properities", "Top", kInt, 0, ""},
        {Left, kUser, "Properities", "Left", kInt, 0, ""},
        {Height, kUser, "Properities", "Height", kInt, 530, ""},
        {Width, kUser, "Properities", "Width", kInt, 675, ""},
        {StaleAfter, kUser, "Properities", "StaleAfter", kInt, -1, ""},
        {TrendHeight, kUser, "Properities", "TrendHeight", kInt, 215, ""},
        {ShowTrend, kUser, "Properities", "ShowTrend", kInt, 1, ""},
        {ShowLevel, kUser, "Properities", "ShowLevel", kInt, 1, ""},
        {ShowVolume, kUser, "Properities", "ShowVolume", kInt, 1, ""},
        {ShowTemp, kUser, "Properities", "ShowTemp", kInt, 1, ""},
        {ShowLevelAbove, kUser, "Properities", "ShowLevelAbove", kInt, 0, ""},
        {ShowVolumeAbove, kUser, "Properities", "ShowVolumeAbove", kInt, 0, ""},
        {ShowLevelBelow, kUser, "Properities", "ShowLevelBelow", kInt, 0, ""},
        {ShowVolumeBelow, kUser, "Properities", "ShowVolumeBelow", kInt, 0, ""},
        {ShowInput1, kUser, "Properities", "ShowInput1", kInt, 0, ""},
        {ShowInput2, kUser, "Properities", "ShowInput2", kInt, 0, ""},
        {ShowAlarm1, kUser, "Properities", "ShowAlarm1", kInt, 1, ""},
        {ShowAlarm2, kUser, "Properities", "ShowAlarm2", kInt, 1, ""},
        {ShowAlarm3, kUser, "Properities", "ShowAlarm3", kInt, 1, ""},
        {ShowAlarm4, kUser, "Properities", "ShowAlarm4", kInt, 1, ""},
        {ShowRelay1, kUser, "Properities", "ShowRelay1", kInt, 0, ""},
        {ShowRelay2, kUser, "Properities", "ShowRelay2", kInt, 0, ""},
        {ShowRelay3, kUser, "Properities", "ShowRelay3", kInt, 0, ""},
        {ShowRelay4, kUser, "Properities", "ShowRelay4", kInt, 0, ""},
        {ShowBatteryDisplay, kUser, "Properities", "ShowBatteryDisplay", kInt, 1, ""},
        {ShowBatterySender, kUser, "Properities", "ShowBatterySender", kInt, 1, ""},
        {ShowComType, kUser, "Properities", "ShowComType", kInt, 0, ""},
        {ShowDispType, kUser, "Properities", "ShowDispType", kInt, 0, ""},
        {ShowHistDate, kUser, "Properities", "ShowHistDate", kInt, 1, ""},
        {ShowHistLevel, kUser, "Properities", "ShowHistLevel", kInt, 1, ""},
        {ShowHistVolume, kUser, "Properities", "ShowHistVolume", kInt, 1, ""},
        {ShowHistTemp, kUser, "Properities", "ShowHistTemp", kInt, 1, ""},
        {ShowHistLevelAbove, kUser, "Properities", "ShowHistLevelAbove", kInt, 0, ""},
        {ShowHistVolumeAbove, kUser, "Properities", "ShowHistVolumeAbove", kInt, 0, ""},
        {ShowHistLevelBelow, kUser, "Properities", "ShowHistLevelBelow", kInt, 0, ""},
        {ShowHistVolumeBelow, kUser, "Properities", "ShowHistVolumeBelow", kInt, 0, ""},
        {ShowHistInput1, kUser, "Properities", "ShowHistInput1", kInt, 0, ""},
        {ShowHistInput2, kUser, "Properities", "ShowHistInput2", kInt, 0, ""},
        {ShowMonthlyDate, kUser, "Properities", "ShowMonthlyDate", kInt, 1, ""},
        {ShowMonthlyLevel, kUser, "Properities", "ShowMonthlyLevel", kInt, 1, ""},
        {ShowMonthlyVolume, kUser, "Properities", "ShowMonthlyVolume", kInt, 1, ""},
        {ShowMonthlyTemp, kUser, "Properities", "ShowMonthlyTemp", kInt, 1, ""},
        {ShowMonthlyLevelAbove, kUser, "Properities", "ShowMonthlyLevelAbove", kInt, 0, ""},
        {ShowMonthlyVolumeAbove, kUser, "Properities", "ShowMonthlyVolumeAbove", kInt, 0, ""},
        {ShowMonthlyLevelBelow, kUser, "Properities", "ShowMonthlyLevelBelow", kInt, 0, ""},
        {ShowMonthlyVolumeBelow, kUser, "Properities", "ShowMonthlyVolumeBelow", kInt, 0, ""},
        {ShowMonthlyInput1, kUser, "Properities", "ShowMonthlyInput1", kInt, 0, ""},
        {ShowMonthlyInput2, kUser, "Properities", "ShowMonthlyInput2", kInt, 0, ""},
    });
}();

// The table is indexed by the enum: each entry must sit at its own position.
constexpr bool inEnumOrder() {
    // This check runs at compile time: entry i must describe enumerator i, since settingInfo
    // indexes the array by the enum's value.
    for (size_t i = 0; i < kSettings.size(); ++i)
        if (static_cast<size_t>(kSettings[i].setting) != i)
            return false;
    return true;
}
static_assert(inEnumOrder(), "kSettings must list the settings in the order of the enum");
// Ties the table length to ShowMonthlyInput2 as the last enumerator. A setting added after it
// needs this line changed along with its row.
static_assert(kSettings.size() == static_cast<size_t>(Setting::ShowMonthlyInput2) + 1);

// The table's names are UTF-8 views. The size is passed because a string_view need not end in a
// NUL.
QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Each text's position is its enum value: the FromText functions cast the index they find, and the
// Text functions index by the value. A SmtpSecurity value past the three texts gets an empty text
// from smtpSecurityText.
constexpr std::array<const char*, 5> kParityTexts{"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 3> kAuthTexts{"None", "Default", "SASL"};
constexpr std::array<const char*, 3> kSecurityTexts{"None", "STARTTLS", "TLS"};

// Holds the five serial settings of one scope, so the same reader, writer and default builder
// serve both scopes.
struct SerialKeys {
    Setting comNumber, baud, parity, dataBits, stopBits;
};

SerialKeys serialKeys(SettingsScope scope) {
    if (scope == kMachine)
        return {Setting::ServiceComNumber, Setting::ServiceBaud, Setting::ServiceParity,
                Setting::ServiceDataBits, Setting::ServiceStopBits};
    return {Setting::ComNumber, Setting::Baud, Setting::Parity, Setting::DataBits,
            Setting::StopBits};
}

} // namespace

// Lists every setting in enum order. The span points at the static table, so it stays valid for
// the whole run.
std::span<const SettingInfo> allSettings() {
    return kSettings;
}

// Indexes the table directly; the static_asserts above keep each entry aligned with its
// enumerator.
const SettingInfo& settingInfo(Setting s) {
    return kSettings[static_cast<size_t>(s)];
}

// User sections stay plain names. Machine sections go under the product key: "ComPortInfo" becomes
// kProductKey plus "\ComPortInfo". The empty section of ServiceChange becomes kProductKey itself,
// which Profile reads as the top group of its file.
QString sectionPath(const SettingInfo& info) {
    const QString section = toQString(info.section);
    if (info.scope == kUser)
        return section;
    return section.isEmpty() ? kProductKey : kProductKey + '\\' + section;
}

// Gives the default as text. Three defaults are worked out rather than taken from the table.
// MqttPort reads the stored Security first, so Security=TLS gives "8883", and any other text,
// "tls" included, gives "1883". ClientId and Prefix append this machine's host name to a fixed
// prefix.
QString defaultText(const Profile& machine, const SettingInfo& info) {
    switch (info.setting) {
    case Setting::MqttPort:
        return QString::number(readString(machine, Setting::MqttSecurity) ==
                                       QLatin1String(kMqttSecurityTexts[1])
                                   ? kMqttTlsPort
                                   : kMqttPort);
    case Setting::MqttClientId:
        return QStringLiteral("ostrel-") + QSysInfo::machineHostName();
    case Setting::MqttPrefix:
        return QStringLiteral("levelwatch/") + QSysInfo::machineHostName();
    default:
        return info.kind == SettingKind::Integer ? QString::number(info.integerDefault)
                                                 : toQString(info.stringDefault);
    }
}

// Falls back to the table's integer default.
int readInteger(const Profile& p, Setting s) {
    return readInteger(p, s, settingInfo(s).integerDefault);
}

// True whenever the key is in the file, even with an empty value that the readers would replace by
// the default.
bool isStored(const Profile& p, Setting s) {
    const SettingInfo& info = settingInfo(s);
    return p.ValueExists(sectionPath(info), toQString(info.name));
}

// Profile::ReadInteger gives def for a value that is missing or that parseInteger rejects. For a
// blankIsDefault row, a stored 0 also gives def: TCPIPInfo Port=0 reads as 6000. The value is not
// range-checked here.
int readInteger(const Profile& p, Setting s, int def) {
    const SettingInfo& info = settingInfo(s);
    const int value = p.ReadInteger(sectionPath(info), toQString(info.name), def);
    return info.blankIsDefault && value == 0 ? def : value;
}

// Falls back to the table's text default.
QString readString(const Profile& p, Setting s) {
    return readString(p, s, toQString(settingInfo(s).stringDefault));
}

QString readString(const Profile& p, Setting s, const QString& def) {
    const SettingInfo& info = settingInfo(s);
    const QString value = p.ReadString(sectionPath(info), toQString(info.name), def);
    return info.blankIsDefault && value.isEmpty() ? def : value;
}

// Only exactly 1 is true; 2 or -1 read as false.
bool readFlag(const Profile& p, Setting s) {
    return readInteger(p, s) == 1;
}

void writeInteger(Profile& p, Setting s, int value) {
    const SettingInfo& info = settingInfo(s);
    p.WriteInteger(sectionPath(info), toQString(info.name), value);
}

void writeString(Profile& p, Setting s, const QString& value) {
    const SettingInfo& info = settingInfo(s);
    p.WriteString(sectionPath(info), toQString(info.name), value);
}

// Writes 1 or 0, the only values readFlag tells apart.
void writeFlag(Profile& p, Setting s, bool shown) {
    writeInteger(p, s, shown ? 1 : 0);
}

// Matches exactly and case-sensitively, so "odd" or any unknown text reads as Parity::None.
Parity parityFromText(const QString& text) {
    for (size_t i = 0; i < kParityTexts.size(); ++i)
        if (text == QLatin1String(kParityTexts[i]))
            return static_cast<Parity>(i);
    return Parity::None;
}

QString parityText(Parity parity) {
    return QString::fromLatin1(kParityTexts[static_cast<size_t>(parity)]);
}

// An unknown text reads as SmtpAuth::Default, whereas parity falls back to None.
SmtpAuth smtpAuthFromText(const QString& text) {
    for (size_t i = 0; i < kAuthTexts.size(); ++i)
        if (text == QLatin1String(kAuthTexts[i]))
            return static_cast<SmtpAuth>(i);
    return SmtpAuth::Default;
}

QString smtpAuthText(SmtpAuth auth) {
    return QString::fromLatin1(kAuthTexts[static_cast<size_t>(auth)]);
}

// Unlike the other parsers, this one trims and ignores case, so " starttls " gives STARTTLS. It
// reports an unmatched text as Unknown rather than picking a value.
SmtpSecurity smtpSecurityFromText(const QString& text) {
    const QString word = text.trimmed();
    for (size_t i = 0; i < kSecurityTexts.size(); ++i)
        if (word.compare(QLatin1String(kSecurityTexts[i]), Qt::CaseInsensitive) == 0)
            return static_cast<SmtpSecurity>(i);
    return SmtpSecurity::Unknown;
}

// A value with no text in the array gives an empty text.
QString smtpSecurityText(SmtpSecurity security) {
    const auto i = static_cast<size_t>(security);
    return i < kSecurityTexts.size() ? QString::fromLatin1(kSecurityTexts[i]) : QString();
}

// Builds the scope's serial settings from the table defaults; both scopes give COM 1, 9600 baud,
// no parity, 8 data bits and 1 stop bit.
SerialSettings defaultSerialSettings(SettingsScope scope) {
    const SerialKeys k = serialKeys(scope);
    return {settingInfo(k.comNumber).integerDefault, settingInfo(k.baud).integerDefault,
            parityFromText(toQString(settingInfo(k.parity).stringDefault)),
            settingInfo(k.dataBits).integerDefault, settingInfo(k.stopBits).integerDefault};
}

// Uses the table's defaults.
SerialSettings readSerialSettings(const Profile& p, SettingsScope scope) {
    return readSerialSettings(p, scope, defaultSerialSettings(scope));
}

// Each missing or unparseable integer falls back to its field in defaults. Parity's fallback is
// passed as text, but a stored text that parityFromText does not know still reads as None, not as
// defaults.parity.
SerialSettings readSerialSettings(const Profile& p, SettingsScope scope,
                                  const SerialSettings& defaults) {
    const SerialKeys k = serialKeys(scope);
    return {readInteger(p, k.comNumber, defaults.comNumber), readInteger(p, k.baud, defaults.baud),
            parityFromText(readString(p, k.parity, parityText(defaults.parity))),
            readInteger(p, k.dataBits, defaults.dataBits),
            readInteger(p, k.stopBits, defaults.stopBits)};
}

// Makes five separate writes, each saved on its own by Profile. If one throws ProfileError, the
// ones before it stay saved.
void writeSerialSettings(Profile& p, SettingsScope scope, const SerialSettings& s) {
    const SerialKeys k = serialKeys(scope);
    writeInteger(p, k.comNumber, s.comNumber);
    writeInteger(p, k.baud, s.baud);
    writeString(p, k.parity, parityText(s.parity));
    writeInteger(p, k.dataBits, s.dataBits);
    writeInteger(p, k.stopBits, s.stopBits);
}

// Maps only the keys for which ComPortMap::comNumberOf gives a number; other keys in the section
// are skipped.
ComPortMap readComPortMap(const Profile& machine) {
    ComPortMap ports;
    for (const auto& [key, device] : machine.ReadSectionValues(QString::fromLatin1(kPortsSection)))
        if (const auto n = ComPortMap::comNumberOf(key))
            ports.map(*n, device);
    return ports;
}

// The braces follow the field order of ServiceSettings. The bind address is trimmed, and a
// negative RenotifyMinutes reads as 0.
ServiceSettings readServiceSettings(const Profile& machine) {
    return {readInteger(machine, Setting::Debug),
            readSerialSettings(machine, SettingsScope::Machine),
            readComPortMap(machine),
            readInteger(machine, Setting::ServicePortNumber),
            readString(machine, Setting::ServiceBindAddress).trimmed(),
            readInteger(machine, Setting::ServiceStatusLevel),
            readMqttSettings(machine),
            readPollingSettings(machine, SettingsScope::Machine),
            readWebSettings(machine),
            std::max(0, readInteger(machine, Setting::AlarmsRenotifyMinutes))};
}

// Machine scope replaces a negative interval with the table's 1000. User scope keeps a negative
// interval, and its table default is -1. Turnaround and LostAfter below 0 read as 0.
PollingSettings readPollingSettings(const Profile& p, SettingsScope scope) {
    const bool machine = scope == SettingsScope::Machine;
    using enum Setting;
    PollingSettings s;
    s.pollIntervalMs = readInteger(p, machine ? ServicePollInterval : PollInterval);
    // The collector has no rule of its own for a negative interval: its default then.
    if (machine && s.pollIntervalMs < 0)
        s.pollIntervalMs = settingInfo(ServicePollInterval).integerDefault;
    s.turnaroundMs = std::max(0, readInteger(p, machine ? ServiceTurnaround : Turnaround));
    s.lostAfter = std::max(0, readInteger(p, machine ? ServiceLostAfter : LostAfter));
    return s;
}

// Reads every MQTT value, then sets fault for the first broken rule in the order Security, Port,
// QoS, Prefix, ClientId. A value is kept even when it breaks a rule.
MqttSettings readMqttSettings(const Profile& machine) {
    const auto derived = [&](Setting s) { return defaultText(machine, settingInfo(s)); };
    MqttSettings m;
    m.host = readString(machine, Setting::MqttHost).trimmed();
    const QString security = readString(machine, Setting::MqttSecurity);
    // Anything but exactly "TLS" reads as no TLS here, but the checks below still flag a text that
    // is neither None nor TLS, such as "tls".
    m.security =
        security == QLatin1String(kMqttSecurityTexts[1]) ? MqttSecurity::Tls : MqttSecurity::None;
    // The port default depends on the stored Security, as in defaultText.
    m.port = readInteger(machine, Setting::MqttPort, derived(Setting::MqttPort).toInt());
    m.caFile = readString(machine, Setting::MqttCAFile);
    m.username = readString(machine, Setting::MqttUsername);
    m.password = readString(machine, Setting::MqttPassword);
    m.clientId = readString(machine, Setting::MqttClientId, derived(Setting::MqttClientId));
    m.prefix = readString(machine, Setting::MqttPrefix, derived(Setting::MqttPrefix));
    // Strips trailing slashes: "levelwatch/plant//" becomes "levelwatch/plant". A prefix made only
    // of slashes becomes empty and then fails the Prefix check.
    while (m.prefix.endsWith('/'))
        m.prefix.chop(1);
    m.qos = readInteger(machine, Setting::MqttQoS);
    // Retain is true for any non-zero value, whereas Discovery must be exactly 1.
    m.retain = readInteger(machine, Setting::MqttRetain) != 0;
    m.discovery = readInteger(machine, Setting::MqttDiscovery) == 1;

    if (security != QLatin1String(kMqttSecurityTexts[0]) &&
        security != QLatin1String(kMqttSecurityTexts[1]))
        m.fault = QStringLiteral("[MQTT] Security \"%1\" is neither None nor TLS (the names are "
                                 "case-sensitive)")
                      .arg(security);
    else if (m.port < 1 || m.port > 65535)
        m.fault = QStringLiteral("[MQTT] Port %1 is no TCP port").arg(m.port);
    else if (m.qos < 0 || m.qos > 2)
        m.fault = QStringLiteral("[MQTT] QoS %1 is not 0, 1 or 2").arg(m.qos);
    else if (m.prefix.isEmpty() || m.prefix.contains('+') || m.prefix.contains('#'))
        m.fault = QStringLiteral("[MQTT] Prefix \"%1\" cannot begin a topic (empty, or with a "
                                 "wildcard + or #)")
                      .arg(m.prefix);
    else if (m.clientId.isEmpty())
        m.fault = QStringLiteral("[MQTT] ClientId is empty");
    return m;
}

bool isLoopbackAddress(const QString& address) {
    const QString a = address.trimmed();
    if (a.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        a == QLatin1String("::1"))
        return true;
    const QStringList parts = a.split('.');
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        bool ok = false;
        const int n = part.toInt(&ok);
        return ok && n >= 0 && n <= 255 && !part.startsWith('+');
    });
}

// Reads every Web value, then sets fault for the first broken rule. Port 0 passes the range check.
// Anonymous may only be empty or exactly "viewer".
WebSettings readWebSettings(const Profile& machine) {
    WebSettings w;
    w.port = readInteger(machine, Setting::WebPort);
    w.bindAddress = readString(machine, Setting::WebBindAddress).trimmed();
    w.certFile = readString(machine, Setting::WebCertFile).trimmed();
    w.keyFile = readString(machine, Setting::WebKeyFile).trimmed();
    w.allowPlainHttp = readInteger(machine, Setting::WebAllowPlainHttp) == 1;
    const QString anonymous = readString(machine, Setting::WebAnonymous).trimmed();
    w.anonymousViewer = anonymous == QLatin1String("viewer");
    w.timeoutSeconds = readInteger(machine, Setting::WebTimeout);
    w.sessionIdleMinutes = readInteger(machine, Setting::WebSessionIdle);
    w.maxConnections = readInteger(machine, Setting::WebMaxConnections);
    w.maxPerAddress = readInteger(machine, Setting::WebMaxPerAddress);

    if (w.port < 0 || w.port > 65535)
        w.fault = QStringLiteral("[Web] Port %1 is no TCP port").arg(w.port);
    else if (w.certFile.isEmpty() != w.keyFile.isEmpty())
        w.fault = QStringLiteral("[Web] CertFile and KeyFile go together: HTTPS needs both");
    else if (!anonymous.isEmpty() && !w.anonymousViewer)
        w.fault = QStringLiteral("[Web] Anonymous \"%1\" is not viewer (the only role without a "
                                 "login; empty: none)")
                      .arg(anonymous);
    else if (w.timeoutSeconds < 1 || w.sessionIdleMinutes < 1 || w.maxConnections < 1 ||
             w.maxPerAddress < 1)
        w.fault = QStringLiteral("[Web] Timeout, SessionIdle, MaxConnections and MaxPerAddress "
                                 "must be 1 or more");
    else if (!w.tls() && !w.allowPlainHttp && !isLoopbackAddress(w.bindAddress))
        w.fault = QStringLiteral("[Web] BindAddress %1 is not loopback and CertFile and KeyFile "
                                 "are not set: logins would cross the network in clear text. Set "
                                 "both for HTTPS, or AllowPlainHttp=1 on a trusted network")
                      .arg(w.bindAddress);
    return w;
}

// The braces follow SmtpSettings' field order. A Security text the parser does not know stays
// Unknown.
SmtpSettings readSmtpSettings(const Profile& machine) {
    return {readString(machine, Setting::SmtpHost),
            readString(machine, Setting::SmtpUsername),
            readString(machine, Setting::SmtpPassword),
            readInteger(machine, Setting::SmtpPort),
            smtpAuthFromText(readString(machine, Setting::SmtpAuth)),
            readString(machine, Setting::SmtpEmail),
            readString(machine, Setting::SmtpEmailName),
            readString(machine, Setting::SmtpTestEmail),
            smtpSecurityFromText(readString(machine, Setting::SmtpSecurity)),
            readString(machine, Setting::SmtpCAFile)};
}

// Saves each value on its own; a ProfileError from one leaves the earlier ones saved.
void writeSmtpSettings(Profile& machine, const SmtpSettings& s) {
    writeString(machine, Setting::SmtpHost, s.host);
    writeString(machine, Setting::SmtpUsername, s.username);
    writeString(machine, Setting::SmtpPassword, s.password);
    writeInteger(machine, Setting::SmtpPort, s.port);
    writeString(machine, Setting::SmtpAuth, smtpAuthText(s.auth));
    writeString(machine, Setting::SmtpEmail, s.email);
    writeString(machine, Setting::SmtpEmailName, s.emailName);
    writeString(machine, Setting::SmtpTestEmail, s.testEmail);
    // Unknown is not written, so a stored Security text the parser did not know, such as "SSL",
    // stays in the file as it was.
    if (s.security != SmtpSecurity::Unknown)
        writeString(machine, Setting::SmtpSecurity, smtpSecurityText(s.security));
}

} // namespace lw
