#pragma once
// What the report windows and the export show of a tank-day and a tank-month: their columns,
// cell texts and titles, each column one of the history's quantities. Pure: the formats are
// passed in; the rows are read by HistoryFolder.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Formats.h"
#include "HistoryFolder.h"
#include "Quantities.h"

namespace lw {

// A column of a report: its name in the export's header, the window's caption, the caption of
// the band it sits under (the monthly report's quantities; empty for none), and what it shows:
// a quantity (in the monthly report the day's largest reading of it, or its smallest), or
// without one the row's time.
struct ReportColumn {
    std::string name;
    std::string_view caption;
    std::string_view band;
    std::optional<Quantity> quantity;
    bool largest = false;
};

// HistData: "Date Time", "Level", ... "Input2", in the grid's order.
std::span<const ReportColumn> histColumns();
// MonthData: "Date", then "Min" and "Max" under each quantity's band.
std::span<const ReportColumn> monthColumns();
// The band of a monthly column: 0 for the date, 1 to 9 for the quantities in band order.
inline constexpr int kMonthBandCount = 1 + kQuantityCount;
inline int monthBandOf(int column) {
    return (column + 1) / 2;
}

// A cell's text: numbers in the general number text of `f`, the history time as date and time,
// the monthly day as the date alone, an empty value as nothing.
std::string reportCellText(const HistRow& row, const ReportColumn& column, const Formats& f);
std::string reportCellText(const MonthRow& row, const ReportColumn& column, const Formats& f);

// The printed reports' titles: the tank text, "-" and the date as "mmm dd yyyy" (12-Dec 09 2026)
// for a day, as "mmm yyyy" (12-Dec 2026) for a month, with the month names of `f`.
std::string histReportTitle(std::string_view tankText, double date, const Formats& f);
std::string monthReportTitle(std::string_view tankText, double date, const Formats& f);

// What a report window shows in place of an empty table: "No readings for tank 12 on 12/9/2026"
// for a day, "No readings for tank 12 in Dec 2026" for a month; "No tank chosen." without a
// tank text.
std::string histNoReadingsText(std::string_view tankText, double date, const Formats& f);
std::string monthNoReadingsText(std::string_view tankText, double date, const Formats& f);

} // namespace lw
