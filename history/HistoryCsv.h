#pragma once
// A tank-day and a tank-month of history as CSV (RFC 4180): a header line of the columns' names,
// then one line per row, CR LF after each line; dates "M/d/yyyy" (history rows with the en-US
// time) and numbers in the general number text of en-US, whatever the locale. The text of
// `Levelwatch --export` and of the web console's downloads.

#include <span>
#include <string>

#include "HistRow.h"
#include "MonthRow.h"

namespace lw {

std::string historyCsv(std::span<const HistRow> rows);
std::string monthCsv(std::span<const MonthRow> rows);

} // namespace lw
