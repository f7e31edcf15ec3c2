// The engine's files: the limits table, the daily journal, the state file, the CSV export and
// the writer thread.

#include <gtest/gtest.h>

#include "AlarmJournal.h"
#include "AlarmLimits.h"
#include "DateTime.h"
#include "Files.h"
#include "TableFile.h"

using namespace lw;
using lw::test::readFile;
using lw::test::TempDir;
using lw::test::writeFile;

namespace {

// A fixed moment, 2026-12-13 10:30:15.250, as a day number. Adding 1 moves it to the next calendar
// day. Adding 0.02 of a day (0.02 × 86400 = 1728 s) gives 10:59:03.250, which is still the same
// day's file.
const double kDay = encodeDateTime({2026, 12, 13, 10, 30, 15, 250});

// Tank 12 sets Level limits (LoLo left unset) and only LoLo for Temperature. Tank 100012 sets only
// a capacity. Each call builds a fresh copy, so a test can save one copy and compare against
// another.
AlarmLimits sampleLimits() {
    AlarmLimits limits;
    TankLimits& a = limits[12];
    a.capacity = 25000.5;
    a.of(AlarmQuantity::Level).hiHi = 95.5;
    a.of(AlarmQuantity::Level).hi = 90;
    a.of(AlarmQuantity::Level).lo = 10;
    a.of(AlarmQuantity::Level).deadband = 0.5;
    a.of(AlarmQuantity::Level).onDelaySeconds = 30;
    a.of(AlarmQuantity::Temperature).loLo = -5.25;
    limits[100012].capacity = 800; // capacity alone
    return limits;
}

// Each format gets its own temporary folder, so a file written with one decimal separator is never
// read back with the other.
TEST(AlarmLimitsFile, ReadsBackWhatItWroteInEitherDecimalForm) {
    for (const Formats& f : {Formats::enUS(), Formats::commaDecimal()}) {
        TempDir dir;
        saveAlarmLimits(sampleLimits(), dir.path(), f);
        EXPECT_EQ(loadAlarmLimits(dir.path(), f), sampleLimits());
    }
}

TEST(AlarmLimitsFile, IsATableFileWithTabsAndCrLf) {
    const std::string text = alarmLimitsText(sampleLimits(), Formats::enUS());
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "ID\tQuantity\tHiHi\tHi\tLo\tLoLo\tDeadband\tOnDelay\tCapacity");
    // Unset limits are written as empty fields, and the tank's capacity is repeated on every row
    // of that tank.
    EXPECT_NE(text.find("12\tLevel\t95.5\t90\t10\t\t0.5\t30\t25000.5\r\n"), std::string::npos);
    // A quantity with only LoLo set still writes its deadband and on-delay, here as 0 and 0.
    EXPECT_NE(text.find("12\tTemperature\t\t\t\t-5.25\t0\t0\t25000.5\r\n"), std::string::npos);
    // A tank with only a capacity comes out as one Volume row whose limit, deadband and delay
    // fields are all empty.
    EXPECT_NE(text.find("100012\tVolume\t\t\t\t\t\t\t800\r\n"), std::string::npos);
}

TEST(AlarmLimitsFile, NoFileIsNoLimitsAndBadLinesAreLeftOut) {
    TempDir dir;
    // A folder with no limits file loads as empty limits rather than failing.
    EXPECT_TRUE(loadAlarmLimits(dir.path(), Formats::enUS()).empty());
    // The header has only a Hi column, so missing columns are allowed. Rows with a non-numeric ID,
    // an unknown quantity or an empty ID are skipped silently, which leaves only tank 8.
    const AlarmLimits limits = readAlarmLimitsText(
        "ID\tQuantity\tHi\r\nx\tLevel\t5\r\n7\tPressure\t5\r\n\tLevel\t5\r\n8\tLevel\t6\r\n",
        Formats::enUS());
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits.at(8).of(AlarmQuantity::Level).hi, 6);
    // A header without the ID and Quantity columns, or a value field that does not parse as a
    // number, throws instead of being skipped.
    EXPECT_THROW(readAlarmLimitsText("Name\tWhat\r\n", Formats::enUS()), TableFileError);
    EXPECT_THROW(readAlarmLimitsText("ID\tQuantity\tHi\r\n8\tLevel\tabc\r\n", Formats::enUS()),
                 TableFileError);
}

