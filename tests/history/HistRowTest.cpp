// Reading a history file's rows: columns by name, the time column, and numbers in either
// decimal separator.

#include "HistRow.h"

#include <gtest/gtest.h>

#include "DateTime.h"
#include "Files.h"
#include "TableFile.h"

using namespace lw;
using lw::test::TempDir;
using lw::test::writeFile;

namespace {

class HistRowTest : public ::testing::Test {
protected:
    const TempDir dir{"lw-histrow"};
};

TEST_F(HistRowTest, OrdinaryAndInterfaceRowsLoadUnderTheElevenNames) {
    // An ordinary tank's 7-field rows and an interface tank's 11-field row under the 11 names;
    // the time column is 24-hour whatever the locale's long time format.
    writeFile(dir / "h.txt", "DateTime\tStatus\tLevel\tVolume\tTemperature\tInput1\tInput2\t"
                             "LevelBelow\tVolumeBelow\tLevelAbove\tVolumeAbove\r\n"
                             "12/09/2026 14:05:09\t0\t1234.5\t20000\t-3\t4\t0\r\n"
                             "12/09/2026 23:59:59\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\r\n");
    std::vector<HistRow> rows;
    loadHistoryFile(rows, dir / "h.txt", Formats::enUS());
    ASSERT_EQ(rows.size(), 2u);
    HistRow first;
    first.DateTime = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    first.Level = 1234.5;
    first.Volume = 20000;
    first.Temperature = -3;
    first.Input1 = 4;
    first.Input2 = 0;
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1].DateTime, encodeDateTime({2026, 12, 9, 23, 59, 59, 0}));
    EXPECT_EQ(rows[1].VolumeAbove, 9);
}

// A history file's time column is read by its fixed form first; a time of another shape falls
// back to the general reading, which takes or rejects it as it always did.
TEST_F(HistRowTest, TimesOfAnotherShapeReadAsBefore) {
    const double afternoon = encodeDateTime({2026, 12, 9, 14, 5, 9});
    const struct {
        const Formats& f;
        const char* time;
        std::optional<double> value; // empty: the load fails at line 2
    } cases[] = {
        {Formats::enUS(), "12/09/2026 14:05:09", afternoon},
        {Formats::commaDecimal(), "12/09/2026 14:05:09", afternoon},
        {Formats::enUS(), "12/9/2026 14:05:09", afternoon},
        {Formats::enUS(), "12/09/2026 2:05:09 PM", afternoon},
        {Formats::commaDecimal(), "12/09/2026 2:05:09 PM", afternoon},
        {Formats::enUS(), "12/09/2026", encodeDateTime({2026, 12, 9})},
        {Formats::enUS(), "12/09/2026 14.05.09", std::nullopt},
        {Formats::enUS(), "02/30/2026 14:05:09", std::nullopt},
        {Formats::enUS(), "12/09/2026 24:00:00", std::nullopt},
        {Formats::enUS(), "12/09/2026 14:05:09 PM", std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(dir / "h.txt", std::string("DateTime\tLevel\r\n") + c.time + "\t1\r\n");
        std::vector<HistRow> rows;
        std::string error;
        try {
            loadHistoryFile(rows, dir / "h.txt", c.f);
        } catch (const TableFileError& e) {
            error = e.what();
        }
        if (c.value) {
            EXPECT_EQ(error, "") << c.time;
            ASSERT_EQ(rows.size(), 1u) << c.time;
            EXPECT_EQ(rows[0].DateTime, c.value) << c.time;
        } else {
            EXPECT_EQ(error, "line 2: '" + std::string(c.time) + "' is not a valid date and time");
            EXPECT_TRUE(rows.empty()) << c.time;
        }
    }
}

// The writer's locale decides the decimal separator; the reader takes either, and nothing else.
TEST_F(HistRowTest, NumbersReadWithEitherDecimalSeparator) {
    const struct {
        const Formats& f;
        const char* level;
        const char* input1;
        std::optional<double> value; // of the level; empty: the load fails at line 2
        std::string error = {};
    } cases[] = {
        {Formats::enUS(), "1234.5", "4", 1234.5},
        {Formats::enUS(), "1234,5", "4", 1234.5},
        {Formats::commaDecimal(), "1234,5", "4", 1234.5},
        {Formats::commaDecimal(), "-0.25", "4", -0.25},
        {Formats::commaDecimal(), "2,5E20", "4", 2.5e20},
        {Formats::enUS(), "1E-5", "4", 1e-5},
        {Formats::enUS(), "1,2,3", "4", std::nullopt,
         "'1,2,3' is not a valid floating point value"},
        {Formats::commaDecimal(), "1.234,5", "4", std::nullopt,
         "'1.234,5' is not a valid floating point value"},
        {Formats::enUS(), "1", "4.5", std::nullopt, "'4.5' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        writeFile(dir / "h.txt", std::string("DateTime\tLevel\tInput1\r\n12/09/2026 14:05:09\t") +
                                     c.level + "\t" + c.input1 + "\r\n");
        std::vector<HistRow> rows;
        std::string error;
        try {
            loadHistoryFile(rows, dir / "h.txt", c.f);
        } catch (const TableFileError& e) {
            error = e.what();
        }
        if (c.value) {
            EXPECT_EQ(error, "") << c.level;
            ASSERT_EQ(rows.size(), 1u) << c.level;
            EXPECT_EQ(rows[0].Level, c.value) << c.level;
            EXPECT_EQ(rows[0].Input1, 4);
        } else {
            EXPECT_EQ(error, "line 2: " + c.error) << c.level;
            EXPECT_TRUE(rows.empty()) << c.level;
        }
    }
}

} // namespace
