// The historian's rules without a database: the rows as COPY lines (checked against the history
// file's own texts), the schema's columns, the spool's record format against damage, the
// spool's files across restarts and its bound, and when tanks and units are recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DateTime.h"
#include "Files.h"
#include "HistorianFeed.h"
#include "HistorianRecords.h"
#include "HistorianTables.h"
#include "PgHosts.h"
#include "Quantities.h"
#include "Spool.h"
#include "SpoolFormat.h"

using namespace lw;
using lw::test::TempDir;

namespace {

const double kNoon = encodeDateTime({2026, 12, 9, 12, 0, 5, 250});
const FixedUtcOffset kCet(60);

TankRecord row() {
    TankRecord r;
    r.ID = "12";
    r.Status = 0;
    r.Level = 123.45;
    r.Volume = 5000;
    r.Temperature = -3;
    r.LevelBelow = 10.5;
    r.VolumeBelow = 200;
    r.LevelAbove = 1e-5;
    r.VolumeAbove = 1.0 / 3;
    r.Input1 = 7;
    r.Input2 = 0;
    r.Alarm1 = true;
    r.Alarm2 = false;
    r.Alarm3 = true;
    r.Alarm4 = false;
    return r;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos)
            return out;
        at = tab + 1;
    }
}

HistorianRecord reading(int n) {
    TankRecord r = row();
    r.Level = n;
    return readingRecord(r, 12, false, kNoon + n / 86400.0, kCet);
}

} // namespace

TEST(HistorianTables, ReadingColumnsFollowTheHistoryFilesQuantities) {
    const HistorianTableInfo& t = historianTable(HistorianTable::Readings);
    std::vector<std::string> names;
    for (const HistorianColumn& c : t.columns)
        names.push_back(c.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"tank", "time", "status", "level", "volume", "temperature",
                                        "level_below", "volume_below", "level_above",
                                        "volume_above", "input1", "input2", "alarms"}));
    EXPECT_EQ(t.columns[11].type, "integer"); // inputs are whole numbers in the file
    EXPECT_EQ(t.columns[3].type, "double precision");
}