// The tank name carries markup and quotes and the comment carries a comma, so every writer has to
// cope with them. Value and limit are optional and are reset in some tests.
AlarmJournalRow sampleRow(double time) {
    AlarmJournalRow r;
    r.time = time;
    r.tankId = 12;
    r.tankName = "North <b>\"tank\"</b>";
    r.source = AlarmSource::Limit;
    r.quantity = AlarmQuantity::Level;
    r.condition = AlarmCondition::Hi;
    r.transition = AlarmTransition::Acknowledged;
    r.state = AlarmState::ActiveAcknowledged;
    r.priority = AlarmPriority::Medium;
    r.value = 91.25;
    r.limit = 90;
    r.user = "ann";
    r.comment = "pump, stopped";
    return r;
}

TEST(AlarmJournal, RowsReadBackFromTheDayFile) {
    TempDir dir;
    AlarmJournalRow comm = sampleRow(encodeDateTime({2026, 12, 13, 10, 45, 0, 5}));
    comm.source = AlarmSource::CommLoss;
    comm.quantity = AlarmQuantity::None;
    comm.condition = AlarmCondition::CommLoss;
    // An empty value and limit must round-trip as empty, not as 0.
    comm.value.reset();
    comm.limit.reset();
    comm.user.clear();
    comm.comment.clear();
    const std::vector<AlarmJournalRow> rows{sampleRow(kDay), comm};
    ASSERT_TRUE(appendJournal(dir.path(), rows));
    // A second append to the same day's file must not write the header again.
    ASSERT_TRUE(appendJournal(dir.path(), std::vector{sampleRow(kDay + 0.02)}));
    const std::string text = readFile(dir.path() / "AlarmJournal-2026-12-13.txt");
    EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), journalHeader()) << "one header";
    // Searching from offset 1 skips the header at the start, so any hit would be a repeated
    // header.
    EXPECT_EQ(text.find("Time\t", 1), std::string::npos);
    const JournalDay day = readJournalDay(dir.path(), kDay);
    EXPECT_TRUE(day.found);
    EXPECT_EQ(day.error, "");
    ASSERT_EQ(day.rows.size(), 3u);
    EXPECT_EQ(day.rows[0], sampleRow(kDay));
    EXPECT_EQ(day.rows[1], comm);
    // The next day has no file, so found is false rather than an error.
    EXPECT_FALSE(readJournalDay(dir.path(), kDay + 1).found);
}

TEST(AlarmJournal, RowsGoToTheFileOfTheirDay) {
    TempDir dir;
    // One append whose rows fall on two days splits them between the two day files.
    ASSERT_TRUE(appendJournal(dir.path(), std::vector{sampleRow(kDay), sampleRow(kDay + 1)}));
    EXPECT_EQ(readJournalDay(dir.path(), kDay).rows.size(), 1u);
    EXPECT_EQ(readJournalDay(dir.path(), kDay + 1).rows.size(), 1u);
    EXPECT_EQ(journalFileName(kDay + 1), "AlarmJournal-2026-12-14.txt");
}

TEST(AlarmJournal, TabsAndLineBreaksInTextsNeverSplitARow) {
    AlarmJournalRow r = sampleRow(kDay);
    r.comment = "a\tb\r\nc";
    r.user = "x\ny";
    std::string text = journalHeader();
    appendJournalLine(text, r);
    const JournalDay day = readJournalText(text);
    ASSERT_EQ(day.rows.size(), 1u);
    // Tab, CR and LF each become one space, so "\r\n" turns into two spaces.
    EXPECT_EQ(day.rows[0].comment, "a b  c");
    EXPECT_EQ(day.rows[0].user, "x y");
}

TEST(AlarmJournal, ALineThatDoesNotReadIsLeftOutAndNamed) {
    std::string text = journalHeader();
    appendJournalLine(text, sampleRow(kDay));
    std::string broken;
    appendJournalLine(broken, sampleRow(kDay));
    // The first "Acknowledged" in the line is the Transition column, which comes before State's
    // "ActiveAcknowledged". Swapping in a 12-character misspelling keeps the line's length.
    broken.replace(broken.find("Acknowledged"), 12, "Acknowledgex");
    text += broken;
    appendJournalLine(text, sampleRow(kDay + 0.001));
    const JournalDay day = readJournalText(text);
    EXPECT_EQ(day.rows.size(), 2u);
    EXPECT_EQ(day.error, "line 3: the transition does not read");
}

TEST(AlarmJournal, TimesReadBackToTheMillisecond) {
    EXPECT_EQ(journalTimeText(kDay), "2026-12-13 10:30:15.250");
    EXPECT_EQ(parseJournalTime("2026-12-13 10:30:15.250"), kDay);
    // The form without milliseconds is also accepted.
    EXPECT_TRUE(parseJournalTime("2026-12-13 10:30:15"));
    for (const char* bad : {"", "2026-13-13 10:30:15", "2026-02-30 10:30:15", "2026-12-13 24:00:00",
                            "2026-12-13T10:30:15", "2026-12-13 10:30:1x"})
        EXPECT_FALSE(parseJournalTime(bad)) << bad;
}

