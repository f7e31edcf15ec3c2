// A tank's day and month as the readers find them, on history files written by the history
// writer itself, under one locale or several.

#include "HistoryFolder.h"

#include <gtest/gtest.h>

#include "DateTime.h"
#include "Files.h"
#include "HistoryFile.h"

using namespace lw;
using lw::test::TempDir;
using lw::test::writeFile;

namespace {

// The eleven-name header line, prepended to history files written by hand.
const std::string kHeader = "DateTime\tStatus\tLevel\tVolume\tTemperature\tInput1\tInput2\t"
                            "LevelBelow\tVolumeBelow\tLevelAbove\tVolumeAbove\r\n";

// Every quantity derives from the level, so a row shows which reading it was. For example, level
// 2.25 gives LevelBelow 1.125 and VolumeAbove 56.25, and level 10.5 gives Volume 1050.
TankRecord reading(double level, double temperature = 5, double input1 = 0) {
    TankRecord r;
    r.Status = 0;
    r.Level = level;
    r.Volume = level * 100;
    r.Temperature = temperature;
    r.Input1 = input1;
    r.Input2 = 0;
    r.LevelBelow = level / 2;
    r.VolumeBelow = level * 50;
    r.LevelAbove = level / 4;
    r.VolumeAbove = level * 25;
    return r;
}

// A DateTime for the given calendar time, which defaults to midnight.
double at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return encodeDateTime({year, month, day, hour, minute, second, 0});
}

// A locale that calls May "Mar", as Teso does.
Formats teso() {
    // Only the month names differ from the default Formats. The fifth name, May, is "Mar", which
    // is March's short name in English.
    Formats f;
    f.shortMonthNames = {"Rar", "Muk", "Kwa", "Dun", "Mar", "Mod",
                         "Jol", "Ped", "Sok", "Tib", "Lab", "Poo"};
    return f;
}

// A reader in the formats `f` that knows the month names of `locales`.
HistoryFolder reader(const std::filesystem::path& folder, const Formats& f,
                     std::vector<Formats> locales) {
    // The reader recognises a file name only if its month appears in one of these lists of names.
    std::vector<MonthNames> names;
    for (const Formats& l : locales)
        names.push_back(l.shortMonthNames);
    return HistoryFolder(folder, f, std::make_shared<const MonthAliases>(names));
}

// A row without a level shows as -1, so it still appears in the compared vector.
std::vector<double> levels(const std::vector<HistRow>& rows) {
    std::vector<double> out;
    for (const HistRow& r : rows)
        out.push_back(r.Level.value_or(-1));
    return out;
}

class HistoryFolderTest : public ::testing::Test {
protected:
    const TempDir dir{"lw-history-read"};
};

