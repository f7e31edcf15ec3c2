/*
 * Tests civil times stored as day numbers, counting from 1899-12-30 as 0 with the time as a
 * fraction of a day. It also tests their text in the US and comma-decimal formats and the reverse
 * parsing. A fixed-width reader for history-file timestamps is checked to read only texts of its
 * exact shape, and to give the same value the general parser gives.
 */
#include "DateTime.h"
#include "HistoryFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lw;

TEST(DateTime, EncodeDecode) {
    EXPECT_EQ(encodeDateTime({1899, 12, 30}), 0);
    // With 1899-12-30 as 0, 12-31 is 1 and 1900-01-01 is 2.
    EXPECT_EQ(encodeDateTime({1900, 1, 1}), 2);
    const double t = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    // The integer part is the day and the fraction is the time of day.
    EXPECT_EQ(static_cast<int64_t>(t), 46365);
    EXPECT_EQ(decodeDateTime(t), (CivilTime{2026, 12, 9, 14, 5, 9, 0}));
    // Half a day past midnight is exactly noon.
    EXPECT_EQ(decodeDateTime(46365.5), (CivilTime{2026, 12, 9, 12, 0, 0, 0}));
    // A fraction that rounds up to the next midnight belongs to the next day.
    EXPECT_EQ(decodeDateTime(46365.9999999999), (CivilTime{2026, 12, 10, 0, 0, 0, 0}));
    EXPECT_EQ(dayNumber(t), 46365);
}

TEST(DateTime, FormatsEnUs) {
    const Formats us = Formats::enUS();
    const double t = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    // The US date has no leading zeros, and its time uses a 12-hour clock with two-digit minutes
    // and seconds.
    EXPECT_EQ(formatDate(t, us), "12/9/2026");
    EXPECT_EQ(formatTime(t, us), "2:05:09 PM");
    EXPECT_EQ(formatDateTime(t, us), "12/9/2026 2:05:09 PM");
    // The hour after midnight shows as 12 AM, not 0 AM.
    EXPECT_EQ(formatTime(encodeDateTime({2026, 1, 1, 0, 7, 0, 0}), us), "12:07:00 AM");
    // The comma-decimal format uses a 24-hour clock.
    EXPECT_EQ(formatTime(t, Formats::commaDecimal()), "14:05:09");
}

TEST(DateTime, ParsesWhatItFormats) {
    const Formats formats[] = {Formats::enUS(), Formats::commaDecimal()};
    // The samples include midnight, noon and the leap day 2000-02-29 at the last second of the
    // day.
    const CivilTime times[] = {{2026, 12, 9, 14, 5, 9, 0},
                               {2026, 1, 1, 0, 0, 0, 0},
                               {2026, 7, 31, 12, 30, 0, 0},
                               {2000, 2, 29, 23, 59, 59, 0}};
    for (const auto& f : formats)
        for (const auto& c : times) {
            const double t = encodeDateTime(c);
            EXPECT_EQ(parseDateTime(formatDateTime(t, f), f), t) << formatDateTime(t, f);
            // Parsing only the date gives the whole-day part of the value.
            EXPECT_EQ(parseDate(formatDate(t, f), f), std::trunc(t));
            // The time part is a fraction of a day, so it is compared with a tolerance.
            EXPECT_NEAR(*parseTime(formatTime(t, f), f), t - std::trunc(t), 1e-9);
        }
}

TEST(DateTime, RejectsMalformedTexts) {
    const Formats us = Formats::enUS();
    // The rejected texts are: month 13, February 30, dashes, hour 25, a US time with no AM/PM,
    // trailing text, and minute 65.
    for (const char* bad : {"", "13/1/2026", "2/30/2026", "12-9-2026", "12/9/2026 25:00:00 PM",
                            "12/9/2026 2:05:09", "12/9/2026x", "12/9/2026 2:65:09 PM"})
        EXPECT_EQ(parseDateTime(bad, us), std::nullopt) << bad;
    // A date alone is accepted and reads as midnight of that day.
    EXPECT_EQ(parseDateTime("12/9/2026", us), encodeDateTime({2026, 12, 9}));
    EXPECT_EQ(parseTime("2:05:09 XM", us), std::nullopt);
}