TEST(AlarmJournal, CsvQuotesAndDefusesFormulas) {
    AlarmJournalRow r = sampleRow(kDay);
    r.comment = "=HYPERLINK(\"x\")";
    r.tankName = "@evil";
    r.value = -3.5;
    const std::string csv = journalCsv(std::vector{r});
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "Time,Tank,TankName,Source,Quantity,Condition,Transition,State,Priority,Value,Limit,"
              "User,Comment");
    // A field starting with '@' gets a leading apostrophe and is not quoted, because it has no
    // comma or quote in it.
    EXPECT_NE(csv.find(",'@evil,"), std::string::npos);
    // A negative number is not prefixed. The '=' comment is prefixed, then wrapped in quotes with
    // each inner quote doubled.
    EXPECT_NE(csv.find(",-3.5,90,ann,\"'=HYPERLINK(\"\"x\"\")\"\r\n"), std::string::npos) << csv;
}

TEST(AlarmStateFile, ActiveAlarmsReadBack) {
    AlarmEngine engine;
    AlarmLimits limits;
    limits[12].of(AlarmQuantity::Level).hi = 80;
    engine.setLimits(limits);
    std::vector<AlarmJournalRow> out;
    TankRecord r;
    r.Level = 85;
    r.Alarm3 = true;
    // Level 85 over Hi 80 raises a Level Hi alarm, and the Alarm3 flag raises an Alarm3 alarm with
    // no quantity. The lost unit 40 below adds a third entry.
    engine.evaluate(12, r, kDay, out);
    engine.acknowledge({12, AlarmQuantity::None, AlarmCondition::Alarm3}, "ann", "ok\tfine", kDay,
                       out);
    engine.shelve({12, AlarmQuantity::Level, AlarmCondition::Hi}, kDay + 0.5, "bob", "repair", kDay,
                  out);
    engine.setUnitLost(40, true, kDay, out);
    TempDir dir;
    saveAlarmState(dir.path(), engine.saveState());
    const auto restored = loadAlarmState(dir.path());
    auto expected = engine.saveState();
    ASSERT_EQ(restored.size(), 3u);
    for (size_t i = 0; i < restored.size(); ++i) {
        expected[i].state = expected[i].underlying; // the file knows no "now"
        // The tab in the acknowledgement comment is read back as a space, like the journal's
        // texts.
        if (expected[i].ackComment == "ok\tfine")
            expected[i].ackComment = "ok fine";
        EXPECT_EQ(restored[i], expected[i]) << i;
    }
    // A folder that does not exist loads as no saved alarms.
    EXPECT_TRUE(loadAlarmState(dir.path() / "none").empty());
}

TEST(AlarmFileWriter, WritesJournalAndStateOffTheCallersThread) {
    TempDir dir;
    std::vector<std::string> errors;
    {
        AlarmFileWriter writer(dir.path(), [&](const std::string& e) { errors.push_back(e); });
        for (int i = 0; i < 50; ++i)
            writer.postJournal({sampleRow(kDay + i / 86400.0)});
        // Even an empty state list creates the state file.
        writer.postState({});
        // The rows are read from disk right after flush, so flush returns only once the posted
        // work is written.
        writer.flush();
        EXPECT_EQ(readJournalDay(dir.path(), kDay).rows.size(), 50u);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "AlarmState.txt"));
        // This row is posted after the flush and has no flush of its own. It must still appear,
        // which makes 51 rows.
        writer.postJournal({sampleRow(kDay)});
    } // the destructor writes what is left
    EXPECT_EQ(readJournalDay(dir.path(), kDay).rows.size(), 51u);
    // The error list is read only after the writer is destroyed.
    EXPECT_TRUE(errors.empty());
}

TEST(AlarmFileWriter, NamesAFileItCannotWrite) {
    TempDir dir;
    // A folder with the journal file's name makes the write fail.
    std::filesystem::create_directory(dir.path() / journalFileName(kDay)); // a folder in the way
    std::vector<std::string> errors;
    {
        AlarmFileWriter writer(dir.path(), [&](const std::string& e) { errors.push_back(e); });
        writer.postJournal({sampleRow(kDay)});
        writer.flush();
    }
    ASSERT_EQ(errors.size(), 1u);
    // The failure is reported once, naming the file but not the folder.
    EXPECT_EQ(errors[0], "AlarmJournal-2026-12-13.txt cannot be written");
}

} // namespace
