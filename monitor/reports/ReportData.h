#pragma once
// What the report windows and the export show of a tank-day and a tank-month: the columns and
// cell texts of ReportColumns.h, and the printed titles. Pure: the formats are passed in; the
// rows are read by HistoryFolder.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Formats.h"
#include "HistoryFolder.h"
#include "ReportColumns.h"

namespace lw {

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
