/*
 * Converts between QDateTime and the program's double date-time in local time, using
 * encodeDateTime and decodeDateTime, and caches the local UTC offset by quarter hour.
 */
#include "SystemClock.h"

#include "DateTime.h"

namespace lw {

double SystemClock::now() const {
    return toDateTime(QDateTime::currentDateTime());
}

int LocalUtcOffset::minutesAt(double localDateTime) const {
    constexpr double kQuartersPerDay = 96;
    // The offset is looked up again only when the time enters another of the day's 96 quarter
    // hours. For example, 0.5 (noon) is quarter 48, and every value from 0.5 up to just below
    // 49/96 reuses the cached offset.
    const auto quarter = static_cast<int64_t>(std::floor(localDateTime * kQuartersPerDay));
    if (quarter != quarter_) {
        minutes_ = fromDateTime(localDateTime).offsetFromUtc() / 60;
        quarter_ = quarter;
    }
    return minutes_;
}

double toDateTime(const QDateTime& local) {
    // Converted first, so an input given in UTC or another zone is encoded as local time.
    const QDateTime t = local.toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    return encodeDateTime(
        {d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec()});
}

QDateTime fromDateTime(double dateTime) {
    const CivilTime c = decodeDateTime(dateTime);
    return QDateTime(QDate(c.year, c.month, c.day),
                     QTime(c.hour, c.minute, c.second, c.millisecond));
}

} // namespace lw
