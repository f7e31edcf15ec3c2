/*
 * Checks parseTimeEntry against the forms operators type: with or without seconds, leading zeros
 * or separators, padded with blanks, in 12-hour form with AM or PM in any case and on either side,
 * and under a locale with its own time separator. Each accepted text must give the moment as a
 * fraction of a day, built by at(). Each refused text must give nullopt.
 */
#include "TimeEntry.h"

#include <gtest/gtest.h>

#include "DateTime.h"

using namespace lw;

namespace {

// Turns a clock time into the day fraction parseTimeEntry returns. For example, at(7, 30) is
// 27,000,000 ms divided by kMsPerDay, which is 0.3125 for a day of 86,400,000 ms.
double at(int hour, int minute, int second = 0) {
    return (hour * 3600.0 + minute * 60.0 + second) * 1000.0 / kMsPerDay;
}

TEST(TimeEntry, ReadsTheFormsOperatorsType) {
    // A comma-decimal locale whose time separator is '.', so "18.30" is a time here while "7.30"
    // under enUS is refused.
    Formats finnish = Formats::commaDecimal();
    finnish.timeSeparator = '.';
    struct Case {
        const char* text;
        Formats formats;
        // Empty means the text must be refused, not read as midnight.
        std::optional<double> time;
    };
    // Digit-only entries read as hours then two-digit minutes and optional seconds: "730" is 7:30,
    // "073015" is 7:30:15, and seven digits or "2400" are refused. With AM or PM, 12 becomes hour
    // 0 or 12, while 0 or 13 is refused.
    const Case cases[] = {
        // Whole, without seconds, without leading zero, without separators.
        {"07:30:00", Formats::enUS(), at(7, 30)},
        {"7:30", Formats::enUS(), at(7, 30)},
        {"07:30", Formats::enUS(), at(7, 30)},
        {"7:30:15", Formats::enUS(), at(7, 30, 15)},
        {"0730", Formats::enUS(), at(7, 30)},
        {"730", Formats::enUS(), at(7, 30)},
        {"073015", Formats::enUS(), at(7, 30, 15)},
        {"7", Formats::enUS(), at(7, 0)},
        {"  18:30  ", Formats::enUS(), at(18, 30)},
        {"0:00:00", Formats::enUS(), at(0, 0)},
        {"23:59:59", Formats::enUS(), at(23, 59, 59)},
        // The 12-hour form, in any case, with or without a blank, before or after.
        {"7:30 PM", Formats::enUS(), at(19, 30)},
        {"7:30:15 pm", Formats::enUS(), at(19, 30, 15)},
        {"7:30am", Formats::enUS(), at(7, 30)},
        {"12:05 AM", Formats::enUS(), at(0, 5)},
        {"12:05 PM", Formats::enUS(), at(12, 5)},
        {"PM 7:30", Formats::enUS(), at(19, 30)},
        {"0730 PM", Formats::enUS(), at(19, 30)},
        // A 24-hour locale takes the same, and its own separator.
        {"18:30:00", Formats::commaDecimal(), at(18, 30)},
        {"6:30 PM", Formats::commaDecimal(), at(18, 30)},
        {"18.30", finnish, at(18, 30)},
        {"18:30", finnish, at(18, 30)},
        // Impossible times and texts that name none.
        {"", Formats::enUS(), std::nullopt},
        {"24:00", Formats::enUS(), std::nullopt},
        {"25:00", Formats::enUS(), std::nullopt},
        {"7:60", Formats::enUS(), std::nullopt},
        {"7:30:60", Formats::enUS(), std::nullopt},
        {"7:3", Formats::enUS(), std::nullopt},
        {"7:300", Formats::enUS(), std::nullopt},
        {"7:30:00:00", Formats::enUS(), std::nullopt},
        {"13:00 PM", Formats::enUS(), std::nullopt},
        {"0:30 AM", Formats::enUS(), std::nullopt},
        {"2400", Formats::enUS(), std::nullopt},
        {"0730000", Formats::enUS(), std::nullopt},
        {"7.30", Formats::enUS(), std::nullopt},
        {"7:30 XM", Formats::enUS(), std::nullopt},
        {"PM", Formats::enUS(), std::nullopt},
        {"half past seven", Formats::enUS(), std::nullopt},
        {":30", Formats::enUS(), std::nullopt},
    };
    // The text is quoted in the failure message so that the empty and blank-padded cases can be
    // told apart.
    for (const Case& c : cases)
        EXPECT_EQ(parseTimeEntry(c.text, c.formats), c.time) << '"' << c.text << '"';
}

} // namespace
