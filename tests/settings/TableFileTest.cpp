/*
 * Exercises the tab-separated table files end to end by saving records, loading them back, and
 * comparing the result with the input or with the exact bytes on disk. The fixture gives each test
 * its own temporary folder. Its loadTanks helper writes a text, loads it, and returns both the
 * rows the load left behind and any TableFileError text, so a test can check what survives a
 * failed load. A Formats object carries the locale (decimal separator, time pattern and AM/PM
 * texts), and the tests vary it to show which texts each reader accepts. Further tests cover
 * durability: a failed save leaves the old file in place, and a child probe process reads the file
 * while it is saved over and over.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "DateTime.h"
#include "Files.h"
#include "LinkStatusFile.h"
#include "ScheduleRow.h"
#include "TableFile.h"
#include "TankTableFile.h"

using namespace lw;
using namespace lw::test;
namespace fs = std::filesystem;

namespace {

// The exact header a tank save writes: 25 tab-separated names ending in CR LF. A save of an empty
// table and a header-only load are both checked against it.
const std::string kTankHeader =
    "ID\tTankName\tStatus\tLevel\tVolume\tTemperature\tLevelBelow\tVolumeBelow\tLevelAbove\t"
    "VolumeAbove\tInput1\tInput2\tAlarm1\tAlarm2\tAlarm3\tAlarm4\tRelay1\tRelay2\tRelay3\tRelay4\t"
    "BatDisplay\tBatSender\tDateTime\tComType\tDispType\r\n";

// Every field is set, and each value is chosen so the saved text exercises a formatting rule. A
// negative integer stays as is, 0.0001 is written plainly, 1e-5 and 2.5e20 turn into 1E-5 and
// 2.5E20, the 15-digit integer is kept whole, booleans become True or False, and an afternoon time
// is written with PM.
TankRecord fullTank() {
    TankRecord r;
    r.ID = "12";
    r.TankName = "Tank 1";
    r.Status = 0;
    r.Level = 1234.5;
    r.Volume = 20000;
    r.Temperature = -3;
    r.LevelBelow = 0.0001;
    r.VolumeBelow = 1e-5;
    r.LevelAbove = 2.5e20;
    r.VolumeAbove = 123456789012345;
    r.Input1 = 4;
    r.Input2 = 0;
    r.Alarm1 = true;
    r.Alarm2 = false;
    r.Alarm3 = false;
    r.Alarm4 = true;
    r.Relay1 = false;
    r.Relay2 = true;
    r.Relay3 = false;
    r.Relay4 = false;
    r.BatDisplay = 100;
    r.BatSender = 50;
    // Under enUS this value is saved as 12/9/2026 2:05:09 PM.
    r.DateTime = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    r.ComType = 2;
    r.DispType = 19;
    return r;
}

// The fixture's only state is a temporary folder, so the files of one test never meet another's.
class TableFileTest : public ::testing::Test {
protected:
    // Loads `text` as a tank table file; the rows the load left, and its error text if any.
    std::pair<std::vector<TankRecord>, std::string> loadTanks(std::string_view text,
                                                              const Formats& f = Formats::enUS()) {
        // Every call reuses in.txt, so a test can load the same file again afterwards with other
        // options.
        writeFile(dir / "in.txt", text);
        TankTable table;
        std::string error;
        // Only TableFileError is caught, so filesystem errors still reach the test. The table is
        // returned as the loader left it, including any rows added before the throw.
        try {
            loadTankTable(table, dir / "in.txt", f);
        } catch (const TableFileError& e) {
            error = e.what();
        }
        return {table.rows(), error};
    }

    const TempDir dir{"lw-tables"};
};

} // namespace

// Four shapes of record: fully set, texts only, all empty, and a date with no time. Each must come
// back equal in both locales.
TEST_F(TableFileTest, TankTableRoundTripsInBothLocales) {
    TankRecord named;
    named.ID = "12";
    named.TankName = "Tank 1";
    TankRecord midnight;
    midnight.ID = "7";
    // A date-time at midnight is saved as the date alone, with no time part.
    midnight.DateTime = encodeDateTime({2026, 12, 9});
    const TankTable table({fullTank(), named, TankRecord{}, midnight});

    // Save and load use the same Formats, so comma-decimal must read back its own 1234,5.
    for (const Formats& f : {Formats::enUS(), Formats::commaDecimal()}) {
        saveTankTable(table, dir / "LiveData.txt", f);
        TankTable loaded;
        loadTankTable(loaded, dir / "LiveData.txt", f);
        EXPECT_EQ(loaded.rows(), table.rows());
    }

    saveTankTable(table, dir / "LiveData.txt", Formats::enUS());
    // Every unset field is an empty cell, so the all-empty record is 24 tabs, one fewer than the
    // 25 columns. The texts-only record ends with 23 tabs after TankName. The midnight record
    // needs 22 tabs to reach DateTime, then two more for ComType and DispType.
    EXPECT_EQ(readFile(dir / "LiveData.txt"),
              kTankHeader +
                  "12\tTank 1\t0\t1234.5\t20000\t-3\t0.0001\t1E-5\t2.5E20\t123456789012345\t4\t0\t"
                  "True\tFalse\tFalse\tTrue\tFalse\tTrue\tFalse\tFalse\t100\t50\t"
                  "12/9/2026 2:05:09 PM\t2\t19\r\n"
                  "12\tTank 1" +
                  std::string(23, '\t') + "\r\n" + std::string(24, '\t') +
                  "\r\n"
                  "7" +
                  std::string(22, '\t') + "12/9/2026\t\t\r\n");
    saveTankTable(table, dir / "LiveData.txt", Formats::commaDecimal());
    // Only the Level cell is checked here: under commaDecimal it is written with a comma.
    EXPECT_NE(readFile(dir / "LiveData.txt").find("\t1234,5\t"), std::string::npos);

    // An empty table still writes the header line, and nothing follows it.
    saveTankTable(TankTable{}, dir / "Empty.txt", Formats::enUS());
    EXPECT_EQ(readFile(dir / "Empty.txt"), kTankHeader);
}

TEST_F(TableFileTest, HeaderNamesAreMatchedByName) {
    // Columns in another order, one unknown, the rest missing; short lines leave the remaining
    // columns empty; line ends of every kind, and a byte-order mark.
    const auto [rows, error] = loadTanks("\xEF\xBB\xBFTankName\tColour\tID\tLevel\r\n"
                                         "North\tred\t12\t1,5\n"
                                         "South\tblue\t13\r"
                                         "\r\n"
                                         "West",
                                         Formats::commaDecimal());
    // The unknown column Colour is skipped without error. Columns the header lacks, such as
    // Relay1, stay unset.
    EXPECT_EQ(error, "");
    // Four rows, because a lone CR ends South's line, so the CR LF right after it is a separate
    // empty line.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].TankName, "North");
    EXPECT_EQ(rows[0].ID, "12");
    // 1,5 reads as 1.5 only because the commaDecimal Formats is passed.
    EXPECT_EQ(rows[0].Level, 1.5);
    EXPECT_EQ(rows[0].Relay1, std::nullopt);
    EXPECT_EQ(rows[1].ID, "13");
    // South's line stops after ID, so Level is left unset rather than failing.
    EXPECT_EQ(rows[1].Level, std::nullopt);
    EXPECT_EQ(rows[2], TankRecord{}); // an empty line is a row of empty values
    // The last line has no line end and is still read as a row.
    EXPECT_EQ(rows[3].TankName, "West");
}

// IDs are cut to 5 characters and TankName to 20: 123456 becomes 12345.
TEST_F(TableFileTest, TextsAreCutToTheColumnWidth) {
    const auto [rows, error] =
        loadTanks("ID\tTankName\n123456\tA tank name of thirty chars\n1\tÄÖÜ tank with umlauts…\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ID, "12345");
    EXPECT_EQ(rows[0].TankName, "A tank name of thirt");
    // The UTF-8 name is longer than 20 bytes, yet exactly 20 characters are kept and the ellipsis
    // is dropped.
    EXPECT_EQ(rows[1].TankName, "ÄÖÜ tank with umlaut"); // characters, not bytes

    // The collector's own table keeps the whole ID the units report.
    TankTable whole;
    // Reading the same file again with TankIds::Whole keeps the six-digit ID.
    loadTankTable(whole, dir / "in.txt", Formats::enUS(), TankIds::Whole);
    EXPECT_EQ(whole[0].ID, "123456");
}

TEST_F(TableFileTest, HeaderThatNamesNoColumnIsNoTableOfOurs) {
    TankTable table({fullTank()});
    writeFile(dir / "in.txt", "7\t\t0\t1.5\r\n8\t\t0\t2.5\r\n");
    try {
        loadTankTable(table, dir / "in.txt", Formats::enUS());
        ADD_FAILURE() << "loaded";
    } catch (const TableFileError& e) {
        EXPECT_EQ(e.line(), 1);
        EXPECT_EQ(e.reason(), kNoKnownColumn);
    }
    // The table was emptied even though the load failed, so none of its old rows remain.
    EXPECT_EQ(table.size(), 0);
}

// The monitor and the service may run in different locales: each reads what the other wrote.
TEST_F(TableFileTest, DateTimesReadInTwelveAndTwentyFourHourFormsWhateverTheLocale) {
    // dotted is a 24-hour locale with dots between time parts, and german is one whose AM/PM texts
    // are vorm. and nachm.
    Formats dotted = Formats::commaDecimal();
    dotted.longTimeFormat = "HH:mm:ss";
    dotted.timeSeparator = '.';
    Formats german = Formats::commaDecimal();
    german.amText = "vorm.";
    german.pmText = "nachm.";
    const double afternoon = encodeDateTime({2026, 12, 9, 14, 5, 9});
    const double afterMidnight = encodeDateTime({2026, 12, 9, 0, 5, 9});
    // Each reader must accept its own form and the other forms too. en-US takes 24-hour times,
    // including 00:05:09. The other readers take English AM/PM in any case. 12 AM is hour 0.
    const struct {
        const char* reader;
        const Formats& f;
        const char* text;
        double value;
    } cases[] = {
        {"en-US", Formats::enUS(), "12/9/2026 2:05:09 PM", afternoon},
        {"en-US", Formats::enUS(), "12/9/2026 14:05:09", afternoon},
        {"en-US", Formats::enUS(), "12/9/2026 00:05:09", afterMidnight},
        {"24-hour", german, "12/9/2026 14:05:09", afternoon},
        {"24-hour", german, "12/9/2026 2:05:09 PM", afternoon},
        {"24-hour", german, "12/9/2026 12:05:09 AM", afterMidnight},
        {"24-hour", german, "12/9/2026 2:05:09 nachm.", afternoon},
        {"dotted", dotted, "12/9/2026 14.05.09", afternoon},
        {"dotted", dotted, "12/9/2026 2:05:09 pm", afternoon},
    };
    for (const auto& c : cases) {
        const auto [rows, error] = loadTanks(std::string("ID\tDateTime\n1\t") + c.text + "\n", c.f);
        ASSERT_EQ(error, "") << c.reader << ": " << c.text;
        EXPECT_EQ(rows.at(0).DateTime, c.value) << c.reader << ": " << c.text;
    }
    // An hour above 12 with PM is refused. The message names the file line and quotes the text.
    const auto [rows, error] = loadTanks("ID\tDateTime\n1\t12/9/2026 14:05:09 PM\n");
    EXPECT_EQ(error, "line 2: '12/9/2026 14:05:09 PM' is not a valid date and time");

    // The schedule's time of day too.
    writeFile(dir / "Email.txt", "Email\tDataType\tTime\r\na@b.c\t1\t2:05:09 PM\r\n");
    // A default Table is closed and tests false; a load opens it, and -> reaches its rows.
    Table<ScheduleRow> schedule;
    // Read under german, the English PM still reads.
    loadSchedule(schedule, dir / "Email.txt", german);
    ASSERT_EQ(schedule->size(), 1u);
    // A time of day is a fraction of a day: 2:05:09 PM is 14/24 + 5/1440 + 9/86400, about
    // 0.586910.
    EXPECT_NEAR(*schedule->at(0).Time, 14.0 / 24 + 5.0 / 1440 + 9.0 / 86400, 1e-9);
}

TEST_F(TableFileTest, NoValueCanBreakTheFile) {
    // Tabs and line breaks in a text would split the row; a date-time no text can show (as a
    // garbled relay block may carry) would not read back.
    TankRecord r;
    r.ID = "1";
    // Each tab, CR and LF is saved as one space, so the CR LF here becomes two spaces.
    r.TankName = "A\tB\r\nC";
    // Neither 1e300 nor NaN has a date text. Both load back unset, and the load does not throw.
    r.DateTime = 1e300;
    TankRecord nan;
    nan.ID = "2";
    nan.DateTime = std::numeric_limits<double>::quiet_NaN();
    saveTankTable(TankTable({r, nan}), dir / "t.txt", Formats::enUS());
    TankTable loaded;
    loadTankTable(loaded, dir / "t.txt", Formats::enUS());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].TankName, "A B  C");
    EXPECT_EQ(loaded[0].DateTime, std::nullopt);
    EXPECT_EQ(loaded[1].DateTime, std::nullopt);
}

// Too many values on a line is an error, but it is raised only after the rest of the file is in.
// The bad line is dropped, later lines are kept, and the error names the bad line.
TEST_F(TableFileTest, LineWithTooManyValuesFailsAfterTheOthersAreIn) {
    const std::string header = "ID\tTankName\tStatus\n";
    const auto [rows, error] = loadTanks(header + "1\tA\t0\n2\tB\t0\textra\n3\tC\t0\n");
    EXPECT_EQ(error, "line 3: Invalid stream format");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ID, "1");
    EXPECT_EQ(rows[1].ID, "3");

    // A full tank line with a 26th value under the 25 names.
    saveTankTable(TankTable({fullTank()}), dir / "full.txt", Formats::enUS());
    std::string text = readFile(dir / "full.txt");
    // The insertion goes before the final CR LF, so the one data line gains a 26th cell.
    text.insert(text.size() - 2, "\tX");
    const auto [rows26, error26] = loadTanks(text + "13\r\n");
    EXPECT_EQ(error26, "line 2: Invalid stream format");
    ASSERT_EQ(rows26.size(), 1u);
    EXPECT_EQ(rows26[0].ID, "13");
}

// A cell that does not convert stops the load at once. Earlier rows stay, while the bad row and
// every row after it are dropped. Booleans take a case-insensitive prefix of True or False (f,
// FaLs, t, Tr) and refuse longer words. Under enUS, 1,5 is no number and a dotted day-first date
// is no date.
TEST_F(TableFileTest, ConversionErrorStopsTheLoadKeepingEarlierRows) {
    struct Case {
        const char* value;
        const char* column;
        const char* error; // empty: converts
    } cases[] = {
        {"12", "Status", ""},
        {"1x", "Status", "line 3: '1x' is not a valid integer value"},
        {"1.5", "Level", ""},
        {"1,5", "Level", "line 3: '1,5' is not a valid floating point value"},
        {"f", "Alarm1", ""},
        {"FaLs", "Alarm1", ""},
        {"TRUE", "Alarm1", ""},
        {"t", "Alarm1", ""},
        {"falsey", "Alarm1", "line 3: 'falsey' is not a valid boolean value"},
        {"yes", "Alarm1", "line 3: 'yes' is not a valid boolean value"},
        {"12/9/2026", "DateTime", ""},
        {"12/9/2026 2:05:09 PM", "DateTime", ""},
        {"9.12.2026", "DateTime", "line 3: '9.12.2026' is not a valid date and time"},
    };
    for (const Case& c : cases) {
        const auto [rows, error] =
            loadTanks(std::string("ID\t") + c.column + "\n1\t\n2\t" + c.value + "\n3\t\n");
        EXPECT_EQ(error, c.error) << c.value;
        // An empty error string means all three rows must load.
        EXPECT_EQ(rows.size(), *c.error ? 1u : 3u) << c.value;
    }
    const auto [rows, error] = loadTanks("ID\tAlarm1\tAlarm2\n1\tf\tTr\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Alarm1, false);
    EXPECT_EQ(rows[0].Alarm2, true);
}

// A file with no lines at all leaves the table untouched, unlike a failed header, which empties
// it.
TEST_F(TableFileTest, FileWithoutLinesChangesNothing) {
    writeFile(dir / "empty.txt", "");
    TankTable table({fullTank()});
    loadTankTable(table, dir / "empty.txt", Formats::enUS());
    EXPECT_EQ(table.size(), 1);

    Table<ScheduleRow> closed;
    // For a schedule, an empty file opens the table with no rows.
    loadSchedule(closed, dir / "empty.txt", Formats::enUS());
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->empty());

    // A header alone empties the table.
    writeFile(dir / "header.txt", kTankHeader);
    // A header with no data lines is an empty table, so the one row is gone.
    loadTankTable(table, dir / "header.txt", Formats::enUS());
    EXPECT_EQ(table.size(), 0);
}

TEST_F(TableFileTest, ScheduleRoundTripsAndAClosedOneSavesNothing) {
    ScheduleRow daily;
    // The 120 characters are saved in full, but a load keeps only 100.
    daily.Email = std::string(120, 'a');
    daily.DataType = 1;
    // With the date 1899-12-30 the value is saved as the time alone, 7:30:00 AM.
    daily.Time = encodeDateTime({1899, 12, 30, 7, 30, 0, 0});
    daily.TankIDs = "12,13";
    daily.LastSent = encodeDateTime({2026, 12, 9, 7, 30, 5, 0});
    Table<ScheduleRow> table = std::vector<ScheduleRow>{daily, ScheduleRow{}};
    saveSchedule(table, dir / "Email.txt", Formats::enUS());
    EXPECT_EQ(readFile(dir / "Email.txt"),
              "Email\tDataType\tTime\tTankIDs\tLastSent\r\n" + std::string(120, 'a') +
                  "\t1\t7:30:00 AM\t12,13\t12/9/2026 7:30:05 AM\r\n\t\t\t\t\r\n");

    Table<ScheduleRow> loaded;
    loadSchedule(loaded, dir / "Email.txt", Formats::enUS());
    // The expected row is cut to 100 characters to match what the load keeps.
    daily.Email = std::string(100, 'a');
    EXPECT_EQ(loaded, (std::vector<ScheduleRow>{daily, ScheduleRow{}}));

    // A closed table saves no file at all, not even a header.
    const Table<ScheduleRow> closed;
    saveSchedule(closed, dir / "Closed.txt", Formats::enUS());
    EXPECT_FALSE(fs::exists(dir / "Closed.txt"));
}

TEST_F(TableFileTest, UnicodeFilesWithAByteOrderMarkAreRead) {
    // "ID<tab>TankName<CR><LF>7<tab>Tänk 𝄞" in UTF-16 little-endian.
    const std::u16string text = u"ID\tTankName\r\n7\tT\u00e4nk \U0001D11E";
    // Each UTF-16 unit is written low byte first after the FF FE mark. The clef lies outside the
    // basic plane, so it becomes a surrogate pair that the reader must join into one UTF-8
    // character.
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    const auto [rows, error] = loadTanks(bytes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TankName, "T\u00e4nk \U0001D11E");
}

TEST_F(TableFileTest, FailedSaveLeavesTheOldFileAndAFolderIsNoTable) {
    const fs::path file = dir / "LastData.txt";
    saveTankTable(TankTable({fullTank()}), file, Formats::enUS());
    ::chmod(file.c_str(), 0640);
    const std::string before = readFile(file);

    // The save replaces the file and keeps its permissions.
    saveTankTable(TankTable({fullTank(), fullTank()}), file, Formats::enUS());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A folder in the file's place cannot be replaced: the save fails and leaves no litter.
    fs::create_directory(dir / "Busy.txt");
    // Giving the folder a file keeps it from being empty.
    writeFile(dir / "Busy.txt" / "keep", "x");
    EXPECT_THROW(saveTankTable(TankTable({fullTank()}), dir / "Busy.txt", Formats::enUS()),
                 fs::filesystem_error);
    // A save into a folder that does not exist fails too.
    EXPECT_THROW(saveTankTable(TankTable{}, dir / "missing" / "x.txt", Formats::enUS()),
                 fs::filesystem_error);
    // Counting the entries shows that neither failed save left a file behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 2); // LastData.txt and Busy.txt
    TankTable table;
    // A missing file raises filesystem_error, not TableFileError.
    EXPECT_THROW(loadTankTable(table, dir / "missing.txt", Formats::enUS()), fs::filesystem_error);
    // A folder where the file should be is named as such (its size is no file's length).
    try {
        loadTankTable(table, dir / "Busy.txt", Formats::enUS());
        ADD_FAILURE() << "a folder loaded";
    } catch (const FileReadError& e) {
        EXPECT_STREQ(e.what(), "is a folder");
    }
}

TEST_F(TableFileTest, ConcurrentReaderNeverSeesATornFile) {
    const fs::path file = dir / "LastData.txt";
    const fs::path stop = dir / "stop";
    constexpr int kRows = 200;
    // Each generation sets every row's Level to the generation number, so successive files differ
    // in content but keep the same row count.
    auto tableOf = [](int generation) {
        std::vector<TankRecord> rows(kRows, fullTank());
        for (TankRecord& r : rows)
            r.Level = generation;
        return TankTable(std::move(rows));
    };
    saveTankTable(tableOf(0), file, Formats::enUS());

    // The probe gets the file, the row count and the stop path. Its output is piped so its report
    // can be searched for torn=0.
    ChildProcess probe({LEVELWATCH_BIN_DIR "/tablefile_probe", file.string(), std::to_string(kRows),
                        stop.string()},
                       {.output = ChildOutput::Piped});

    // Both kinds of save: flushed (operator's tables) and atomic only (the collector's per-frame
    // table) must look whole to a reader.
    for (int generation = 1; generation <= 3000; ++generation)
        saveTankTable(tableOf(generation), file, Formats::enUS(),
                      generation % 2 ? Durability::Atomic : Durability::Flushed);
    // Creates the file whose path the probe received as its stop argument.
    writeFile(stop, "");

    const std::string report = probe.readToEnd();
    EXPECT_EQ(probe.waitExit(kWaitMs), 0) << report;
    EXPECT_NE(report.find("torn=0"), std::string::npos) << report;
}

TEST(LinkStatusFile, OneRowPerUnitWithItsCountersAndEmptyCellsForWhatIsNotKnownYet) {
    const double t = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    LinkHealth health;
    const std::vector<PolledUnit> units{{3, {"3"}}, {12, {"9012"}}};
    health.setUnits(units);
    health.requestSent(3, t);
    // The IDs from the reply replace the configured list for unit 3, and the Tanks cell joins them
    // with spaces.
    const std::vector<std::string> ids{"3", "1003"};
    // 0.0754 / 86400 of a day is 75.4 ms after the request, shown in ReplyMs.
    health.replyAccepted(3, t + 0.0754 / 86400, ids);
    health.crcError(3);
    // After three requests and one replyTimedOut, unit 12 shows Polls 3, Misses 3 and Lost. It
    // never replied, so LastReply and ReplyMs are empty cells.
    for (int i = 0; i < 3; ++i)
        health.requestSent(12, t);
    health.replyTimedOut();

    EXPECT_EQ(linkStatusText(health, Formats::enUS()),
              "Unit\tTanks\tState\tPolls\tReplies\tCRCErrors\tMisses\tConsecutiveMisses\t"
              "LastReply\tReplyMs\r\n"
              "3\t3 1003\tOK\t1\t1\t1\t0\t0\t12/9/2026 2:05:09 PM\t75.4\r\n"
              "12\t9012\tLost\t3\t0\t0\t3\t3\t\t\r\n");

    std::vector<LinkStatusRow> read;
    // The generic readTableText reads the same text back, and the empty LastReply cell becomes
    // unset.
    ASSERT_TRUE(readTableText(linkStatusText(health, Formats::enUS()), read, linkStatusFields(),
                              Formats::enUS()));
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].State, "Lost");
    EXPECT_EQ(read[1].LastReply, std::nullopt);
}

TEST_F(TableFileTest, ControlCharactersOtherThanTabsAndLineEndsAreText) {
    // Values of every length, so tabs and line ends fall at every place of the reader's steps.
    const auto [rows, error] = loadTanks("ID\tTankName\r\n"
                                         "1\t\x01\x0B\x0C\x0E\x1F name\r\n"
                                         "22\tWest\n"
                                         "333\tAn eighteen-char n\r"
                                         "4444\t\tx\r\n"
                                         "55555\t\x7F\xC3\xA4");
    EXPECT_EQ(error, "line 5: Invalid stream format");
    ASSERT_EQ(rows.size(), 4u);
    // Control bytes other than tab, CR and LF, such as vertical tab and form feed, stay in the
    // text unchanged.
    EXPECT_EQ(rows[0].TankName, "\x01\x0B\x0C\x0E\x1F name");
    EXPECT_EQ(rows[1].ID, "22");
    EXPECT_EQ(rows[1].TankName, "West");
    EXPECT_EQ(rows[2].TankName, "An eighteen-char n");
    EXPECT_EQ(rows[3].ID, "55555");
    // DEL and a UTF-8 ä also pass through as they are.
    EXPECT_EQ(rows[3].TankName, "\x7F\xC3\xA4");
}
