/*
 * Turns tank readings, tank sightings, unit counters and alarm-journal rows into records whose
 * line is one row of PostgreSQL's COPY text format. Each field goes in the order of its table's
 * columns. Every record function drives a LineBuilder: each call appends one field, a tab before
 * all but the first, with "\N" for an absent value, and take() hands over the finished record.
 * Local date-times become UTC text by subtracting the offset in force at that moment. Free texts
 * go through appendCopyText, which reads non-UTF-8 bytes as Latin-1 and escapes what would split
 * the row.
 */
#include "HistorianRecords.h"

#include "DateTime.h"
#include "Formats.h"
#include "Quantities.h"
#include "ValueText.h"

namespace lw {
namespace {

// COPY's NULL marker; it is appended bare, never through appendCopyText, so its backslash is not
// doubled.
constexpr std::string_view kNull = "\\N";
// Turns an offset in minutes into the day fractions the date-time doubles count in: +60 minutes is
// 60 / 1440 ≈ 0.0417 days.
constexpr double kMinutesPerDay = 24.0 * 60.0;

// Numbers as the history file writes them, with "." for decimals.
const Formats& dotFormats() {
    // Default-constructed once and shared by every value() call.
    static const Formats f;
    return f;
}

// A local date-time as UTC text for the database: "2026-12-09T13:05:09.123+00:00".
std::string utcTimeText(double localDateTime, const UtcOffset& offset) {
    // The offset is looked up at the local time itself and then subtracted: with +60 minutes,
    // 13:05 local becomes 12:05 UTC.
    return isoDateTime(localDateTime - offset.minutesAt(localDateTime) / kMinutesPerDay, 0);
}

// Builds one record field by field. Nothing names the column a value is for, so the calls must
// come in exactly the order of the table's columns.
class LineBuilder {
public:
    explicit LineBuilder(HistorianTable table) { record_.table = table; }

    // Free text is escaped, so a tab, line break or backslash in it cannot split the row or shift
    // its fields.
    LineBuilder& text(std::string_view value) {
        separate();
        appendCopyText(record_.line, value);
        return *this;
    }
    // A value's text as the history file writes it; an empty value is NULL.
    LineBuilder& value(const FieldValue& v) {
        separate();
        const std::string t = valueText(v, dotFormats());
        // A non-empty value text is appended as it is, without escaping.
        record_.line += t.empty() ? kNull : std::string_view(t);
        return *this;
    }
    LineBuilder& number(std::optional<double> v) {
        // An empty optional becomes a monostate value, whose empty text is written as NULL.
        return value(v ? FieldValue(*v) : FieldValue(std::monostate{}));
    }
    // Integers bypass valueText and are never written as NULL.
    LineBuilder& whole(int64_t v) {
        separate();
        record_.line += std::to_string(v);
        return *this;
    }
    LineBuilder& time(std::optional<double> localDateTime, const UtcOffset& offset) {
        // A missing time is written as NULL rather than as an empty text.
        if (!localDateTime) {
            separate();
            record_.line += kNull;
            return *this;
        }
        return text(utcTimeText(*localDateTime, offset));
    }
    // Moves the record out; the builder's own record is left moved-from.
    HistorianRecord take() { return std::move(record_); }

private:
    void separate() {
        // The first field gets no tab, so a line holds one tab fewer than it has fields.
        if (started_)
            record_.line += '\t';
        started_ = true;
    }

