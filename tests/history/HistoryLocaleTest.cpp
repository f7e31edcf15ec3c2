// History files named and written in the formats of real locales, as the programs take them
// from Qt, are found and read by a reader in each of the others.

#include <QLocale>
#include <gtest/gtest.h>

#include "DateTime.h"
#include "Files.h"
#include "HistoryFile.h"
#include "HistoryFolder.h"
#include "LocaleFormats.h"

using namespace lw;
using lw::test::TempDir;

namespace {

// Encoded date-times count in days, so one hour is a 24th of a day and december9 + 8 * kHour is
// 08:00 on 9 December.
constexpr double kHour = 1.0 / 24;

Formats localeFormats(const char* name) {
    return formatsFromLocale(QLocale(QString::fromLatin1(name)));
}

// Every field is derived from one level, so a single number checks many columns: reading(10.25)
// gives VolumeAbove 10.25 * 25 = 256.25, and reading(12.5) gives Temperature -12.5 and LevelBelow
// 6.25.
TankRecord reading(double level) {
    TankRecord r;
    r.Status = 0;
    r.Level = level;
    r.Volume = level * 100;
    r.Temperature = -level;
    r.Input1 = 3;
    r.Input2 = 0;
    r.LevelBelow = level / 2;
    r.VolumeBelow = level * 50;
    r.LevelAbove = level / 4;
    r.VolumeAbove = level * 25;
    return r;
}

TEST(HistoryLocales, EachLocalesFilesAreFoundAndReadUnderEveryOther) {
    const double december9 = encodeDateTime({2026, 12, 9});
    const double march3 = encodeDateTime({2026, 3, 3});
    const struct {
        const char* locale;
        // The name includes the writer locale's month abbreviation, so readers in the other
        // locales must recognise a month name that is not their own.
        const char* decemberFile; // the name its writer gives tank 12's day
    } locales[] = {
        {"de_DE", "2026Dez.09-12.txt"},
        {"fr_FR", "2026d\u00e9c.09-12.txt"},
        {"ja_JP", "202612\u670809-12.txt"},
        {"C", "2026Dec09-12.txt"},
    };
    for (const auto& writer : locales) {
        // Each writer gets its own empty folder, so a reader can only find that writer's files.
        const TempDir dir{"lw-history-locale"};
        const HistoryFile history(dir, localeFormats(writer.locale));
        ASSERT_TRUE(history.append(reading(10.25), 12, true, december9 + 8 * kHour));
        ASSERT_TRUE(history.append(reading(12.5), 12, true, december9 + 9 * kHour));
        // 9 December plus 32 hours is 08:00 on 10 December, so this row lands on the next day and
        // stays out of the 9 December day load.
        ASSERT_TRUE(history.append(reading(3.75), 12, true, december9 + 32 * kHour));
        ASSERT_TRUE(history.append(reading(7.5), 12, true, march3 + 8 * kHour));
        ASSERT_TRUE(std::filesystem::exists(dir / writer.decemberFile)) << writer.locale;

        for (const auto& reader : locales) {
            SCOPED_TRACE(std::string(writer.locale) + " read under " + reader.locale);
            const Formats f = localeFormats(reader.locale);
            // The month aliases built from the reader's formats are what let this folder find day
            // files named under another locale.
            const HistoryFolder folder(dir, f, historyMonthAliases(f));
            const DayLoad day = folder.day("12", december9);
            EXPECT_EQ(day.error, "");
            // Only the 08:00 and 09:00 rows fall on 9 December; the 32-hour row belongs to the
            // 10th.
            ASSERT_EQ(day.rows.size(), 2u);
            EXPECT_EQ(day.rows[0].DateTime, december9 + 8 * kHour);
            EXPECT_EQ(day.rows[0].Level, 10.25);
            EXPECT_EQ(day.rows[0].VolumeAbove, 256.25);
            EXPECT_EQ(day.rows[1].LevelBelow, 6.25);

            // The month load gives one row per day: 9 December, whose lower temperature is -12.5
            // (from level 12.5, against -10.25), and 10 December, dated december9 + 1 with its
            // single level 3.75.
            const MonthLoad month = folder.month("12", december9);
            EXPECT_EQ(month.error, "");
            ASSERT_EQ(month.rows.size(), 2u);
            EXPECT_EQ(month.rows[0].min[static_cast<size_t>(Quantity::Temperature)], -12.5);
            EXPECT_EQ(month.rows[1].DateTime, december9 + 1);
            EXPECT_EQ(month.rows[1].max[static_cast<size_t>(Quantity::Level)], 3.75);

            const DayLoad march = folder.day("12", march3);
            ASSERT_EQ(march.rows.size(), 1u);
            // The March row is read back from a different day's file: level 7.5 times 100 gives a
            // volume of 750.
            EXPECT_EQ(march.rows[0].Volume, 750);
        }
    }
}

} // namespace
