/*
 * HistoryFile appends a tank's readings to one file per tank and day. The file is named by year,
 * the locale's short month name, a two-digit day and the tank number, and opens with an
 * eleven-name header line. The Formats object decides the date and time separators, the decimal
 * separator and the month name. writeIfDue writes when something changed or more than 58 seconds
 * have passed since the tank's last written row, with tanks tracked separately and a failed write
 * not counting as written; serviceHistoryDue applies the same rule from a given row time.
 * loadHistoryFile reads the rows back, in either locale.
 */
#include "HistoryFile.h"

#include <gtest/gtest.h>

#include "Files.h"
#include "HistRow.h"

using namespace lw;
using lw::test::readFile;
using lw::test::TempDir;
using lw::test::writeFile;
namespace fs = std::filesystem;

namespace {

// DateTime values count days, so one second is 1/86400 of a day; for example, t0 + 5 * kSecond is
// 14:05:14.
constexpr double kSecond = 1.0 / 86400;
const std::string kHeader = "DateTime\tStatus\tLevel\tVolume\tTemperature\tInput1\tInput2\t"
                            "LevelBelow\tVolumeBelow\tLevelAbove\tVolumeAbove\r\n";

// Every interface field except VolumeAbove is set, so an interface row ends with an empty eleventh
// field, "0.5\t\r\n". An ordinary row stops after Input2, at seven fields.
TankRecord reading() {
    TankRecord r;
    r.ID = "12";
    r.Status = 0;
    r.Level = 1234.5;
    r.Volume = 20000;
    r.Temperature = -3;
    r.Input1 = 4;
    r.Input2 = 0;
    r.LevelBelow = 10.25;
    r.VolumeBelow = 300;
    r.LevelAbove = 0.5;
    return r; // VolumeAbove empty
}

class HistoryFileTest : public ::testing::Test {
protected:
    const TempDir dir{"lw-history"};
    // 9 December 2026, 14:05:09.
    const double t0 = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
};

} // namespace

TEST_F(HistoryFileTest, RowsOfOrdinaryAndInterfaceTanks) {
    const HistoryFile history(dir, Formats::enUS());
    // Tank 12's file for that day is 2026Dec09-12.txt: year, English short month, two-digit day,
    // tank number.
    EXPECT_EQ(history.path(12, t0), dir / "2026Dec09-12.txt");
    ASSERT_TRUE(history.append(reading(), 12, false, t0));
    ASSERT_TRUE(history.append(reading(), 12, true, t0 + 5 * kSecond));
    EXPECT_EQ(readFile(dir / "2026Dec09-12.txt"),
              kHeader + "12/09/2026 14:05:09\t0\t1234.5\t20000\t-3\t4\t0\r\n"
                        "12/09/2026 14:05:14\t0\t1234.5\t20000\t-3\t4\t0\t10.25\t300\t0.5\t\r\n");
}

TEST_F(HistoryFileTest, FollowsTheLocale) {
    // The separators are overridden to show that they come from Formats. March 1st at 07:08:09 is
    // written "03.01.2026 07-08-09" with the level as "1234,5", and the file takes the locale's
    // month name "Mär".
    Formats f = Formats::commaDecimal();
    f.dateSeparator = '.';
    f.timeSeparator = '-';
    const HistoryFile history(dir, f);
    const double march = encodeDateTime({2026, 3, 1, 7, 8, 9, 0});
    ASSERT_TRUE(history.append(reading(), 7, false, march));
    EXPECT_EQ(readFile(dir / "2026Mär01-7.txt"),
              kHeader + "03.01.2026 07-08-09\t0\t1234,5\t20000\t-3\t4\t0\r\n");
}

// What the writer writes, the reader reads back: every quantity in its own column, whatever
// the locale; an ordinary tank's row leaves the below and above values empty.
TEST_F(HistoryFileTest, RowsReadBackAsWritten) {
    // Edge values: a tiny negative level, a volume beyond the int32 range, a temperature that
    // needs an exponent, the largest int32 input, an empty LevelBelow and a tiny VolumeAbove. Each
    // must come back exactly, in its own column.
    TankRecord odd = reading();
    odd.Level = -0.0001;
    odd.Volume = 123456789012345;
    odd.Temperature = 2.5e20;
    odd.Input1 = -7;
    odd.Input2 = 2147483647;
    odd.LevelBelow.reset();
    odd.VolumeAbove = 1e-5;
    // An ordinary tank's row reads back with all four below and above values empty.
    HistRow expected;
    expected.DateTime = t0;
    expected.Level = 1234.5;
    expected.Volume = 20000;
    expected.Temperature = -3;
    expected.Input1 = 4;
    expected.Input2 = 0;
    HistRow interfaceRow = expected;
    interfaceRow.LevelBelow = 10.25;
    interfaceRow.VolumeBelow = 300;
    interfaceRow.LevelAbove = 0.5;
    HistRow oddRow;
    oddRow.DateTime = t0;
    oddRow.Level = -0.0001;
    oddRow.Volume = 123456789012345;
    oddRow.Temperature = 2.5e20;
    oddRow.Input1 = -7;
    oddRow.Input2 = 2147483647;
    oddRow.VolumeBelow = 300;
    oddRow.LevelAbove = 0.5;
    oddRow.VolumeAbove = 1e-5;
    const struct {
        TankRecord written;
        bool isInterface;
        HistRow read;
    } cases[] = {
        {reading(), false, expected}, {reading(), true, interfaceRow}, {odd, true, oddRow}};
    // Each locale and case gets a fresh folder, so every file read back holds exactly the one row
    // just written.
    for (const Formats& f : {Formats::enUS(), Formats::commaDecimal()}) {
        for (const auto& c : cases) {
            const TempDir folder{"lw-history-round"};
            const HistoryFile history(folder, f);
            ASSERT_TRUE(history.append(c.written, 12, c.isInterface, t0));
            std::vector<HistRow> rows;
            loadHistoryFile(rows, history.path(12, t0), f);
            EXPECT_EQ(rows, std::vector{c.read}) << readFile(history.path(12, t0));
        }
    }
}

