#include "LocaleFormats.h"

#include <map>
#include <mutex>
#include <vector>

namespace lw {
namespace {

MonthNames shortMonthNames(const QLocale& locale) {
    MonthNames names;
    for (int i = 0; i < 12; ++i)
        names[static_cast<size_t>(i)] = locale.monthName(i + 1, QLocale::ShortFormat).toStdString();
    return names;
}

// The C locale's names and those of every locale Qt knows.
const std::vector<MonthNames>& knownMonthNames() {
    static const std::vector<MonthNames> names = [] {
        std::vector<MonthNames> all{shortMonthNames(QLocale::c())};
        for (const QLocale& locale : QLocale::matchingLocales(
                 QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
            all.push_back(shortMonthNames(locale));
        return all;
    }();
    return names;
}

// Drops time-zone letters ('t') and the blanks around them from a Qt time pattern.
std::string withoutTimeZone(const QString& pattern) {
    QString p;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && c == 't')
            continue;
        p += c;
    }
    return p.trimmed().toStdString();
}

} // namespace

Formats formatsFromLocale(const QLocale& locale) {
    Formats f;
    f.longTimeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    const QString decimal = locale.decimalPoint();
    f.decimalSeparator = decimal.size() == 1 ? decimal.at(0).toLatin1() : '.';
    if (f.decimalSeparator == 0)
        f.decimalSeparator = '.';
    // The time separator is the first non-letter between the hour and the minutes.
    const QString time = locale.timeFormat(QLocale::LongFormat);
    const qsizetype m = time.indexOf('m');
    if (m > 0 && !time.at(m - 1).isLetter())
        f.timeSeparator = time.at(m - 1).toLatin1();
    // The pattern's own separator is kept literally; ':' in the core pattern means the separator.
    for (char& c : f.longTimeFormat)
        if (c == f.timeSeparator)
            c = ':';
    f.shortMonthNames = shortMonthNames(locale);
    f.amText = locale.amText().toStdString();
    f.pmText = locale.pmText().toStdString();
    return f;
}

std::shared_ptr<const MonthAliases> historyMonthAliases(const Formats& own) {
    static std::mutex lock;
    static std::map<MonthNames, std::shared_ptr<const MonthAliases>> gathered;
    const std::lock_guard guard(lock);
    std::shared_ptr<const MonthAliases>& aliases = gathered[own.shortMonthNames];
    if (!aliases) {
        std::vector<MonthNames> names = knownMonthNames();
        names.push_back(own.shortMonthNames);
        aliases = std::make_shared<const MonthAliases>(names);
    }
    return aliases;
}

} // namespace lw