TEST_F(HistoryFolderTest, ADayIsTheRowsTheWriterWroteThatDay) {
    for (const Formats& f : {Formats::enUS(), Formats::commaDecimal()}) {
        const TempDir folder{"lw-day"};
        const HistoryFile history(folder, f);
        // Tank 7 ordinary, tank 8 an interface tank; rows either side of midnight.
        ASSERT_TRUE(history.append(reading(10.5, -3, 4), 7, false, at(2026, 3, 9, 23, 59, 58)));
        ASSERT_TRUE(history.append(reading(11, -2, 5), 7, false, at(2026, 3, 10, 0, 0, 3)));
        ASSERT_TRUE(history.append(reading(2.25, 20, 1), 8, true, at(2026, 3, 9, 12)));
        // The reader in locale f knows only f's month names.
        const HistoryFolder days = reader(folder, f, {f});

        // Any time within the day selects that day; 15:00 selects March 9th.
        const DayLoad ordinary = days.day("7", at(2026, 3, 9, 15));
        ASSERT_TRUE(ordinary.found);
        EXPECT_EQ(ordinary.error, "");
        HistRow expected;
        expected.DateTime = at(2026, 3, 9, 23, 59, 58);
        expected.Level = 10.5;
        expected.Volume = 1050;
        expected.Temperature = -3;
        expected.Input1 = 4;
        expected.Input2 = 0;
        EXPECT_EQ(ordinary.rows, std::vector{expected}); // below/above empty: 7 fields

        // The row at 00:00:03 went into the 10th's file, and the row at 23:59:58 stayed in the
        // 9th's.
        const DayLoad next = days.day("7", at(2026, 3, 10));
        ASSERT_EQ(next.rows.size(), 1u);
        EXPECT_EQ(next.rows[0].DateTime, at(2026, 3, 10, 0, 0, 3));

        const DayLoad interfaceTank = days.day("8", at(2026, 3, 9));
        ASSERT_EQ(interfaceTank.rows.size(), 1u);
        EXPECT_EQ(interfaceTank.rows[0].LevelBelow, 1.125);
        EXPECT_EQ(interfaceTank.rows[0].VolumeAbove, 56.25);

        // The tank text names the files exactly as given.
        EXPECT_FALSE(days.day("007", at(2026, 3, 9)).found);
        EXPECT_FALSE(days.day("7", at(2026, 3, 8)).found);
    }
}

TEST_F(HistoryFolderTest, OnlyTheNamesOfTheTanksDayUnderANameOfItsMonthAreRead) {
    // Each file holds one row whose level says which file it is.
    const std::vector<std::pair<std::string, double>> files{
        {"2026Mar09-7.txt", 1},   {"2026Mär09-7.txt", 2},    {"2026Mar09-17.txt", 3},
        {"2026Mar09-007.txt", 4}, {"2025Mar09-7.txt", 5},    {"2026Apr09-7.txt", 6},
        {"2026Mar19-7.txt", 7},   {"2026Xyz09-7.txt", 8},    {"2026Mar09-7.txt.tmp", 9},
        {"x2026Mar09-7.txt", 10}, {"2026Mar09-7-7.txt", 11}, {"2026Mar9-7.txt", 12},
    };
    for (const auto& [name, level] : files)
        writeFile(dir / name, kHeader + "03/09/2026 08:00:0" + std::to_string(int(level) % 10) +
                                  "\t0\t" + std::to_string(int(level)) + "\r\n");
    const HistoryFolder days =
        reader(dir, Formats::enUS(), {Formats::enUS(), Formats::commaDecimal()});
    // Both month names of March are read, and the rows are merged in time order.
    EXPECT_EQ(levels(days.day("7", at(2026, 3, 9)).rows), (std::vector<double>{1, 2}));
    EXPECT_EQ(levels(days.day("7-7", at(2026, 3, 9)).rows), (std::vector<double>{11}));
    // A tank text is the end of a file name in this folder, never a way out of it.
    std::filesystem::create_directory(dir / "2026Mar09-x");
    std::filesystem::copy_file(dir / "2026Mar09-7.txt", dir / "2026Mar09-x" / "y.txt");
    // "x/y" would name the copy made just above, 2026Mar09-x/y.txt, yet nothing is found.
    EXPECT_FALSE(days.day("x/y", at(2026, 3, 9)).found);
    // A reader that does not know a name does not find its files.
    EXPECT_EQ(levels(reader(dir, Formats::enUS(), {Formats::enUS()}).day("7", at(2026, 3, 9)).rows),
              (std::vector<double>{1}));
    // One row per day with a file: the 9th, whose largest level is 2 from the two merged March
    // files, and the 19th.
    const MonthLoad march = days.month("7", at(2026, 3, 1));
    ASSERT_EQ(march.rows.size(), 2u);
    EXPECT_EQ(march.rows[0].DateTime, at(2026, 3, 9));
    EXPECT_EQ(march.rows[0].max[0], 2);
    EXPECT_EQ(march.rows[1].DateTime, at(2026, 3, 19));
    // Nor is there a day in a folder that is not there.
    EXPECT_FALSE(
        reader(dir / "gone", Formats::enUS(), {Formats::enUS()}).day("7", at(2026, 3, 9)).found);
}

