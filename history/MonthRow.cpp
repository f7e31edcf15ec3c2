#include "MonthRow.h"

#include <algorithm>

namespace lw {
namespace {

// The quantities held as `T` in a row, with their places in the table, chosen at compile time:
// a month of busy days is more than half a million rows.
template <class T> struct Reading {
    std::optional<T> HistRow::*member;
    size_t index;
};

template <class T> constexpr auto readingsOf() {
    constexpr size_t n = std::count_if(kQuantities.begin(), kQuantities.end(), [](const auto& q) {
        return std::holds_alternative<std::optional<T> HistRow::*>(q.reading);
    });
    std::array<Reading<T>, n> readings{};
    size_t i = 0;
    for (size_t q = 0; q < kQuantities.size(); ++q)
        if (std::holds_alternative<std::optional<T> HistRow::*>(kQuantities[q].reading))
            readings[i++] = {std::get<std::optional<T> HistRow::*>(kQuantities[q].reading), q};
    return readings;
}

constexpr auto kFloatReadings = readingsOf<double>();
constexpr auto kIntegerReadings = readingsOf<int32_t>();
static_assert(kFloatReadings.size() + kIntegerReadings.size() == kQuantityCount);

template <class T> void accumulate(MonthRow& out, const HistRow& row, const Reading<T>& r) {
    const auto& value = row.*r.member;
    if (!value)
        return;
    const auto v = static_cast<double>(*value);
    auto& min = out.min[r.index];
    auto& max = out.max[r.index];
    min = min ? std::min(*min, v) : v;
    max = max ? std::max(*max, v) : v;
}

} // namespace

MonthRow dayMinMax(double day, std::span<const HistRow> rows) {
    MonthRow out;
    out.DateTime = day;
    // One pass over the rows: a busy day's rows do not fit in the processor's caches.
    for (const HistRow& row : rows) {
        for (const auto& r : kFloatReadings)
            accumulate(out, row, r);
        for (const auto& r : kIntegerReadings)
            accumulate(out, row, r);
    }
    return out;
}

} // namespace lw
