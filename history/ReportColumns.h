#pragma once
// The columns of the reports of the history: a tank-day row by row and a tank-month as the
// smallest and the largest reading of each day; their names (the export's header), captions,
// bands and cell texts. Shared by the operator's report windows, the export and the collector's
// web console. Pure: the formats are passed in.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Formats.h"
#include "HistRow.h"
#include "MonthRow.h"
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

} // namespace lw