// English and German writers append to different files for the same tank and day, "Mar" and "Mär".
// Readers in either locale merge them into one day in time order: 1.5, 2.5, 3.5, 0.5.
TEST_F(HistoryFolderTest, ADaySplitOverTwoLocalesFilesIsReadAsOneInTimeOrder) {
    const HistoryFile english(dir, Formats::enUS());
    const HistoryFile german(dir, Formats::commaDecimal());
    ASSERT_TRUE(german.append(reading(1.5), 7, false, at(2026, 3, 9, 8)));
    ASSERT_TRUE(english.append(reading(2.5), 7, false, at(2026, 3, 9, 9)));
    ASSERT_TRUE(german.append(reading(3.5), 7, false, at(2026, 3, 9, 10)));
    ASSERT_TRUE(english.append(reading(0.5, -4), 7, false, at(2026, 3, 9, 11)));
    ASSERT_TRUE(german.append(reading(9), 7, false, at(2026, 3, 10, 8)));

    for (const Formats& f : {Formats::enUS(), Formats::commaDecimal()}) {
        const HistoryFolder days = reader(dir, f, {Formats::enUS(), Formats::commaDecimal()});
        const DayLoad day = days.day("7", at(2026, 3, 9));
        EXPECT_EQ(day.error, "");
        EXPECT_EQ(levels(day.rows), (std::vector<double>{1.5, 2.5, 3.5, 0.5}));
        const MonthLoad month = days.month("7", at(2026, 3, 20));
        ASSERT_EQ(month.rows.size(), 2u);
        // The extremes span both files: a level from 0.5 to 3.5, and the temperature of -4 from
        // the 11:00 row.
        EXPECT_EQ(month.rows[0].min[static_cast<size_t>(Quantity::Level)], 0.5);
        EXPECT_EQ(month.rows[0].max[static_cast<size_t>(Quantity::Level)], 3.5);
        EXPECT_EQ(month.rows[0].min[static_cast<size_t>(Quantity::Temperature)], -4);
        // The 10th exists only in the German file, with level 9.
        EXPECT_EQ(month.rows[1].max[static_cast<size_t>(Quantity::Level)], 9);
    }
}

TEST_F(HistoryFolderTest, AFileFoundUnderTwoNamesIsReadOnce) {
    // As in a folder that ignores case, where "2026mar09-7.txt" opens "2026Mar09-7.txt".
    ASSERT_TRUE(HistoryFile(dir, Formats::enUS()).append(reading(3), 7, false, at(2026, 3, 9, 8)));
    // A hard link gives the same file a second name; it is read once, giving {3} rather than {3,
    // 3}.
    std::filesystem::create_hard_link(dir / "2026Mar09-7.txt", dir / "2026Mär09-7.txt");
    const HistoryFolder days =
        reader(dir, Formats::enUS(), {Formats::enUS(), Formats::commaDecimal()});
    EXPECT_EQ(levels(days.day("7", at(2026, 3, 9)).rows), (std::vector<double>{3}));
}

