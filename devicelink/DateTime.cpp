/*
 * Converts stored date-times, which are days from kEpoch as a double with the time of day as the
 * fraction, to and from civil fields through std::chrono. It also converts those fields to and
 * from text along pattern letters, taking separators, month names and AM/PM texts from Formats.
 * appendPattern writes a pattern and parsePattern reads text along one. The parse functions then
 * check the fields and encode them. FixedDateTimeForm compiles patterns made only of fixed-width
 * fields into pieces, so that texts of exactly that shape can be read by position.
 */
#include "DateTime.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "Ascii.h"

namespace lw {
namespace {

using namespace std::chrono;

// Day 0 of the stored value, so 31 December 1899 at noon encodes as 1.5.
constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};

// The value's digits, with leading zeros to `width` characters.
void appendPadded(std::string& out, int value, int width) {
    char buf[16];
    // The digits are written without truncation, so width is only a minimum: 7 at width 3 gives
    // "007", and 2024 at width 2 stays "2024".
    const auto digits = static_cast<int>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
    if (digits < width)
        out.append(static_cast<size_t>(width - digits), '0');
    out.append(buf, static_cast<size_t>(digits));
}

// Length of the run of `c` starting at `pos`.
size_t runLength(std::string_view pattern, size_t pos) {
    // Requires pos < pattern.size(). For example, "yyyy/MM" at 0 gives 4.
    size_t n = 1;
    while (pos + n < pattern.size() && pattern[pos + n] == pattern[pos])
        ++n;
    return n;
}

bool hasAmPm(std::string_view pattern) {
    return pattern.find("AP") != std::string_view::npos ||
           pattern.find("ap") != std::string_view::npos;
}

void appendPattern(std::string& out, std::string_view pattern, const CivilTime& t,
                   const Formats& f) {
    // Any "AP" or "ap" anywhere in the pattern switches every 'h' to 12-hour form. 'H' always
    // stays 24-hour.
    const bool twelveHour = hasAmPm(pattern);
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const size_t n = runLength(pattern, i);
        switch (c) {
        // A run is used in chunks and any remainder is handled on the next pass, so "yyyyyy"
        // writes a four-digit year and then a two-digit one. A lone 'y' still takes two positions.
        case 'y':
            if (n >= 4)
                appendPadded(out, t.year, 4);
            else
                appendPadded(out, t.year % 100, 2);
            i += n >= 4 ? 4 : 2;
            continue;
        case 'M':
            // Three or more M's give the month name and consume three letters. One or two give the
            // number at that width, so "M" writes 3 and "MM" writes 03.
            if (n >= 3)
                out += f.shortMonthNames[static_cast<size_t>(t.month - 1)];
            else
                appendPadded(out, t.month, static_cast<int>(n));
            i += n >= 3 ? 3 : n;
            continue;
        case 'd':
            appendPadded(out, t.day, n >= 2 ? 2 : 1);
            i += n >= 2 ? 2 : 1;
            continue;
        case 'h': {
            int h = t.hour;
            if (twelveHour) {
                // Hour 0 shows as 12 and 13 as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            appendPadded(out, h, n >= 2 ? 2 : 1);
            i += n >= 2 ? 2 : 1;
            continue;
        }
        case 'H':
            appendPadded(out, t.hour, n >= 2 ? 2 : 1);
            i += n >= 2 ? 2 : 1;
            continue;
        case 'm':
            appendPadded(out, t.minute, n >= 2 ? 2 : 1);
            i += n >= 2 ? 2 : 1;
            continue;
        case 's':
            appendPadded(out, t.second, n >= 2 ? 2 : 1);
            i += n >= 2 ? 2 : 1;
            continue;
        case 'z':
            appendPadded(out, t.millisecond, n >= 3 ? 3 : 1);
            i += n >= 3 ? 3 : 1;
            continue;
        case 'A':
        case 'a':
            if (i + 1 < pattern.size() && (pattern[i + 1] == 'P' || pattern[i + 1] == 'p')) {
                const size_t from = out.size();
                // Hours 0..11 take amText and the rest pmText. With lowercase 'a' only the
                // inserted text is lowercased.
                out += t.hour < 12 ? f.amText : f.pmText;
                if (c == 'a')
                    std::transform(out.begin() + static_cast<ptrdiff_t>(from), out.end(),
                                   out.begin() + static_cast<ptrdiff_t>(from), asciiLower);
                i += 2;
                continue;
            }
            // An 'A' or 'a' not followed by 'P' or 'p' is copied as a plain letter.
            out += c;
            ++i;
            continue;
        case '/':
            out += f.dateSeparator;
            ++i;
            continue;
        case ':':
            out += f.timeSeparator;
            ++i;
            continue;
        case '\'': {
            // Copies the quoted text without the quotes. An unclosed quote copies the rest of the
            // pattern, and i then passes the end, which stops the loop.
            const size_t close = pattern.find('\'', i + 1);
            const size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        default:
            out += c;
            ++i;
            continue;
        }
    }
}

// Reads up to `maxDigits` digits (at least one).
bool readNumber(std::string_view text, size_t& pos, size_t maxDigits, int& value) {
    // Advances pos past the digits it reads, so "123" with maxDigits 2 gives 12 and leaves pos on
    // the '3'. A text with no digit at pos gives false and value 0.
    size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

bool readText(std::string_view text, size_t& pos, std::string_view expected, bool ignoreCase) {
    // Requires pos <= text.size(). An empty expected text never matches, so an empty amText or
    // pmText can never be read.
    if (expected.empty() || text.size() - pos < expected.size())
        return false;
    const std::string_view here = text.substr(pos, expected.size());
    if (ignoreCase ? !equalsIgnoreCase(here, expected) : here != expected)
        return false;
    pos += expected.size();
    return true;
}

// Parses `text` from `pos` along `pattern` into `t`; fields the pattern lacks stay as they are.
bool parsePattern(std::string_view pattern, std::string_view text, size_t& pos, CivilTime& t,
                  const Formats& f) {
    const bool twelveHour = hasAmPm(pattern);
    std::optional<bool> pm;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const size_t n = runLength(pattern, i);
        int v = 0;
        switch (c) {
        case 'y':
            // Reads up to four digits whatever the run length. With a short pattern, values under
            // 100 get 2000 added: "24" gives 2024, but "1999" stays 1999. With "yyyy", "24" stays
            // year 24.
            if (!readNumber(text, pos, 4, v))
                return false;
            t.year = n >= 4 || v >= 100 ? v : 2000 + v;
            i += n >= 4 ? 4 : 2;
            continue;
        case 'M':
            if (n >= 3) {
                bool found = false;
                // Month names are compared without regard to case, and the first of the twelve
                // that matches the text wins.
                for (int m = 0; m < 12 && !found; ++m)
                    if (readText(text, pos, f.shortMonthNames[static_cast<size_t>(m)], true)) {
                        t.month = m + 1;
                        found = true;
                    }
                if (!found)
                    return false;
                i += 3;
                continue;
            }
            if (!readNumber(text, pos, 2, v))
                return false;
            t.month = v;
            i += n;
            continue;
        case 'd':
        case 'h':
        case 'H':
        case 'm':
        case 's':
            if (!readNumber(text, pos, 2, v))
                return false;
            (c == 'd' ? t.day : c == 'm' ? t.minute : c == 's' ? t.second : t.hour) = v;
            i += n >= 2 ? 2 : 1;
            continue;
        case 'z':
            if (!readNumber(text, pos, 3, v))
                return false;
            t.millisecond = v;
            i += n >= 3 ? 3 : 1;
            continue;
        case 'A':
        case 'a':
            if (i + 1 < pattern.size() && (pattern[i + 1] == 'P' || pattern[i + 1] == 'p')) {
                // amText is tried first, so a text that would match both is taken as AM.
                if (readText(text, pos, f.amText, true))
                    pm = false;
                else if (readText(text, pos, f.pmText, true))
                    pm = true;
                else
                    return false;
                i += 2;
                continue;
            }
            [[fallthrough]];
        default: {
            // Separators in the pattern are replaced by the formats' characters before comparing,
            // so the pattern "/" matches a text '.' when dateSeparator is '.'.
            char expected = c == '/' ? f.dateSeparator : c == ':' ? f.timeSeparator : c;
            if (c == '\'') {
                const size_t close = pattern.find('\'', i + 1);
                const size_t end = close == std::string_view::npos ? pattern.size() : close;
                // Quoted text must match exactly, including case. An empty quoted text ("''")
                // matches nothing and is accepted.
                if (!readText(text, pos, pattern.substr(i + 1, end - i - 1), false) && end > i + 1)
                    return false;
                i = end + 1;
                continue;
            }
            if (expected == ' ') {
                // A blank in the pattern matches any run of blanks, also none before AM/PM.
                while (pos < text.size() && text[pos] == ' ')
                    ++pos;
                ++i;
                continue;
            }
            if (pos >= text.size() || text[pos] != expected)
                return false;
            ++pos;
            ++i;
            continue;
        }
        }
    }
    // The hour is converted only when the pattern has AM/PM and the text supplied one. It must
    // then be 1..12: "12 AM" gives 0, "12 PM" gives 12 and "3 PM" gives 15.
    if (twelveHour && pm) {
        if (t.hour < 1 || t.hour > 12)
            return false;
        t.hour = t.hour % 12 + (*pm ? 12 : 0);
    }
    return true;
}

bool validTime(const CivilTime& t) {
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
           t.second < 60 && t.millisecond >= 0 && t.millisecond < 1000;
}

double timeFraction(const CivilTime& t) {
    // Milliseconds since midnight over a day's milliseconds: 06:00 gives 0.25 and 12:00 gives 0.5.
    return (((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond) / kMsPerDay;
}

// The fields of a fixed form, with their pattern letters and widths.
constexpr size_t kFixedFieldCount = 6;
// The member pointer lets FixedDateTimeForm::parse store a field through its index in
// kFixedFields, which is what Piece::field holds.
struct FixedFieldInfo {
    char letter;
    size_t width;
    int CivilTime::*member;
};
constexpr std::array<FixedFieldInfo, kFixedFieldCount> kFixedFields{{
    {'y', 4, &CivilTime::year},
    {'M', 2, &CivilTime::month},
    {'d', 2, &CivilTime::day},
    {'H', 2, &CivilTime::hour},
    {'m', 2, &CivilTime::minute},
    {'s', 2, &CivilTime::second},
}};

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pattern's pieces; false when it has a field of no fixed width, or text that
// parsePattern reads otherwise than character for character (quotes, blanks, AM/PM).
template <class Piece>
bool compileFixed(std::string_view pattern, const Formats& f, std::vector<Piece>& pieces) {
    // Declines the pattern if any letter is not one of the six fields or its run is not that
    // field's width. So "yy", "M", "h", "z" and the letters of "AP" all decline.
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const size_t n = runLength(pattern, i);
        if (isAsciiLetter(c)) {
            const auto field = std::find_if(kFixedFields.begin(), kFixedFields.end(),
                                            [c](const FixedFieldInfo& x) { return x.letter == c; });
            if (field == kFixedFields.end() || field->width != n)
                return false;
            pieces.push_back({static_cast<uint8_t>(field - kFixedFields.begin()),
                              static_cast<uint8_t>(n), '\0'});
            i += n;
            continue;
        }
        const char literal = c == '/' ? f.dateSeparator : c == ':' ? f.timeSeparator : c;
        // Quotes, blanks and digit separators decline, checked after the separator is replaced, so
        // a timeSeparator of ' ' also declines.
        if (c == '\'' || literal == ' ' || (literal >= '0' && literal <= '9'))
            return false;
        pieces.push_back({0, 0, literal});
        ++i;
    }
    return true;
}

} // namespace

bool isValidDate(int y, int m, int d) {
    // Accepts years 1..9999 only. year_month_day::ok() checks month and day, including leap years:
    // 29 February 2024 passes and 29 February 2023 fails. A negative month or day cast to unsigned
    // gives a value it rejects.
    return y >= 1 && y <= 9999 &&
           year_month_day{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
               .ok();
}

bool isValidDateTime(double dateTime) {
    // Both bounds are computed once, on the first call. kEnd is midnight after 31 December 9999.
    // NaN fails both comparisons and so gives false.
    static const double kFirst = encodeDateTime({1, 1, 1});
    static const double kEnd = encodeDateTime({9999, 12, 31}) + 1;
    return dateTime >= kFirst && dateTime < kEnd;
}

double encodeDateTime(const CivilTime& t) {
    const sys_days date{year{t.year} / month{static_cast<unsigned>(t.month)} /
                        day{static_cast<unsigned>(t.day)}};
    // Dates before the epoch give negative days.
    const double days = static_cast<double>((date - kEpoch).count());
    const double frac = timeFraction(t);
    // Before the epoch the fraction still counts forward from midnight, so it is subtracted.
    return days >= 0 ? days + frac : days - frac;
}

CivilTime decodeDateTime(double dateTime) {
    // The day is truncated toward zero, and the fraction's magnitude gives the time. For example,
    // -1.25 decodes to 29 December 1899 06:00.
    double whole = std::trunc(dateTime);
    int64_t ms = std::llround(std::fabs(dateTime - whole) * kMsPerDay);
    // Rounding can reach a full day, which carries into the next day away from zero: 0.9999999999
    // gives 86'400'000 ms and decodes to 31 December 1899 00:00.
    if (ms >= static_cast<int64_t>(kMsPerDay)) {
        ms -= static_cast<int64_t>(kMsPerDay);
        whole += dateTime >= 0 ? 1 : -1;
    }
    const year_month_day ymd{kEpoch + days{static_cast<int64_t>(whole)}};
    CivilTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<int>(ms / 3'600'000);
    t.minute = static_cast<int>(ms / 60'000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

int64_t dayNumber(double dateTime) {
    // The days are counted again from the decoded fields, so the rounding carry is included
    // (0.9999999999 gives 1), and -1.25 gives -1 instead of the floor -2.
    const CivilTime t = decodeDateTime(dateTime);
    return (sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} /
                     day{static_cast<unsigned>(t.day)}} -
            kEpoch)
        .count();
}

void appendDate(std::string& out, double dateTime, const Formats& f) {
    appendPattern(out, f.shortDateFormat, decodeDateTime(dateTime), f);
}

void appendTime(std::string& out, double dateTime, const Formats& f) {
    appendPattern(out, f.longTimeFormat, decodeDateTime(dateTime), f);
}

void appendDateTime(std::string& out, double dateTime, const Formats& f) {
    // The value is decoded once, so the date and time come from the same rounding. The single
    // blank is what parseDateTime expects between them.
    const CivilTime t = decodeDateTime(dateTime);
    appendPattern(out, f.shortDateFormat, t, f);
    out += ' ';
    appendPattern(out, f.longTimeFormat, t, f);
}

std::string formatDate(double dateTime, const Formats& f) {
    std::string text;
    appendDate(text, dateTime, f);
    return text;
}

std::string formatTime(double dateTime, const Formats& f) {
    std::string text;
    appendTime(text, dateTime, f);
    return text;
}

std::string formatDateTime(double dateTime, const Formats& f) {
    std::string text;
    appendDateTime(text, dateTime, f);
    return text;
}

std::string isoDateTime(double dateTime, int utcOffsetMinutes) {
    const CivilTime t = decodeDateTime(dateTime);
    // The sign is written separately and the magnitude is split, so -90 gives "-01:30". The time
    // is written as stored: the offset is only appended, not applied.
    const int offset = std::abs(utcOffsetMinutes);
    std::string text;
    auto field = [&](int value, int width, char after) {
        appendPadded(text, value, width);
        text += after;
    };
    field(t.year, 4, '-');
    field(t.month, 2, '-');
    field(t.day, 2, 'T');
    field(t.hour, 2, ':');
    field(t.minute, 2, ':');
    field(t.second, 2, '.');
    field(t.millisecond, 3, utcOffsetMinutes < 0 ? '-' : '+');
    field(offset / 60, 2, ':');
    appendPadded(text, offset % 60, 2);
    return text;
}

std::optional<double> parseDate(std::string_view text, const Formats& f) {
    CivilTime t;
    size_t pos = 0;
    // The whole text must be consumed. Fields the pattern lacks keep CivilTime's defaults, so a
    // pattern without a year gives 1899, and the time stays at midnight.
    if (!parsePattern(f.shortDateFormat, text, pos, t, f) || pos != text.size() ||
        !isValidDate(t.year, t.month, t.day))
        return std::nullopt;
    return encodeDateTime(t);
}

std::optional<double> parseTime(std::string_view text, const Formats& f) {
    CivilTime t;
    size_t pos = 0;
    // The date fields are neither read nor checked. The result is the fraction alone, from 0 up to
    // but excluding 1.
    if (!parsePattern(f.longTimeFormat, text, pos, t, f) || pos != text.size() || !validTime(t))
        return std::nullopt;
    return timeFraction(t);
}

std::optional<double> parseDateTime(std::string_view text, const Formats& f) {
    CivilTime t;
    size_t pos = 0;
    if (!parsePattern(f.shortDateFormat, text, pos, t, f) || !isValidDate(t.year, t.month, t.day))
        return std::nullopt;
    // A date alone gives midnight. Otherwise exactly one blank must follow the date, then the time
    // must fill the rest of the text.
    if (pos != text.size()) {
        if (text[pos] != ' ')
            return std::nullopt;
        ++pos;
        if (!parsePattern(f.longTimeFormat, text, pos, t, f) || pos != text.size() || !validTime(t))
            return std::nullopt;
    }
    return encodeDateTime(t);
}

std::optional<FixedDateTimeForm> FixedDateTimeForm::of(const Formats& f) {
    FixedDateTimeForm form;
    if (!compileFixed(f.shortDateFormat, f, form.pieces_))
        return std::nullopt;
    // The separator piece is a blank so that the form takes the one blank parseDateTime reads
    // between date and time.
    form.pieces_.push_back({0, 0, ' '}); // parseDateTime takes exactly one blank before the time
    if (!compileFixed(f.longTimeFormat, f, form.pieces_))
        return std::nullopt;
    // Each field once: a missing one would keep parsePattern's default, a repeated one its last.
    std::array<int, kFixedFieldCount> count{};
    for (const Piece& piece : form.pieces_) {
        // Fields count their width and separators count one character: "MM/dd/yyyy HH:mm:ss" gives
        // 19.
        form.size_ += std::max<size_t>(piece.width, 1);
        if (piece.width)
            ++count[piece.field];
    }
    if (std::any_of(count.begin(), count.end(), [](int n) { return n != 1; }))
        return std::nullopt;
    return form;
}

bool FixedDateTimeForm::parse(std::string_view text, double& value) const {
    // Checking the length first keeps every read below inside the text, because the pieces consume
    // exactly size_ characters.
    if (text.size() != size_)
        return false;
    CivilTime t;
    const char* p = text.data();
    for (const Piece& piece : pieces_) {
        if (!piece.width) {
            if (*p++ != piece.literal)
                return false;
            continue;
        }
        int number = 0;
        for (const char* const end = p + piece.width; p != end; ++p) {
            if (*p < '0' || *p > '9')
                return false;
            number = number * 10 + (*p - '0');
        }
        // The milliseconds are never set and stay 0. For example, "03/05/2024 10:00:00" gives
        // month 3 and day 5.
        t.*kFixedFields[piece.field].member = number;
    }
    // Runs the same date and time checks as parseDateTime, so both accept the same values.
    if (!isValidDate(t.year, t.month, t.day) || !validTime(t))
        return false;
    value = encodeDateTime(t);
    return true;
}

} // namespace lw
