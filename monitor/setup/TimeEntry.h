#pragma once
// A time of day as the operator types it into the schedule grid, read the way people write
// times rather than field by field: "7:30", "07:30:00", "18:30", "0730", "7:30 PM". Pure: the
// formats are passed in.

#include <optional>
#include <string_view>

#include "Formats.h"

namespace lw {

// The time of day of `text` as a fraction of a day; empty when the text names no time.
// Accepted: hours, minutes and seconds separated by the formats' time separator or ':'
// (seconds may be left out), or the same digits without separators ("7", "730", "0730",
// "073015"); minutes and seconds two digits each, blanks around the text ignored. An AM/PM
// text (the formats' or the English one, any case, before or after the time) makes the hour a
// 12-hour one, 1 to 12; without one the hour is 0 to 23, whatever the locale's own form.
std::optional<double> parseTimeEntry(std::string_view text, const Formats& f);

} // namespace lw