TEST(HistorianRecords, AReadingHasTheHistoryFilesTextsInUtc) {
    struct Case {
        const char* name;
        bool isInterface;
        TankRecord row;
        std::vector<std::string> expected;
    };
    TankRecord empty;
    empty.Status = 1;
    const std::vector<Case> cases{
        {"ordinary tank: interface quantities empty",
         false,
         row(),
         {"12", "2026-12-09T11:00:05.250+00:00", "0", "123.45", "5000", "-3", "\\N", "\\N", "\\N",
          "\\N", "7", "0", "5"}},
        {"interface tank: all of them, numbers as the file writes them",
         true,
         row(),
         {"12", "2026-12-09T11:00:05.250+00:00", "0", "123.45", "5000", "-3", "10.5", "200", "1E-5",
          "0.333333333333333", "7", "0", "5"}},
        {"empty values and no alarm bits",
         false,
         empty,
         {"12", "2026-12-09T11:00:05.250+00:00", "1", "\\N", "\\N", "\\N", "\\N", "\\N", "\\N",
          "\\N", "\\N", "\\N", "\\N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HistorianRecord r = readingRecord(c.row, 12, c.isInterface, kNoon, kCet);
        EXPECT_EQ(r.table, HistorianTable::Readings);
        EXPECT_EQ(fields(r.line), c.expected);
    }
}

TEST(HistorianRecords, TextsAreEscapedAndMadeUtf8) {
    const struct {
        std::string text;
        std::string copy;
    } cases[]{
        {"Diesel 1", "Diesel 1"},       {"a\tb\\c\nd\re", "a\\tb\\\\c\\nd\\re"},
        {"K\xc3\xa4se", "K\xc3\xa4se"}, // UTF-8 stays
        {"K\xe4se", "K\xc3\xa4se"},     // Latin-1 is converted
        {std::string("a\0b", 3), "ab"}, // no text column holds a NUL
    };
    for (const auto& c : cases) {
        std::string line;
        appendCopyText(line, c.text);
        EXPECT_EQ(line, c.copy) << c.text;
    }
    const HistorianRecord tank =
        tankRecord({7, "Tank\t7", 3, 19, encodeDateTime({2026, 7, 1, 0, 30, 0, 0})}, kCet);
    EXPECT_EQ(tank.line, "7\tTank\\t7\t3\t19\t2026-06-30T23:30:00.000+00:00");
}

TEST(HistorianRecords, UnitHealthHasNoReplyTimesBeforeATimedReply) {
    UnitHealth unit;
    unit.address = 4;
    unit.state = UnitState::Lost;
    unit.polls = 10;
    unit.misses = 10;
    unit.consecutiveMisses = 10;
    EXPECT_EQ(unitHealthRecord(unit, kNoon, kCet).line,
              "4\t2026-12-09T11:00:05.250+00:00\tLost\t10\t0\t0\t10\t10\t\\N\t\\N\t\\N");
    unit.timedReplies = 2;
    unit.replyMsMean = 41.5;
    unit.replyMsMax = 60;
    unit.lastReply = kNoon;
    EXPECT_EQ(fields(unitHealthRecord(unit, kNoon, kCet).line).back(), "60");
}

TEST(HistorianRecords, AnAlarmEventHasTheJournalsTexts) {
    AlarmJournalRow row;
    row.time = kNoon;
    row.tankId = 12;
    row.tankName = "Diesel";
    row.quantity = AlarmQuantity::Level;
    row.condition = AlarmCondition::Hi;
    row.transition = AlarmTransition::Acknowledged;
    row.state = AlarmState::ActiveAcknowledged;
    row.priority = AlarmPriority::Medium;
    row.value = 812.5;
    row.limit = 800;
    row.user = "ann";
    row.comment = "pump\tstopped";
    EXPECT_EQ(alarmEventRecord(row, kCet).line,
              "2026-12-09T11:00:05.250+00:00\t12\tDiesel\tLimit\tLevel\tHi\tAcknowledged\t"
              "ActiveAcknowledged\tMedium\t812.5\t800\tann\tpump\\tstopped");
    AlarmJournalRow limits;
    limits.time = kNoon;
    limits.tankId = 3;
    limits.source = AlarmSource::Setup;
    limits.transition = AlarmTransition::LimitsChanged;
    EXPECT_EQ(fields(alarmEventRecord(limits, kCet).line),
              (std::vector<std::string>{"2026-12-09T11:00:05.250+00:00", "3", "", "Setup", "", "",
                                        "LimitsChanged", "Normal", "Low", "\\N", "\\N", "", ""}));
}

// Each step makes the tables of its version, so a database of an older version gets only
// what it lacks.
TEST(HistorianTables, EachMigrationMakesItsOwnTables) {
    const auto migrations = schemaMigrations();
    ASSERT_EQ(migrations.size(), 2u);
    for (const HistorianTableInfo& t : historianTables())
        for (const SchemaMigration& m : migrations)
            EXPECT_EQ(m.sql.find("CREATE TABLE " + std::string(t.name) + " ") != std::string::npos,
                      m.version == t.since)
                << t.name << " in " << m.version;
}

TEST(HistorianTables, SqlColumnNames) {
    for (const auto& [name, column] : std::vector<std::pair<std::string, std::string>>{
             {"Level", "level"}, {"VolumeBelow", "volume_below"}, {"Input2", "input2"}})
        EXPECT_EQ(sqlColumnName(name), column);
}

TEST(PgHosts, OnlyThisMachinesServersAreLocal) {
    const std::pair<const char*, bool> cases[]{
        {"", true},
        {"/var/run/postgresql", true},
        {"localhost", true},
        {"127.0.0.1", true},
        {"::1", true},
        {"localhost,/tmp", true},
        {"db.example", false},
        {"localhost,db.example", false},
        {"10.0.0.5", false},
        {"127.example", false},
    };
    for (const auto& [hosts, local] : cases)
        EXPECT_EQ(isLocalPgHost(hosts), local) << hosts;
}

TEST(SpoolFormat, RecordsReadBackInOrder) {
    std::string bytes;
    const std::vector<HistorianRecord> records{reading(1), reading(2),
                                               tankRecord({12, "T", 1, 3, kNoon}, kCet)};
    for (const HistorianRecord& r : records)
        appendSpoolRecord(bytes, r);
    const SpoolScan all = scanSpool(bytes, 100);
    EXPECT_EQ(all.records, records);
    EXPECT_EQ(all.consumed, bytes.size());
    EXPECT_FALSE(all.incomplete);
    const SpoolScan two = scanSpool(bytes, 2);
    EXPECT_EQ(two.records.size(), 2u);
    EXPECT_EQ(scanSpool(bytes.substr(two.consumed), 100).records.back(), records.back());
}

// A valid spool of three records, one byte of the middle one changed: that record is skipped
// and said, the others read.
TEST(SpoolFormat, DamageSkipsOneRecordAndIsCounted) {
    std::string first, second, third;
    appendSpoolRecord(first, reading(1));
    appendSpoolRecord(second, reading(2));
    appendSpoolRecord(third, reading(3));
    const struct {
        const char* name;
        size_t at;
        char value;
    } cases[]{
        {"magic", 1, 'x'},
        {"length over the limit", 7, '\x7f'},
        {"length zero", 4, '\0'},
        {"checksum", 9, '\x55'},
        {"payload", kSpoolHeaderSize + 5, '#'},
        {"table unknown", kSpoolHeaderSize, '\x09'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = second;
        if (c.name == std::string("length zero"))
            damaged.replace(4, 4, std::string(4, '\0'));
        else
            damaged[c.at] = c.value;
        const SpoolScan scan = scanSpool(first + damaged + third, 100);
        ASSERT_EQ(scan.records.size(), 2u);
        EXPECT_EQ(scan.records[0], reading(1));
        EXPECT_EQ(scan.records[1], reading(3));
        EXPECT_EQ(scan.damagedRecords, 1u);
        EXPECT_EQ(scan.damagedBytes, second.size());
        EXPECT_FALSE(scan.incomplete);
    }
}

// A writer ended at any byte of its last record leaves a record begun, not damage.
TEST(SpoolFormat, ACutRecordIsIncomplete) {
    std::string whole, last;
    appendSpoolRecord(whole, reading(1));
    appendSpoolRecord(last, reading(2));
    for (size_t cut = 1; cut < last.size(); ++cut) {
        const SpoolScan scan = scanSpool(whole + last.substr(0, cut), 100);
        ASSERT_EQ(scan.records.size(), 1u) << cut;
        EXPECT_TRUE(scan.incomplete) << cut;
        EXPECT_EQ(scan.consumed, whole.size()) << cut;
        EXPECT_EQ(scan.damagedRecords, 0u) << cut;
    }
}

class SpoolTest : public ::testing::Test {
protected:
    std::vector<HistorianRecord> readings(int from, int to) {
        std::vector<HistorianRecord> out;
        for (int n = from; n < to; ++n)
            out.push_back(reading(n));
        return out;
    }
    // Everything a spool opened now would send, acknowledging as it goes.
    std::vector<HistorianRecord> drain(Spool& spool, size_t batch = 7) {
        std::vector<HistorianRecord> out;
        while (!spool.empty()) {
            Spool::Batch b = spool.peek(batch);
            EXPECT_FALSE(b.records.empty());
            if (b.records.empty())
                break;
            out.insert(out.end(), b.records.begin(), b.records.end());
            spool.acknowledge(b);
        }
        return out;
    }

    TempDir root{"spool"};
    std::filesystem::path folder = root / kSpoolFolder;
};

TEST_F(SpoolTest, SendsInOrderAcrossSegmentsAndIsRemovedOnceCommitted) {
    const uint64_t max = 4 * 1024 * 1024; // 512 KiB segments
    const auto rows = readings(0, 12000); // some 1.3 MB
    {
        Spool spool(folder, max);
        for (size_t at = 0; at < rows.size(); at += 1000)
            spool.append(std::span(rows).subspan(at, 1000));
        EXPECT_EQ(spool.pendingRecords(), rows.size());
        EXPECT_EQ(drain(spool, 2500), rows);
        EXPECT_EQ(spool.takeDropped(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A restart finds what was appended and not acknowledged: a batch sent but not acknowledged
// (a crash between the commit and the acknowledgement) comes again, nothing acknowledged does.
TEST_F(SpoolTest, ARestartSendsWhatWasNotAcknowledged) {
    const uint64_t max = 1024 * 1024;
    const auto rows = readings(0, 3000);
    {
        Spool spool(folder, max);
        spool.append(rows);
        spool.acknowledge(spool.peek(1000));
        const Spool::Batch sentNotAcknowledged = spool.peek(500);
        EXPECT_EQ(sentNotAcknowledged.records.front(), rows[1000]);
    }
    Spool reopened(folder, max);
    EXPECT_EQ(reopened.pendingRecords(), 2000u);
    EXPECT_EQ(drain(reopened), std::vector(rows.begin() + 1000, rows.end()));
}

// The last run was ended in the middle of a write: that record is cut off, what came before it
// and what comes after the restart read whole.
TEST_F(SpoolTest, ATornWriteIsCutOffAtTheNextStart) {
    const uint64_t max = 1024 * 1024;
    {
        Spool spool(folder, max);
        spool.append(readings(0, 10));
    }
    std::string torn;
    appendSpoolRecord(torn, reading(99));
    const auto segment = folder / "0000000001.spool";
    std::ofstream(segment, std::ios::app | std::ios::binary) << torn.substr(0, torn.size() / 2);
    {
        Spool spool(folder, max);
        EXPECT_EQ(spool.takeDamaged(), 0u);
        EXPECT_EQ(spool.pendingRecords(), 10u);
        spool.append(readings(10, 12));
    }
    Spool spool(folder, max);
    EXPECT_EQ(drain(spool), readings(0, 12));
}

// Past the bound the oldest segment goes, and the rows in it are counted as dropped.
TEST_F(SpoolTest, TheBoundDropsTheOldestAndCountsThem) {
    const uint64_t max = 1024 * 1024; // 128 KiB segments
    Spool spool(folder, max);
    uint64_t appended = 0;
    for (int n = 0; n < 40; ++n) {
        spool.append(readings(n * 500, (n + 1) * 500));
        appended += 500;
    }
    const uint64_t dropped = spool.takeDropped();
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(spool.pendingRecords() + dropped, appended);
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".spool")
            bytes += entry.file_size();
    EXPECT_LE(bytes, max);
    const auto kept = drain(spool, 5000);
    ASSERT_EQ(kept.size(), appended - dropped);
    EXPECT_EQ(kept.front(), reading(static_cast<int>(dropped))); // the newest are kept
    EXPECT_EQ(kept.back(), reading(static_cast<int>(appended - 1)));
}

TEST(HistorianFeed, TanksOnChangeAndOnceAMinute) {
    HistorianFeed feed(kCet);
    std::vector<HistorianRecord> out;
    const double second = 1.0 / 86400;
    const struct {
        const char* name;
        TankSighting tank;
        bool recorded;
    } steps[]{
        {"first seen", {12, "Diesel", 3, 3, kNoon}, true},
        {"again 30 s later", {12, "Diesel", 3, 3, kNoon + 30 * second}, false},
        {"another tank", {13, "", 3, 3, kNoon + 30 * second}, true},
        {"renamed", {12, "Diesel 2", 3, 3, kNoon + 31 * second}, true},
        {"59 s after the rename", {12, "Diesel 2", 3, 3, kNoon + 90 * second}, false},
        {"a minute after it", {12, "Diesel 2", 3, 3, kNoon + 91 * second}, true},
        {"another unit", {12, "Diesel 2", 4, 3, kNoon + 92 * second}, true},
    };
    for (const auto& s : steps) {
        const size_t before = out.size();
        feed.tankSeen(s.tank, out);
        EXPECT_EQ(out.size() - before, s.recorded ? 1u : 0u) << s.name;
    }
}

TEST(HistorianFeed, UnitsOnStateChangeAndCountersOnceAMinute) {
    HistorianFeed feed(kCet);
    std::vector<HistorianRecord> out;
    const double second = 1.0 / 86400;
    UnitHealth unit;
    unit.address = 1;
    const auto step = [&](double t) {
        const size_t before = out.size();
        feed.unitsUpdated(std::span(&unit, 1), kNoon + t * second, out);
        return out.size() - before;
    };
    EXPECT_EQ(step(0), 1u) << "first seen";
    unit.polls = 1;
    unit.replies = 1;
    unit.state = UnitState::Ok;
    EXPECT_EQ(step(1), 1u) << "state changed";
    unit.polls = 5;
    EXPECT_EQ(step(30), 0u) << "counters within the minute";
    EXPECT_EQ(step(61), 1u) << "counters a minute later";
    EXPECT_EQ(step(200), 0u) << "nothing moved";
    unit.state = UnitState::Lost;
    EXPECT_EQ(step(201), 1u) << "lost";
}