// A history file's time column is read position by position; any text of another shape is
// declined, for parseDateTime to read or reject as before, and what is read has its value.
TEST(DateTime, FixedFormReadsItsOwnShapeAndDeclinesTheRest) {
    // The history variant of the comma-decimal format with '.' between time fields. Its fixed form
    // then declines a colon-separated time.
    Formats dotted = historyFormats(Formats::commaDecimal());
    dotted.timeSeparator = '.';
    const std::optional<double> declined;
    const struct {
        const Formats& f;
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {historyFormats(Formats::enUS()), "12/09/2026 14:05:09",
         encodeDateTime({2026, 12, 9, 14, 5, 9})},
        {historyFormats(Formats::enUS()), "02/29/2000 00:00:00", encodeDateTime({2000, 2, 29})},
        {historyFormats(Formats::enUS()), "12/31/9999 23:59:59",
         encodeDateTime({9999, 12, 31, 23, 59, 59})},
        {dotted, "12/09/2026 14.05.09", encodeDateTime({2026, 12, 9, 14, 5, 9})},
        {dotted, "12/09/2026 14:05:09", declined},
        {historyFormats(Formats::enUS()), "12/9/2026 14:05:09", declined}, // one-digit day
        {historyFormats(Formats::enUS()), "12/09/2026 2:05:09 PM", declined},
        {historyFormats(Formats::enUS()), "12/09/2026", declined},
        {historyFormats(Formats::enUS()), "12/09/2026  14:05:09", declined},
        {historyFormats(Formats::enUS()), "12/09/2026 14:05:0x", declined},
        {historyFormats(Formats::enUS()), "12-09-2026 14:05:09", declined},
        {historyFormats(Formats::enUS()), "+2/09/2026 14:05:09", declined},
        {historyFormats(Formats::enUS()), "02/30/2026 14:05:09", declined}, // no such day
        {historyFormats(Formats::enUS()), "13/09/2026 14:05:09", declined},
        {historyFormats(Formats::enUS()), "12/09/0000 14:05:09", declined},
        {historyFormats(Formats::enUS()), "12/09/2026 24:00:00", declined},
        {historyFormats(Formats::enUS()), "12/09/2026 23:60:00", declined},
    };
    for (const auto& c : cases) {
        // A form exists only for a fixed-width pattern. Every pattern in the cases has one.
        const auto form = FixedDateTimeForm::of(c.f);
        ASSERT_TRUE(form);
        double value = 0;
        const bool read = form->parse(c.text, value);
        // A declined text leaves the value unused and compares as nullopt.
        EXPECT_EQ(read ? std::optional(value) : std::nullopt, c.value) << c.text;
        if (read) {
            // Whatever the fixed form reads, the general parser must read to the same value.
            EXPECT_EQ(parseDateTime(c.text, c.f), value) << c.text;
        }
    }
    // Patterns with fields of no fixed width, AM/PM, quotes or a field twice have no fixed form.
    EXPECT_FALSE(FixedDateTimeForm::of(Formats::enUS()));
    EXPECT_FALSE(FixedDateTimeForm::of(Formats::commaDecimal()));
    // Each of these time patterns leaves the history format without a fixed form.
    for (const char* time : {"HH:mm", "HH:mm:ss 'h'", "HH:mm:ss:ss", "hh:mm:ss", "HH:mm:ss.zzz"}) {
        Formats f = historyFormats(Formats::enUS());
        f.longTimeFormat = time;
        EXPECT_FALSE(FixedDateTimeForm::of(f)) << time;
    }
}
