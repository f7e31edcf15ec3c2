/*
 * Converts the alarm limits between their map in memory and the tab-separated limits table, and
 * checks and compares them. Writing turns each of a tank's quantities that has anything set into
 * one LimitRow, and the shared table writer and reader turn those rows to and from text through
 * the column list kLimitFields. Reading folds the rows back into the map by whole tank ID, then
 * drops tanks left with nothing set.
 */
#include "AlarmLimits.h"

#include <cmath>
#include <span>
#include <vector>

#include "TableFile.h"

namespace lw {
namespace {

// A line of the file as the table-file reader and writer see it.
struct LimitRow {
    std::optional<std::string> ID;
    std::optional<std::string> Quantity;
    std::optional<double> HiHi;
    std::optional<double> Hi;
    std::optional<double> Lo;
    std::optional<double> LoLo;
    std::optional<double> Deadband;
    std::optional<double> OnDelay;
    std::optional<double> Capacity;
};

// Column names and types in file order, each mapped onto one LimitRow member, so a new column
// needs an entry here, a member above and the array's size kept in step.
const std::array<RowField<LimitRow>, 9> kLimitFields{{
    {{"ID", FieldType::Text, 0}, &LimitRow::ID},
    {{"Quantity", FieldType::Text, 0}, &LimitRow::Quantity},
    {{"HiHi", FieldType::Float, 0}, &LimitRow::HiHi},
    {{"Hi", FieldType::Float, 0}, &LimitRow::Hi},
    {{"Lo", FieldType::Float, 0}, &LimitRow::Lo},
    {{"LoLo", FieldType::Float, 0}, &LimitRow::LoLo},
    {{"Deadband", FieldType::Float, 0}, &LimitRow::Deadband},
    {{"OnDelay", FieldType::Float, 0}, &LimitRow::OnDelay},
    {{"Capacity", FieldType::Float, 0}, &LimitRow::Capacity},
}};

constexpr double kMaxOnDelaySeconds = 86400;

// An unset value counts as finite, so only a set NaN or infinity fails the check.
bool finite(const std::optional<double>& v) {
    return !v || std::isfinite(*v);
}

// Only plain digits, 1 to 10 of them, make an ID: "007" gives 7, while "4294967296" exceeds
// UINT32_MAX and gives none, as do "-1" and " 7". Ten digits fit in uint64_t, so the sum cannot
// overflow before the check.
std::optional<uint32_t> wholeId(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Adds "name before -> after" with "; " between entries and "-" for an unset value; an unchanged
// value adds nothing.
void appendChange(std::string& out, std::string_view name, const std::optional<double>& before,
                  const std::optional<double>& after, const Formats& f) {
    if (before == after)
        return;
    if (!out.empty())
        out += "; ";
    out += name;
    out += ' ';
    out += before ? formatNumber(*before, f) : std::string("-");
    out += " -> ";
    out += after ? formatNumber(*after, f) : std::string("-");
}

} // namespace

const std::optional<double>& QuantityLimits::limit(AlarmCondition c) const {
    // A static empty value, so the reference returned for a non-limit condition stays valid after
    // the call.
    static const std::optional<double> none;
    switch (c) {
    case AlarmCondition::HiHi:
        return hiHi;
    case AlarmCondition::Hi:
        return hi;
    case AlarmCondition::Lo:
        return lo;
    case AlarmCondition::LoLo:
        return loLo;
    default:
        return none;
    }
}

bool TankLimits::empty() const {
    // A tank with only a capacity is not empty, so it keeps its line in the file.
    if (capacity)
        return false;
    for (const QuantityLimits& q : quantities)
        if (!(q == QuantityLimits{}))
            return false;
    return true;
}

std::string limitsProblem(const QuantityLimits& l) {
    if (!finite(l.hiHi) || !finite(l.hi) || !finite(l.lo) || !finite(l.loLo) ||
        !std::isfinite(l.deadband) || !std::isfinite(l.onDelaySeconds))
        return "a limit is not a number";
    if (l.deadband < 0)
        return "the deadband is negative";
    if (l.onDelaySeconds < 0 || l.onDelaySeconds > kMaxOnDelaySeconds)
        return "the on-delay is not between 0 and 86400 seconds";
    // Ordered from the top: HiHi >= Hi > Lo >= LoLo, among those set.
    const std::array<const std::optional<double>*, 4> order{&l.hiHi, &l.hi, &l.lo, &l.loLo};
    // Every set pair is compared, not only neighbours, so an unset limit in between does not hide
    // a wrong order: HiHi 90 with Hi unset and Lo 95 fails on the HiHi-Lo pair.
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = i + 1; j < order.size(); ++j) {
            if (!*order[i] || !*order[j])
                continue;
            // A high and a low limit must differ: Hi 80 with Lo 80 fails, while HiHi 90 with Hi 90
            // passes.
            const bool strict = i <= 1 && j >= 2; // a high limit above a low one
            if (strict ? !(**order[i] > **order[j]) : !(**order[i] >= **order[j]))
                return "the limits are not in the order HiHi >= Hi > Lo >= LoLo";
        }
    return {};
}

std::string limitsProblem(const TankLimits& limits) {
    if (limits.capacity && !(std::isfinite(*limits.capacity) && *limits.capacity > 0))
        return "the capacity is not above 0";
    for (int q = 0; q < kAlarmQuantityCount; ++q) {
        const std::string problem = limitsProblem(limits.quantities[static_cast<size_t>(q)]);
        if (!problem.empty())
            return std::string(quantityText(static_cast<AlarmQuantity>(q))) + ": " + problem;
    }
    return {};
}

std::optional<double> fillPercent(const TankLimits& limits, const std::optional<double>& volume) {
    // The negated test also turns away a NaN capacity; a capacity of 200 and a volume of 50 give
    // 25.
    if (!limits.capacity || !volume || !(*limits.capacity > 0))
        return std::nullopt;
    return *volume / *limits.capacity * 100.0;
}

std::string alarmLimitsText(const AlarmLimits& limits, const Formats& f) {
    std::vector<LimitRow> rows;
    for (const auto& [id, tank] : limits) {
        const size_t first = rows.size();
        for (int q = 0; q < kAlarmQuantityCount; ++q) {
            const QuantityLimits& l = tank.quantities[static_cast<size_t>(q)];
            if (l == QuantityLimits{})
                continue;
            LimitRow row;
            row.Quantity = std::string(quantityText(static_cast<AlarmQuantity>(q)));
            row.HiHi = l.hiHi;
            row.Hi = l.hi;
            row.Lo = l.lo;
            row.LoLo = l.loLo;
            row.Deadband = l.deadband;
            row.OnDelay = l.onDelaySeconds;
            rows.push_back(std::move(row));
        }
        // A tank with only a capacity still needs a line to carry it, so it goes out as a Volume
        // line with no limits, which reads back as an all-empty Volume entry plus the capacity.
        if (rows.size() == first && tank.capacity) {
            LimitRow row;
            row.Quantity = std::string(quantityText(AlarmQuantity::Volume));
            rows.push_back(std::move(row));
        }
        for (size_t i = first; i < rows.size(); ++i) {
            rows[i].ID = std::to_string(id);
            rows[i].Capacity = tank.capacity;
        }
    }
    return tableText(rows, std::span<const RowField<LimitRow>>(kLimitFields), f);
}

AlarmLimits readAlarmLimitsText(std::string bytes, const Formats& f) {
    std::vector<LimitRow> rows;
    AlarmLimits limits;
    readTableText(std::move(bytes), rows, std::span<const RowField<LimitRow>>(kLimitFields), f);
    for (const LimitRow& row : rows) {
        const auto id = wholeId(row.ID);
        const auto quantity = quantityFromText(row.Quantity.value_or(""));
        if (!id || !quantity || *quantity == AlarmQuantity::None)
            continue;
        // operator[] creates the tank on its first row; a later row for the same quantity
        // overwrites the earlier row's limits.
        TankLimits& tank = limits[*id];
        // Only a row that has a Capacity sets it, so the last such row of the tank wins and rows
        // without one leave it as it was.
        if (row.Capacity)
            tank.capacity = row.Capacity;
        QuantityLimits& l = tank.of(*quantity);
        l.hiHi = row.HiHi;
        l.hi = row.Hi;
        l.lo = row.Lo;
        l.loLo = row.LoLo;
        l.deadband = row.Deadband.value_or(0);
        l.onDelaySeconds = row.OnDelay.value_or(0);
    }
    // Tanks whose rows set nothing, such as a lone Volume line with no limits and no capacity, are
    // dropped, matching what writing leaves out.
    std::erase_if(limits, [](const auto& entry) { return entry.second.empty(); });
    return limits;
}

void saveAlarmLimits(const AlarmLimits& limits, const std::filesystem::path& folder,
                     const Formats& f) {
    writeWholeFile(folder / kAlarmLimitsFile, alarmLimitsText(limits, f), Durability::Flushed);
}

AlarmLimits loadAlarmLimits(const std::filesystem::path& folder, const Formats& f) {
    const std::filesystem::path file = folder / kAlarmLimitsFile;
    std::error_code error;
    // exists with an error code does not throw; a failed check returns false and gives no limits,
    // just as a missing file does.
    if (!std::filesystem::exists(file, error))
        return {};
    return readAlarmLimitsText(readWholeFile(file), f);
}

std::string limitsChangeText(const QuantityLimits& before, const QuantityLimits& after,
                             const Formats& f) {
    std::string text;
    appendChange(text, "HiHi", before.hiHi, after.hiHi, f);
    appendChange(text, "Hi", before.hi, after.hi, f);
    appendChange(text, "Lo", before.lo, after.lo, f);
    appendChange(text, "LoLo", before.loLo, after.loLo, f);
    appendChange(text, "Deadband", before.deadband, after.deadband, f);
    appendChange(text, "OnDelay", before.onDelaySeconds, after.onDelaySeconds, f);
    return text;
}

} // namespace lw
