/*
 * Checks the rules behind the live tank grid without opening a window: the column table and its
 * captions, the text and alarm mark of each cell, the tank label, the battery bar, the age text of
 * stale rows, the report title, and how a typed tank entry is stored and its duplicate ID
 * reported. Each test builds plain TankRecord or ActiveAlarm values, calls the function under test
 * and compares the result with a table of expected cases. New cases are added by extending those
 * tables. Formats::enUS and Formats::commaDecimal select the number and date layout that several
 * of these functions take.
 */
#include "LiveGridRules.h"

#include <gtest/gtest.h>

#include <set>

#include "DateTime.h"
#include "TankEntry.h"

using namespace lw;

namespace {

TEST(LiveColumns, CoverEveryFieldOnceWithTheCaptionsOperatorsKnow) {
    // Each column's field goes into the set, which drops repeats. A size equal to kTankFieldCount
    // therefore shows that every field has at least one column.
    std::set<TankField> fields;
    for (const LiveColumnInfo& c : liveColumns()) {
        fields.insert(c.field);
        // columnOf must return the column that lists the field, so the field-to-column and
        // column-to-field lookups agree. The column's name labels any mismatch.
        EXPECT_EQ(columnOf(c.field), c.column) << c.name;
    }
    EXPECT_EQ(fields.size(), static_cast<size_t>(kTankFieldCount));
    // The display order differs from the file order around the relays and alarm 4.
    const std::vector<std::string_view> captions{
        "ID",          "Tank Name", "Status",          "Level",          "Volume",      "Temp",
        "Level Below", "Vol Below", "Vol Above",       "Level Above",    "Input 1",     "Input 2",
        "Alarm 1",     "Alarm 2",   "Alarm 3",         "Realy 3",        "Realy 4",     "Relay 2",
        "Alarm 4",     "Relay 1",   "Battery Display", "Battery Sender", "Last Update", "Com Type",
        "Display Type"};
    // Captions are checked by position, so the order of liveColumns() is the order shown on
    // screen. Only the first captions.size() entries are compared.
    for (size_t i = 0; i < captions.size(); ++i)
        EXPECT_EQ(liveColumns()[i].caption, captions[i]);
}

TEST(CellText, ShowsValuesAndCodesAsTheGridDoes) {
    // One record with a few fields set covers plain values, coded values, number and date layouts,
    // and empty cells. The fields left unset show what an empty optional gives.
    TankRecord r;
    r.ID = "12";
    r.Status = 2;
    r.Level = 1234.5;
    r.Volume = 350;
    // encodeDateTime takes year, month, day, hour, minute and second. 14:05:09 appears as 2:05:09
    // PM under enUS and stays 14:05:09 under commaDecimal.
    r.DateTime = encodeDateTime({2026, 12, 9, 14, 5, 9});
    r.DispType = 16;
    r.Alarm1 = true;
    r.BatSender = 50;

    struct Case {
        LiveColumn column;
        Formats formats;
        std::string text;
    };
    // Each case pairs a column and a Formats with the exact cell text. Level 1234.5 shows that the
    // decimal separator follows Formats. The Status, DispType and ComType cells show their code
    // table's text rather than the stored number.
    const std::vector<Case> cases{
        {LiveColumn::ID, Formats::enUS(), "12"},
        {LiveColumn::Status, Formats::enUS(), "Unkown"}, // the grid's own spelling of code 2
        {LiveColumn::Level, Formats::enUS(), "1234.5"},
        {LiveColumn::Level, Formats::commaDecimal(), "1234,5"},
        {LiveColumn::Volume, Formats::enUS(), "350"},
        {LiveColumn::DateTime, Formats::enUS(), "12/9/2026 2:05:09 PM"},
        {LiveColumn::DateTime, Formats::commaDecimal(), "12/9/2026 14:05:09"},
        {LiveColumn::DispType, Formats::enUS(), "R300S"},
        {LiveColumn::ComType, Formats::enUS(), "Unknown"}, // empty code
        {LiveColumn::Temp, Formats::enUS(), ""},           // empty value
        {LiveColumn::Alarm1, Formats::enUS(), ""},         // check boxes have no text
        {LiveColumn::BatSender, Formats::enUS(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellText(r, c.column, c.formats), c.text) << liveColumn(c.column).name;

    // A code past the end of the table and a NaN date both give an empty cell rather than
    // placeholder text.
    r.Status = 7; // outside the table
    r.DateTime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(cellText(r, LiveColumn::Status, Formats::enUS()), "");
    EXPECT_EQ(cellText(r, LiveColumn::DateTime, Formats::enUS()), "");
}

// The label is the ID, followed by " - " and the name only when a name is set and not empty. A
// missing ID still leaves the separator in front of the name.
TEST(TankLabel, IsTheIdAndTheNameWhenThereIsOne) {
    TankRecord r;
    r.ID = "007";
    EXPECT_EQ(tankLabel(r), "007");
    r.TankName = "";
    EXPECT_EQ(tankLabel(r), "007");
    r.TankName = "North";
    EXPECT_EQ(tankLabel(r), "007 - North");
    r.ID.reset();
    EXPECT_EQ(tankLabel(r), " - North");
}

// Fill is the level divided by 100 and capped at 1.0, so 150 gives 1.0. Levels 1 to 50 are FairBat
// and levels above 50 are GoodBat. Level 0 alone is PoorBat, drawn as a fifth-long stub. A missing
// or negative level falls back to FairBat with no fill.
TEST(BatteryBar, StyleAndFillFollowTheStoredLevel) {
    struct Case {
        std::optional<int32_t> level;
        BatteryBar::Style style;
        double fill;
    };
    const std::vector<Case> cases{
        {0, BatteryBar::PoorBat, 0.2}, // red over -25..100: a stub of a fifth
        {1, BatteryBar::FairBat, 0.01},
        {50, BatteryBar::FairBat, 0.5},
        {51, BatteryBar::GoodBat, 0.51},
        {100, BatteryBar::GoodBat, 1.0},
        {std::nullopt, BatteryBar::FairBat, 0.0},
        {-5, BatteryBar::FairBat, 0.0},
        {150, BatteryBar::GoodBat, 1.0},
    };
    for (const Case& c : cases) {
        const BatteryBar bar = batteryBar(c.level);
        // value_or(-999) marks a missing level in the failure output.
        EXPECT_EQ(bar.style, c.style) << c.level.value_or(-999);
        EXPECT_DOUBLE_EQ(bar.fill, c.fill) << c.level.value_or(-999);
    }
}

TEST(StaleRows, AgeTextNamesTheTwoLargestUnits) {
    // Ages are cut to whole seconds and show at most the two largest units, leaving out a smaller
    // unit that is zero. For example, 12000 s is 3 h plus 1200 s, giving "3 h 20 min", and 3600 s
    // is just "1 h". A negative age reads as "0 s".
    const std::pair<double, const char*> ages[] = {
        {0, "0 s"},    {45.7, "45 s"},        {60, "1 min"},       {125, "2 min 5 s"},
        {3600, "1 h"}, {12000, "3 h 20 min"}, {187200, "2 d 4 h"}, {-5, "0 s"}};
    for (const auto& [seconds, text] : ages)
        EXPECT_EQ(ageText(seconds), text) << seconds;
}

TEST(LiveDataReportTitle, JoinsTheDateWithoutABlank) {
    // The title puts a blank before the dash but none after it. The day is zero-padded. The month
    // comes from Formats::shortMonthNames, so replacing entry 0 changes how January is spelled.
    const double jan5 = encodeDateTime({2024, 1, 5});
    EXPECT_EQ(liveDataReportTitle(jan5, Formats::enUS()), "Live Data Report -Jan 05 2024");
    Formats german = Formats::commaDecimal();
    german.shortMonthNames[0] = "Jän";
    EXPECT_EQ(liveDataReportTitle(jan5, german), "Live Data Report -Jän 05 2024");
}

TEST(TankEntry, StoresWhatTheOperatorTyped) {
    // An empty ID is stored as "1", and a longer ID keeps only its first five characters.
    EXPECT_EQ(storedTankId(""), "1");
    EXPECT_EQ(storedTankId("7"), "7");
    EXPECT_EQ(storedTankId("123456"), "12345");

    // newTankRecord fills only the ID, the name cut to twenty characters, the communication code
    // and the four alarm flags, which are set to false. Comparing with an otherwise default record
    // shows that nothing else gets filled.
    TankRecord expected; // every other field stays empty
    expected.ID = "1";
    expected.TankName = "A name longer than t";
    expected.ComType = 1;
    expected.Alarm1 = expected.Alarm2 = expected.Alarm3 = expected.Alarm4 = false;
    EXPECT_EQ(newTankRecord("", "A name longer than twenty", 1), expected);

    // A null communication code stays null rather than becoming 0.
    EXPECT_EQ(newTankRecord("5", "Tänk", std::nullopt).ComType, std::nullopt);
    // Twenty characters, not twenty bytes.
    EXPECT_EQ(newTankRecord("5", "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßx", 0).TankName, "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöü");
}

TEST(TankEntry, ADuplicateIdIsPointedOutWithTheRowThatGetsReadings) {
    // Builds rows that differ only in their ID.
    const auto table = [](std::vector<std::optional<std::string>> ids) {
        std::vector<TankRecord> rows(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            rows[i].ID = ids[i];
        return rows;
    };
    struct Case {
        std::vector<TankRecord> rows;
        int row;
        std::optional<std::string> text;
    };
    // Row numbers in the message count from 1. A message appears whenever the given row shares its
    // ID with another row, whichever of those rows is given. It names every row with that ID,
    // joined by commas and "and", and the first of them is the one that gets readings. Rows
    // without an ID are not counted as duplicates.
    const Case cases[] = {
        {table({"7"}), 0, std::nullopt},
        {table({"7", "8"}), 1, std::nullopt},
        {table({"7", "8", "7"}), 2, "Tank ID 7 is on rows 1 and 3: only row 1 gets readings."},
        {table({"7", "8", "7"}), 0, "Tank ID 7 is on rows 1 and 3: only row 1 gets readings."},
        {table({"7", "7", "8", "7"}), 3,
         "Tank ID 7 is on rows 1, 2 and 4: only row 1 gets readings."},
        {table({"007", "7"}), 1, std::nullopt}, // IDs compare as text, as decoding finds them
        {table({std::nullopt, std::nullopt}), 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(duplicateIdText(c.rows, c.row), c.text) << c.row;
}

} // namespace

TEST(CellAlarm, MarksTheQuantitysCellByItsHighestPriorityAndNamesTheLimit) {
    // Builds alarms for tank 7. A quantity's cell takes the highest priority among its alarms and
    // is active if any of them is still active. Its tip has one line per alarm giving the
    // condition, limit, value and state. A shelved alarm marks nothing.
    const auto alarm = [](AlarmQuantity q, AlarmCondition c, AlarmState s, double value,
                          double limit) {
        ActiveAlarm a;
        // The key holds the tank number, the quantity and the condition. The priority is taken
        // from the condition through priorityOf.
        a.key = {7, q, c};
        a.state = s;
        a.priority = priorityOf(c);
        a.value = value;
        a.limit = limit;
        return a;
    };
    using Q = AlarmQuantity;
    using C = AlarmCondition;
    using S = AlarmState;
    const std::vector<ActiveAlarm> alarms{
        alarm(Q::Level, C::Hi, S::ActiveAcknowledged, 95.5, 90),
        alarm(Q::Level, C::HiHi, S::ActiveUnacknowledged, 95.5, 95),
        alarm(Q::Volume, C::Lo, S::ReturnedUnacknowledged, 120, 100),
        alarm(Q::Temperature, C::Hi, S::Shelved, 70, 60),
    };
    // This is enUS with only the decimal separator changed, so the second Level case shows the
    // separator's effect on the value in the tip. A whole-number limit such as 90 prints with no
    // decimals.
    const Formats comma = [] {
        Formats f = Formats::enUS();
        f.decimalSeparator = ',';
        return f;
    }();
    struct Case {
        LiveColumn column;
        Formats formats;
        std::optional<AlarmPriority> priority;
        bool active;
        std::string tip;
    } cases[] = {
        {LiveColumn::Level, Formats::enUS(), AlarmPriority::High, true,
         "Level High: limit 90, 95.5 - Active, acknowledged\n"
         "Level High High: limit 95, 95.5 - Active, unacknowledged"},
        {LiveColumn::Level, comma, AlarmPriority::High, true,
         "Level High: limit 90, 95,5 - Active, acknowledged\n"
         "Level High High: limit 95, 95,5 - Active, unacknowledged"},
        {LiveColumn::Volume, Formats::enUS(), AlarmPriority::Medium, false,
         "Volume Low: limit 100, 120 - Returned, unacknowledged"},
        {LiveColumn::Temp, Formats::enUS(), std::nullopt, false, ""}, // shelved: not marked
        {LiveColumn::LevelBelow, Formats::enUS(), std::nullopt, false, ""},
        {LiveColumn::TankName, Formats::enUS(), std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(liveColumn(c.column).name);
        const auto cell = cellAlarm(c.column, alarms, c.formats);
        // ASSERT ends the whole test if presence differs, so the lines below never dereference an
        // absent cell or priority.
        ASSERT_EQ(cell.has_value(), c.priority.has_value());
        if (!cell)
            continue;
        EXPECT_EQ(cell->priority, *c.priority);
        EXPECT_EQ(cell->active, c.active);
        EXPECT_EQ(cell->tip, c.tip);
    }
}