// A file whose month name fits two months belongs to the month of its first row. Tank 7's "Mar"
// file holds March rows and tank 8's holds May rows, so each is found only under its own month, by
// both day and month.
TEST_F(HistoryFolderTest, ANameOfTwoMonthsIsSettledByTheFilesFirstRow) {
    // "Mar" is March in English and May in Teso: tank 7's file is March's, tank 8's May's.
    ASSERT_TRUE(HistoryFile(dir, Formats::enUS()).append(reading(3), 7, false, at(2026, 3, 9, 8)));
    ASSERT_TRUE(HistoryFile(dir, teso()).append(reading(5), 8, false, at(2026, 5, 9, 8)));
    writeFile(dir / "2026Mar10-7.txt", kHeader); // no row: no telling whose day it is
    const HistoryFolder days = reader(dir, Formats::enUS(), {Formats::enUS(), teso()});
    const struct {
        const char* tank;
        double day;
        std::vector<double> levels;
    } cases[] = {
        {"7", at(2026, 3, 9), {3}}, {"7", at(2026, 5, 9), {}},  {"8", at(2026, 5, 9), {5}},
        {"8", at(2026, 3, 9), {}},  {"7", at(2026, 3, 10), {}}, {"7", at(2026, 5, 10), {}},
    };
    for (const auto& c : cases) {
        const DayLoad day = days.day(c.tank, c.day);
        // A day counts as found exactly when it yields rows.
        EXPECT_EQ(day.found, !c.levels.empty()) << c.tank << " " << c.day;
        EXPECT_EQ(levels(day.rows), c.levels) << c.tank << " " << c.day;
    }
    EXPECT_EQ(days.month("7", at(2026, 3, 1)).rows.size(), 1u);
    EXPECT_EQ(days.month("7", at(2026, 5, 1)).rows.size(), 0u);
    EXPECT_EQ(days.month("8", at(2026, 5, 1)).rows.size(), 1u);
    EXPECT_EQ(days.month("8", at(2026, 3, 1)).rows.size(), 0u);
}

TEST_F(HistoryFolderTest, AFileTheReaderRejectsKeepsTheRowsBeforeTheFaultAndSaysWhere) {
    struct Case {
        std::string body;
        size_t rows;
        std::string error;
    };
    const std::vector<Case> cases{
        {"03/09/2026 10:00:00\t0\t1\t2\t3\t4\t5\r\n03/09/2026 10:00:05\t0\tx\t2\t3\t4\t5\r\n"
         "03/09/2026 10:00:10\t0\t1\t2\t3\t4\t5\r\n",
         1, "2026Mar09-7.txt line 3: 'x' is not a valid floating point value"},
        // Too many values: that line is left out, the others are read.
        {"03/09/2026 10:00:00\t0\t1\t2\t3\t4\t5\r\n03/09/2026 10:00:05\t0\t1\t2\t3\t4\t5\t6\t7\t8"
         "\t9\t10\r\n03/09/2026 10:00:10\t0\t1\t2\t3\t4\t5\r\n",
         2, "2026Mar09-7.txt line 3: Invalid stream format"},
    };
    const HistoryFolder days = reader(dir, Formats::enUS(), {Formats::enUS()});
    for (const Case& c : cases) {
        writeFile(dir / "2026Mar09-7.txt", kHeader + c.body);
        const DayLoad day = days.day("7", at(2026, 3, 9));
        EXPECT_TRUE(day.found);
        EXPECT_EQ(day.rows.size(), c.rows);
        EXPECT_EQ(day.error, c.error);
    }
    // A folder in a file's place is found, and said to be no file.
    std::filesystem::remove(dir / "2026Mar09-7.txt");
    // A folder with the day file's name is found, but yields the error "not a file".
    std::filesystem::create_directory(dir / "2026Mar09-7.txt");
    const DayLoad folder = days.day("7", at(2026, 3, 9));
    EXPECT_TRUE(folder.found);
    EXPECT_EQ(folder.error, "2026Mar09-7.txt: not a file");
}

