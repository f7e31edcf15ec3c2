#pragma once
// The console's views of the history files: a tank's day as columns for the chart, its month
// as the day's smallest and largest readings. The request's tank and date are checked before
// anything is looked for with them.

#include <optional>
#include <string>
#include <string_view>

#include "HistoryFolder.h"

namespace lw {

// The tank text of a history file name for an ID of digits ("007" gives "7"); empty for
// anything else.
std::optional<std::string> consoleTankText(std::string_view id);
// The day at midnight of "YYYY-MM-DD"; empty for anything else.
std::optional<double> consoleDate(std::string_view text);

// {"tank", "date", "found", "error", "fields": [...], "columns": [[...], ...]}: the day's rows
// as one array per field, DateTime as seconds of the plant's local time counted like Unix
// time (a chart shows them as UTC to keep them as they are), empty values null.
std::string dayJson(const DayLoad& day, std::string_view tankText, std::string_view dateText);
// {"tank", "month", "error", "rows": [{"DateTime": "YYYY-MM-DD", "LevelMin": .., ...}]}: the
// monthly report's columns, quantities without a reading that day left out.
std::string monthJson(const MonthLoad& month, std::string_view tankText, double date);

} // namespace lw
