#pragma once
// The nine quantities a history file logs, described once: the name of the file's column, the
// reports' captions, the live value a row is written from and the member a read row keeps it
// in. The file's columns, the reader's fields, the trend's series, the reports' columns and the
// monthly minima and maxima are all derived from this table.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "HistRow.h"
#include "RowFields.h"
#include "TankRecord.h"

namespace lw {

// In the reports' and the trend's order.
enum class Quantity : uint8_t {
    Level,
    Volume,
    Temperature,
    LevelBelow,
    VolumeBelow,
    LevelAbove,
    VolumeAbove,
    Input1,
    Input2
};
inline constexpr size_t kQuantityCount = 9;

// Where a read row keeps a quantity: floating point, or whole numbers for the inputs.
using QuantityMember =
    std::variant<std::optional<double> HistRow::*, std::optional<int32_t> HistRow::*>;

struct QuantityInfo {
    Quantity quantity;
    std::string_view name;       // the file's column, the export's header, the trend's series title
    std::string_view caption;    // the historical report's column
    std::string_view band;       // the monthly report's band over its minimum and maximum
    std::string_view boxCaption; // the report's column choice
    TankField source;            // the live value a row is written from
    QuantityMember reading;      // where a read row keeps it
    bool interfaceOnly;          // written for interface tanks only
};

inline constexpr std::array<QuantityInfo, kQuantityCount> kQuantities{{
    {Quantity::Level, "Level", "Level", "Level", "Level", TankField::Level, &HistRow::Level, false},
    {Quantity::Volume, "Volume", "Volume", "Vol", "Volume", TankField::Volume, &HistRow::Volume,
     false},
    {Quantity::Temperature, "Temperature", "Temp", "Temp", "Temperature", TankField::Temperature,
     &HistRow::Temperature, false},
    {Quantity::LevelBelow, "LevelBelow", "Level Below", "Level Below", "Level Below",
     TankField::LevelBelow, &HistRow::LevelBelow, true},
    {Quantity::VolumeBelow, "VolumeBelow", "Vol Below", "Vol Below", "Volume Below",
     TankField::VolumeBelow, &HistRow::VolumeBelow, true},
    {Quantity::LevelAbove, "LevelAbove", "Level Above", "Level Above", "Level Above",
     TankField::LevelAbove, &HistRow::LevelAbove, true},
    {Quantity::VolumeAbove, "VolumeAbove", "Vol Above", "Vol Above", "Volume Above",
     TankField::VolumeAbove, &HistRow::VolumeAbove, true},
    {Quantity::Input1, "Input1", "Input1", "Input1", "Input 1", TankField::Input1, &HistRow::Input1,
     false},
    {Quantity::Input2, "Input2", "Input2", "Input2", "Input 2", TankField::Input2, &HistRow::Input2,
     false},
}};

constexpr const QuantityInfo& quantityInfo(Quantity q) {
    return kQuantities[static_cast<size_t>(q)];
}

// Whole numbers (the inputs), or floating point.
constexpr FieldType fieldType(const QuantityInfo& q) {
    return std::holds_alternative<std::optional<int32_t> HistRow::*>(q.reading) ? FieldType::Integer
                                                                                : FieldType::Float;
}

// A row's reading of a quantity; empty when the row has none.
constexpr std::optional<double> readingOf(const HistRow& row, const QuantityInfo& q) {
    return std::visit(
        [&](auto member) -> std::optional<double> {
            const auto& value = row.*member;
            return value ? std::optional<double>(*value) : std::nullopt;
        },
        q.reading);
}

// Whether a tank's history row has the quantity: those of interface tanks only for them.
constexpr bool loggedFor(const QuantityInfo& q, bool isInterface) {
    return isInterface || !q.interfaceOnly;
}

// The file's columns after "DateTime" and "Status": the quantities of every tank, then those of
// interface tanks alone, each in table order, so an ordinary tank's row simply ends early.
inline constexpr std::array<Quantity, kQuantityCount> kFileOrder = [] {
    std::array<Quantity, kQuantityCount> order{};
    size_t n = 0;
    for (const bool interfaceOnly : {false, true})
        for (const QuantityInfo& q : kQuantities)
            if (q.interfaceOnly == interfaceOnly)
                order[n++] = q.quantity;
    return order;
}();

// The table is indexed by its quantities.
static_assert([] {
    for (size_t i = 0; i < kQuantities.size(); ++i)
        if (static_cast<size_t>(kQuantities[i].quantity) != i)
            return false;
    return true;
}());

} // namespace lw
