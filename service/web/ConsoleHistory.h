#pragma once
// The console's views of the history files: a tank's day as columns for the chart. The files
// are named as the history writers name them; the request's tank and date are checked before
// any file name is made of them, so a request can only ever name a history file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Formats.h"

namespace lw {

// The tank text of a history file name for an ID of digits ("007" gives "7"); empty for
// anything else.
std::optional<std::string> consoleTankText(std::string_view id);
// The day at midnight of "YYYY-MM-DD"; empty for anything else.
std::optional<double> consoleDate(std::string_view text);

// {"tank", "date", "found", "error", "fields": [...], "columns": [[...], ...]}: the day's rows
// as one array per field, DateTime as seconds of the plant's local time counted like Unix
// time (a chart shows them as UTC to keep them as they are), empty values null.
std::string dayJson(const std::filesystem::path& folder, std::string_view tankText, double date,
                    std::string_view dateText, const Formats& formats);

} // namespace lw
