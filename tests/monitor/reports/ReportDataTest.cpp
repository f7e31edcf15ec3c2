// The reports' columns, cell texts and titles.

#include "ReportData.h"

#include <gtest/gtest.h>

#include "DateTime.h"

using namespace lw;

namespace {

// Midnight of the given day unless an hour is given, as the date-time number the report functions
// take.
double at(int year, int month, int day, int hour = 0) {
    return encodeDateTime({year, month, day, hour, 0, 0, 0});
}

TEST(ReportTexts, ColumnsCellsAndTitles) {
    // The history title writes the day as two digits, 09; the monthly title leaves the day out.
    EXPECT_EQ(histReportTitle("12", at(2026, 12, 9), Formats::enUS()), "12-Dec 09 2026");
    EXPECT_EQ(monthReportTitle("12", at(2026, 12, 9), Formats::enUS()), "12-Dec 2026");
    // Comma-decimal formats with December renamed, which shows that the month name comes from the
    // formats passed in.
    Formats german = Formats::commaDecimal();
    german.shortMonthNames[11] = "Dez";
    struct NoReadings {
        std::string text, expected;
    };
    // An empty tank ID gives the same text for both reports, with no date in it.
    for (const auto& [text, expected] : std::vector<NoReadings>{
             {histNoReadingsText("12", at(2026, 12, 9), Formats::enUS()),
              "No readings for tank 12 on 12/9/2026"},
             {monthNoReadingsText("007", at(2026, 12, 9), Formats::enUS()),
              "No readings for tank 007 in Dec 2026"},
             {monthNoReadingsText("12", at(2026, 12, 9), german),
              "No readings for tank 12 in Dez 2026"},
             {histNoReadingsText("", at(2026, 12, 9), Formats::enUS()), "No tank chosen."},
             {monthNoReadingsText("", at(2026, 12, 9), Formats::enUS()), "No tank chosen."}})
        EXPECT_EQ(text, expected);

    const auto hc = histColumns();
    ASSERT_EQ(hc.size(), 10u);
    EXPECT_EQ(hc[0].caption, "Date Time");
    EXPECT_EQ(hc[4].name, "LevelBelow");
    EXPECT_EQ(hc[4].caption, "Level Below");
    EXPECT_EQ(hc[9].name, "Input2");
    HistRow h;
    h.DateTime = at(2026, 12, 9);
    h.Level = 1234.5;
    h.Input1 = -3;
    // A history date cell carries the time even at midnight, while a monthly cell (below) has the
    // date alone.
    EXPECT_EQ(reportCellText(h, hc[0], Formats::enUS()), "12/9/2026 12:00:00 AM"); // with the time
    EXPECT_EQ(reportCellText(h, hc[1], Formats::commaDecimal()), "1234,5");
    // A field left unset gives an empty cell, not 0.
    EXPECT_EQ(reportCellText(h, hc[2], Formats::enUS()), "");
    EXPECT_EQ(reportCellText(h, hc[8], Formats::enUS()), "-3");

    const auto mc = monthColumns();
    ASSERT_EQ(mc.size(), 19u);
    EXPECT_EQ(mc[0].caption, "Date");
    EXPECT_EQ(mc[3].name, "VolumeMin");
    EXPECT_EQ(mc[3].band, "Vol");
    EXPECT_EQ(mc[18].name, "Input2Max");
    EXPECT_EQ(mc[18].caption, "Max");
    EXPECT_EQ(mc[18].band, "Input2");
    // Columns 17 and 18 (Input2 Min and Max) share band 9.
    EXPECT_EQ(monthBandOf(18), 9);
    MonthRow m;
    m.DateTime = at(2026, 12, 9);
    m.min[static_cast<size_t>(Quantity::Input2)] = 2;
    m.max[static_cast<size_t>(Quantity::Input2)] = 7;
    EXPECT_EQ(reportCellText(m, mc[0], Formats::enUS()), "12/9/2026");
    EXPECT_EQ(reportCellText(m, mc[17], Formats::enUS()), "2");
    EXPECT_EQ(reportCellText(m, mc[18], Formats::enUS()), "7");
    // An unset monthly minimum is blank as well.
    EXPECT_EQ(reportCellText(m, mc[1], Formats::enUS()), "");
}

} // namespace