    HistorianRecord record_;
    bool started_ = false;
};

// Packs the four alarm flags into bits 0 to 3: alarm 1 and alarm 3 on, the others off, gives 1 + 4
// = 5. A flag that is not a bool is skipped but keeps its bit position. Only when none of the four
// is a bool does the result stay empty, and the column is then NULL.
std::optional<double> alarmBits(const TankRecord& row) {
    std::optional<double> bits;
    int bit = 0;
    for (const TankField f :
         {TankField::Alarm1, TankField::Alarm2, TankField::Alarm3, TankField::Alarm4}) {
        const FieldValue v = getField(row, f);
        if (const bool* on = std::get_if<bool>(&v))
            bits = bits.value_or(0) + (*on ? 1 << bit : 0);
        ++bit;
    }
    return bits;
}

} // namespace

HistorianRecord readingRecord(const TankRecord& row, uint32_t tankId, bool isInterface, double now,
                              const UtcOffset& offset) {
    LineBuilder line(HistorianTable::Readings);
    // Tank id, the writing time and the status come first, then one field per entry of
    // kQuantities, then the alarm bits, matching readingColumns.
    line.whole(tankId).time(now, offset).value(getField(row, TankField::Status));
    for (const QuantityInfo& q : kQuantities)
        line.value(loggedFor(q, isInterface) ? getField(row, q.source)
                                             : FieldValue(std::monostate{}));
    line.number(alarmBits(row));
    return line.take();
}

HistorianRecord tankRecord(const TankSighting& tank, const UtcOffset& offset) {
    return LineBuilder(HistorianTable::Tanks)
        .whole(tank.tank)
        .text(tank.name)
        .whole(tank.unit)
        .whole(tank.dispType)
        .time(tank.time, offset)
        .take();
}

HistorianRecord unitHealthRecord(const UnitHealth& unit, double time, const UtcOffset& offset) {
    LineBuilder line(HistorianTable::UnitHealth);
    line.whole(unit.address).time(time, offset).text(unitStateText(unit.state));
    // The unsigned counters are cast to signed for whole(); the columns are bigint.
    for (const uint64_t n : {unit.polls, unit.replies, unit.crcErrors, unit.misses})
        line.whole(static_cast<int64_t>(n));
    line.whole(unit.consecutiveMisses).time(unit.lastReply, offset);
    // Mean and maximum reply times are written only when at least one reply was timed. With none,
    // both go out as NULL rather than as zeroes.
    const bool timed = unit.timedReplies > 0;
    line.number(timed ? std::optional(unit.replyMsMean) : std::nullopt)
        .number(timed ? std::optional(unit.replyMsMax) : std::nullopt);
    return line.take();
}

namespace {

// The length of the UTF-8 sequence at `at`, 0 when there is none.
size_t utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Lead bytes 0xC2 to 0xDF start 2 bytes, 0xE0 to 0xEF start 3, and 0xF0 to 0xF4 start 4. Bytes
    // 0x80 to 0xC1 and 0xF5 up start none. For example, C3 A9 gives 2, while a lone E9 gives 0.
    const size_t n = lead < 0x80                   ? 1
                     : lead >= 0xC2 && lead < 0xE0 ? 2
                     : lead >= 0xE0 && lead < 0xF0 ? 3
                     : lead >= 0xF0 && lead < 0xF5 ? 4
                                                   : 0;
    // A sequence cut off by the end of the text counts as invalid. Each continuation byte must
    // have the form 10xxxxxx.
    if (n == 0 || at + n > text.size())
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return n;
}

bool isUtf8(std::string_view text) {
    // Walks the text one sequence at a time; an empty text counts as UTF-8.
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8Length(text, at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

} // namespace

HistorianRecord alarmEventRecord(const AlarmJournalRow& row, const UtcOffset& offset) {
    // Fields follow the alarm_events column order. Value and limit may be NULL; the texts are
    // written even when empty.
    return LineBuilder(HistorianTable::AlarmEvents)
        .time(row.time, offset)
        .whole(row.tankId)
        .text(row.tankName)
        .text(sourceText(row.source))
        .text(quantityText(row.quantity))
        .text(conditionText(row.condition))
        .text(transitionText(row.transition))
        .text(stateText(row.state))
        .text(priorityText(row.priority))
        .number(row.value)
        .number(row.limit)
        .text(row.user)
        .text(row.comment)
        .take();
}

void appendCopyText(std::string& line, std::string_view text) {
    // Names come from files a person edits, in the 8-bit code page of the machine that wrote
    // them: the database takes UTF-8 only and would refuse the whole batch, so such a text is
    // read as Latin-1. A NUL byte no text column can hold is left out.
    std::string converted;
    // The check covers the whole text first, so a text is either converted entirely or passed
    // through unchanged.
    if (!isUtf8(text)) {
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                converted += c;
            } else {
                // Each byte from 0x80 up becomes two bytes, the UTF-8 form of the Latin-1
                // character: 0xE9 becomes C3 A9.
                converted += static_cast<char>(0xC0 | (b >> 6));
                converted += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        text = converted;
    }
    // Each of these characters becomes a backslash and a letter, the escape that COPY's text
    // format reads back as the character.
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\0':
            break;
        default:
            line += c;
        }
    }
}

} // namespace lw
