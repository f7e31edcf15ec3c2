/*
 * Builds a text report of the machine-wide settings. For each machine-scope catalog entry it gives
 * the value the collector would use and whether that value comes from the file or a default. After
 * those it lists the port map, the faults that keep MQTT, the web console or the historian off,
 * and any stored value the catalog does not name. A failed store check is reported at the top, but
 * the listing still follows. valueAndSource repeats the readers' rules (derived defaults,
 * blank-as-default, name parsing), so the source text explains why a shown value differs from the
 * stored one.
 */
#include "SettingsReport.h"

#include <set>

#include "Settings.h"

namespace lw {
namespace {

const QString kGeneral = QStringLiteral("General"); // how the store shows the product key
const QString kPorts = QStringLiteral("Ports");
// Shown in place of a non-empty password, so the report can be passed around without revealing it.
const QString kMask = QStringLiteral("********");

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The empty section maps to kGeneral here and in the scan of stored values, so the two sides
// compare equal.
QString sectionName(const SettingInfo& info) {
    return info.section.empty() ? kGeneral : toQString(info.section);
}

QString quoted(const QString& text) {
    return '"' + text + '"';
}

// The value the collector uses and where it comes from.
std::pair<QString, QString> valueAndSource(const Profile& machine, const SettingInfo& info) {
    const QString section = sectionPath(info);
    const QString name = toQString(info.name);
    // A missing value shows the default that defaultText gives, including derived ones such as the
    // MQTT port that follows the security setting.
    if (!machine.ValueExists(section, name))
        return {defaultText(machine, info), QStringLiteral("default")};
    const QString stored = machine.ReadString(section, name, {});
    if (info.kind == SettingKind::Integer) {
        const int def = defaultText(machine, info).toInt();
        const int value = readInteger(machine, info.setting, def);
        // The reader falls back to def for a non-numeric text, so a value equal to def whose
        // trimmed text is not that number was never read. Example: stored "abc" with default 1883
        // gives 1883, and "abc" differs from "1883", so the source is the default. Stored " 1883 "
        // is reported as from the file.
        if (value == def && stored.trimmed() != QString::number(value))
            return {QString::number(value),
                    QStringLiteral("default: the file's %1 is not a number").arg(quoted(stored))};
        return {QString::number(value), QStringLiteral("file")};
    }
    QString value = stored;
    if (info.blankIsDefault && value.isEmpty())
        return {defaultText(machine, info), QStringLiteral("default: the file's value is empty")};
    // Parity and auth go through their case-sensitive parsers. If the round trip changes the text,
    // the stored text named no choice. Example: "even" parses to None, and "None" differs from
    // "even".
    if (info.setting == Setting::ServiceParity)
        value = parityText(parityFromText(stored));
    else if (info.setting == Setting::SmtpAuth)
        value = smtpAuthText(smtpAuthFromText(stored));
    if (value != stored)
        return {value, QStringLiteral("file: %1 is none of the names (they are case-sensitive)")
                           .arg(quoted(stored))};
    if (info.setting == Setting::SmtpSecurity &&
        smtpSecurityFromText(stored) == SmtpSecurity::Unknown)
        return {value, QStringLiteral("file: not None, STARTTLS or TLS, so no mail is sent")};
    // Only a non-empty password is masked, so an empty one still shows as "".
    if ((info.setting == Setting::SmtpPassword || info.setting == Setting::MqttPassword ||
         info.setting == Setting::HistorianPassword) &&
        !value.isEmpty())
        value = kMask;
    if (info.setting == Setting::HistorianConninfo)
        value = maskedConninfo(value);
    return {value, QStringLiteral("file")};
}

} // namespace

QStringList machineSettingsReport(const Profile& machine) {
    QStringList lines;
    const auto fault = machine.check();
    // The report goes on after a fault and lists what the service would read.
    if (fault)
        lines << QStringLiteral("ERROR: ") + fault->toString()
              << QStringLiteral("The service does not start with this file. It would read:");
    lines << QStringLiteral("Settings file: ") + machine.fileName();

    // Collects the [section, name] pairs of the catalog, so the final scan can tell catalog values
    // from stray ones.
    std::set<std::pair<QString, QString>> known; // [section, name] as the store shows them
    for (const SettingInfo& info : allSettings()) {
        if (info.scope != SettingsScope::Machine)
            continue;
        const auto [value, source] = valueAndSource(machine, info);
        lines << QStringLiteral("[%1] %2 = %3 (%4)")
                     .arg(sectionName(info), toQString(info.name),
                          value.isEmpty() ? QStringLiteral("\"\"") : value, source);
        known.insert({sectionName(info), toQString(info.name)});
    }

    const ComPortMap ports = readComPortMap(machine);
    const int comNumber = readInteger(machine, Setting::ServiceComNumber);
    for (const auto& [n, device] : ports.mapped())
        lines << QStringLiteral("[Ports] COM%1 = %2 (file)").arg(n).arg(device);
    // The collector's port, if it is not mapped, is listed with the device path devicePath gives
    // it.
    if (!ports.mapped().contains(comNumber))
        lines << QStringLiteral("[Ports] COM%1 = %2 (default)")
                     .arg(comNumber)
                     .arg(ports.devicePath(comNumber));

    const MqttSettings mqtt = readMqttSettings(machine);
    if (!mqtt.fault.isEmpty())
        lines << QStringLiteral("ERROR: MQTT publishing stays off: ") + mqtt.fault;
    const WebSettings web = readWebSettings(machine);
    if (!web.fault.isEmpty())
        lines << QStringLiteral("ERROR: Web console stays off: ") + web.fault;
    const HistorianSettings historian = readHistorianSettings(machine);
    if (!historian.fault.isEmpty())
        lines << QStringLiteral("ERROR: Historian stays off: ") + historian.fault;

    // Ports counts as known even without catalog entries. Its COM<n> keys are skipped below, and
    // any other key there is reported as unknown.
    std::set<QString> knownSections{kPorts};
    for (const auto& [section, name] : known)
        knownSections.insert(section);
    for (auto [section, name] : machine.allValues()) {
        if (section.isEmpty())
            section = kGeneral;
        if (known.contains({section, name}) || (section == kPorts && ComPortMap::comNumberOf(name)))
            continue;
        if (!knownSections.contains(section)) {
            lines << QStringLiteral("Unknown section [%1]: %2").arg(section, name);
            continue;
        }
        QString hint;
        // A name that matches a catalog name apart from case gets that name as a hint. If several
        // match, the last one wins.
        for (const auto& [s, n] : known)
            if (s == section && n.compare(name, Qt::CaseInsensitive) == 0)
                hint = QStringLiteral(" (names are case-sensitive: %1?)").arg(n);
        lines << QStringLiteral("Unknown key [%1] %2%3").arg(section, name, hint);
    }
    return lines;
}

} // namespace lw