// dayMinMax takes the smallest and largest value of each quantity over a day's rows and skips rows
// that lack that quantity. A quantity with no reading at all stays empty.
TEST(DayMinMax, TakesTheTrueSmallestAndLargestReadingOfEachQuantity) {
    auto row = [](std::optional<double> level, std::optional<double> temperature,
                  std::optional<int32_t> input1) {
        HistRow r;
        r.Level = level;
        r.Temperature = temperature;
        r.Input1 = input1;
        return r;
    };
    const double day = at(2026, 12, 9);
    // The third row adds a level of 11 but has no temperature or Input1, so those two ranges come
    // from the first two rows only.
    const MonthRow m = dayMinMax(day, std::vector<HistRow>{row(10, -5, 3), row(12.5, -2, 7),
                                                           row(11, std::nullopt, std::nullopt)});
    auto of = [](Quantity q) { return static_cast<size_t>(q); };
    EXPECT_EQ(m.DateTime, day);
    EXPECT_EQ(m.min[of(Quantity::Level)], 10);
    EXPECT_EQ(m.max[of(Quantity::Level)], 12.5);
    EXPECT_EQ(m.min[of(Quantity::Temperature)], -5);
    EXPECT_EQ(m.max[of(Quantity::Temperature)], -2); // an all-negative day keeps its maximum
    EXPECT_EQ(m.min[of(Quantity::Input1)], 3);
    EXPECT_EQ(m.max[of(Quantity::Input1)], 7);
    // No reading is no value, not 0 or a start value.
    EXPECT_EQ(m.min[of(Quantity::Volume)], std::nullopt);
    EXPECT_EQ(m.max[of(Quantity::LevelAbove)], std::nullopt);
    EXPECT_EQ(m.min[of(Quantity::Input2)], std::nullopt);
    MonthRow empty;
    empty.DateTime = day;
    // No rows give a MonthRow in which only DateTime is set.
    EXPECT_EQ(dayMinMax(day, {}), empty);
}

// A month gives one row per day with a file, in day order. A row from the next month is excluded,
// and a file named for February 30th is never opened.
TEST_F(HistoryFolderTest, AMonthHasOneRowPerDayWithAFileAndStopsAtARejectedDay) {
    const HistoryFile history(dir, Formats::enUS());
    for (const int d : {1, 2, 15}) {
        ASSERT_TRUE(history.append(reading(10, 5, 3), 7, false, at(2026, 2, d, 8)));
        ASSERT_TRUE(history.append(reading(12.5, 9, 7), 7, false, at(2026, 2, d, 9)));
    }
    history.append(reading(99, 9, 9), 7, false, at(2026, 3, 1, 8)); // the next month
    writeFile(dir / "2026Feb30-7.txt", "not a history file");       // a day February has not
    const HistoryFolder days = reader(dir, Formats::enUS(), {Formats::enUS()});

    // Any date in the month selects the whole month. The empty error shows that the unreadable
    // Feb30 file was not read.
    const MonthLoad month = days.month("7", at(2026, 2, 20));
    EXPECT_EQ(month.error, "");
    ASSERT_EQ(month.rows.size(), 3u);
    EXPECT_EQ(month.rows[0].DateTime, at(2026, 2, 1));
    EXPECT_EQ(month.rows[1].DateTime, at(2026, 2, 2));
    EXPECT_EQ(month.rows[2].DateTime, at(2026, 2, 15));
    // Each month row equals dayMinMax over that day's rows.
    EXPECT_EQ(month.rows[2], dayMinMax(at(2026, 2, 15), days.day("7", at(2026, 2, 15)).rows));
    EXPECT_EQ(month.rows[2].max[static_cast<size_t>(Quantity::Input1)], 7);
    // Tank 8 has no files, so its month is empty.
    EXPECT_TRUE(days.month("8", at(2026, 2, 20)).rows.empty());

    // A day the reader rejects ends the load there; the days before stay.
    writeFile(dir / "2026Feb02-7.txt", "DateTime\tLevel\r\n02/02/2026 08:00:00\tten\r\n");
    const MonthLoad broken = days.month("7", at(2026, 2, 20));
    ASSERT_EQ(broken.rows.size(), 1u);
    EXPECT_EQ(broken.rows[0].DateTime, at(2026, 2, 1));
    EXPECT_EQ(broken.error, "2026Feb02-7.txt line 2: 'ten' is not a valid floating point value");
}

} // namespace
