/*
 * Reads a typed time of day. It trims spaces, then takes an AM/PM text off either end. The AM/PM
 * text has to go first, because fields rejects any letter. fields splits the rest into digit
 * groups, and a single run of digits is cut into hour, minute and second groups. Group lengths and
 * value ranges are then checked, and the time is returned as a fraction of a day.
 */
#include "TimeEntry.h"

#include <array>
#include <string>
#include <vector>

#include "Ascii.h"
#include "DateTime.h"

namespace lw {
namespace {

constexpr int kHoursPerHalfDay = 12;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes an AM/PM text off either end of `text`: false for AM, true for PM, empty when none.
std::optional<bool> takeDayHalf(std::string_view& text, const Formats& f) {
    // The formats' own texts are tried before the English ones, and empty ones are skipped. The
    // text must be longer than the marker, so a bare "PM" is not taken.
    const std::array<std::pair<std::string_view, bool>, 4> halves{
        {{f.amText, false}, {f.pmText, true}, {"AM", false}, {"PM", true}}};
    for (const auto& [half, pm] : halves) {
        if (half.empty() || text.size() <= half.size())
            continue;
        if (equalsIgnoreCase(text.substr(text.size() - half.size()), half)) {
            text = trimmed(text.substr(0, text.size() - half.size()));
            return pm;
        }
        if (equalsIgnoreCase(text.substr(0, half.size()), half)) {
            text = trimmed(text.substr(half.size()));
            return pm;
        }
    }
    return std::nullopt;
}

// The digit groups of `text`, split at the separators; empty when anything else is in it.
std::vector<std::string_view> fields(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // i runs one past the end so that the last group is pushed. ':' is accepted alongside the
    // locale separator. Empty groups, as in "7::30" or an empty text, are pushed and then rejected
    // by the length checks.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && isDigit(text[i]))
            continue;
        if (i < text.size() && text[i] != separator && text[i] != ':')
            return {};
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

int number(std::string_view digits) {
    int v = 0;
    for (const char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

} // namespace

std::optional<double> parseTimeEntry(std::string_view text, const Formats& f) {
    text = trimmed(text);
    const std::optional<bool> pm = takeDayHalf(text, f);
    std::vector<std::string_view> parts = fields(text, f.timeSeparator);
    if (parts.size() == 1) {
        // Digits alone: the hour, then two digits each of minutes and seconds from the right.
        const std::string_view digits = parts[0];
        if (digits.size() > 6)
            return std::nullopt;
        // An odd count gives a one-digit hour, an even count two: "730" gives 7/30, "0730" gives
        // 07/30, and "073015" gives 07/30/15.
        const size_t hourDigits = 2 - digits.size() % 2;
        parts = {digits.substr(0, hourDigits)};
        for (size_t at = hourDigits; at < digits.size(); at += 2)
            parts.push_back(digits.substr(at, 2));
    }
    if (parts.empty() || parts.size() > 3 || parts[0].empty() || parts[0].size() > 2)
        return std::nullopt;
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i].size() != 2)
            return std::nullopt;
    CivilTime t;
    t.hour = number(parts[0]);
    t.minute = parts.size() > 1 ? number(parts[1]) : 0;
    t.second = parts.size() > 2 ? number(parts[2]) : 0;
    if (pm) {
        if (t.hour < 1 || t.hour > kHoursPerHalfDay)
            return std::nullopt;
        // 12 AM becomes 0, 12 PM stays 12, and 7 PM becomes 19.
        t.hour = t.hour % kHoursPerHalfDay + (*pm ? kHoursPerHalfDay : 0);
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    // 7:30 PM is 70,200 s, and 70,200,000 / 86,400,000 gives 0.8125.
    return (t.hour * 3600.0 + t.minute * 60.0 + t.second) * 1000.0 / kMsPerDay;
}

} // namespace lw