// Steps at 0, 10, 58, 59, 64 and 70 seconds. The first frame is written. 58 seconds is not yet
// due, 59 is. A change writes at once, and 70 seconds, only 6 after the change, is not due.
TEST_F(HistoryFileTest, MonitorWritesOnChangeOrAfter58Seconds) {
    HistoryFile history(dir, Formats::enUS());
    struct Step {
        double at; // seconds after t0
        bool change;
        bool written;
    } steps[] = {
        {0, false, true},   // first frame after start-up
        {10, false, false}, // same values 10 s later
        {58, false, false}, // not later than 58 s
        {59, false, true},  // 59 s after the last row
        {64, true, true},   // a change writes at once
        {70, false, false},
    };
    for (const Step& s : steps)
        EXPECT_EQ(history.writeIfDue(reading(), 12, s.change, false, t0 + s.at * kSecond),
                  s.written)
            << "at " << s.at;
    // Tanks are remembered separately.
    EXPECT_TRUE(history.writeIfDue(reading(), 13, false, false, t0 + 70 * kSecond));
    std::istringstream lines(readFile(dir / "2026Dec09-12.txt"));
    std::string line;
    // Starts at -1 so the header line is not counted; the three rows are those written at 0, 59
    // and 64 s.
    int rows = -1;
    while (std::getline(lines, line))
        ++rows;
    EXPECT_EQ(rows, 3);
}

// serviceHistoryDue is due when there is no earlier row, when the earlier row is more than 58
// seconds old, or on a change or an alarm change. A row only 10 s old without either change is not
// due.
TEST(HistoryRule, ServiceMeasuresFromTheRowsDateTime) {
    const double t0 = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    struct Case {
        std::optional<double> rowTime; // seconds before now
        bool change, alarmChange, due;
    } cases[] = {
        {std::nullopt, false, false, true},
        {10, false, false, false},
        {59, false, false, true},
        {10, true, false, true},
        {10, false, true, true},
    };
    for (const Case& c : cases) {
        const auto rowTime = c.rowTime ? std::optional(t0 - *c.rowTime * kSecond) : std::nullopt;
        EXPECT_EQ(serviceHistoryDue(rowTime, c.change, c.alarmChange, t0), c.due)
            << c.rowTime.value_or(-1) << c.change << c.alarmChange;
    }
}

// One second before midnight and midnight itself fall into two files, each with its own header.
// Both calls pass a change, so both are due.
TEST_F(HistoryFileTest, RowsAroundMidnightGoToTwoFiles) {
    HistoryFile history(dir, Formats::enUS());
    const double midnight = encodeDateTime({2027, 1, 1});
    ASSERT_TRUE(history.writeIfDue(reading(), 12, true, false, midnight - kSecond));
    ASSERT_TRUE(history.writeIfDue(reading(), 12, true, false, midnight));
    EXPECT_EQ(readFile(dir / "2026Dec31-12.txt"),
              kHeader + "12/31/2026 23:59:59\t0\t1234.5\t20000\t-3\t4\t0\r\n");
    EXPECT_EQ(readFile(dir / "2027Jan01-12.txt"),
              kHeader + "01/01/2027 00:00:00\t0\t1234.5\t20000\t-3\t4\t0\r\n");
}

TEST_F(HistoryFileTest, FileThatCannotBeOpenedLosesTheRowOnly) {
    HistoryFile history(dir, Formats::enUS());
    // A folder in the file's place cannot be opened for writing, not even by root.
    fs::create_directory(dir / "2026Dec09-12.txt");
    // The write fails with false, not an exception.
    EXPECT_FALSE(history.writeIfDue(reading(), 12, false, false, t0));
    fs::remove(dir / "2026Dec09-12.txt");
    // The failed row did not count as written: five seconds later, unchanged, it is still due.
    EXPECT_TRUE(history.writeIfDue(reading(), 12, false, false, t0 + 5 * kSecond));
    // The file holds only the row from 14:05:14.
    EXPECT_EQ(readFile(dir / "2026Dec09-12.txt"),
              kHeader + "12/09/2026 14:05:14\t0\t1234.5\t20000\t-3\t4\t0\r\n");
}

// The tank text is the ID read as a whole number without leading zeros, so "007" becomes "7". An
// empty ID, letters or a number followed by letters give no text.
TEST(HistoryTankText, IsTheIdAsAWholeNumber) {
    for (const auto& [id, text] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{{"007", "7"},
                                                                         {"12", "12"},
                                                                         {"", std::nullopt},
                                                                         {"North", std::nullopt},
                                                                         {"1a", std::nullopt}})
        EXPECT_EQ(historyTankText(id), text) << id;
}

// An existing file, even an empty one, gets no header, only the row.
TEST_F(HistoryFileTest, ExistingFileWithoutHeaderIsAppendedTo) {
    writeFile(dir / "2026Dec09-12.txt", "");
    ASSERT_TRUE(HistoryFile(dir, Formats::enUS()).append(reading(), 12, false, t0));
    EXPECT_EQ(readFile(dir / "2026Dec09-12.txt"),
              "12/09/2026 14:05:09\t0\t1234.5\t20000\t-3\t4\t0\r\n");
}
