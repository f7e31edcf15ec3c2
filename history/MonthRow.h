#pragma once
// A day of the monthly report: the day and, for each quantity, the smallest and the largest
// reading of the day.

#include <array>
#include <optional>
#include <span>

#include "HistRow.h"
#include "Quantities.h"

namespace lw {

struct MonthRow {
    std::optional<double> DateTime; // the day at midnight
    // By quantity. An empty value is no reading: a quantity without a reading that day (a file
    // without rows, the below/above values of an ordinary tank) stays empty.
    std::array<std::optional<double>, kQuantityCount> min;
    std::array<std::optional<double>, kQuantityCount> max;

    bool operator==(const MonthRow&) const = default;
};

MonthRow dayMinMax(double day, std::span<const HistRow> rows);

} // namespace lw
