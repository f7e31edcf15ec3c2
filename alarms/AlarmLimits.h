#pragma once
// The limits of each tank: per quantity HiHi, Hi, Lo, LoLo (each may be empty = off), a deadband
// and an on-delay, and per tank a Capacity (volume) for the fill percentage. They are kept in
// the table file "AlarmLimits.txt" in the program folder: a header line, one tab-separated line
// per tank and quantity, CR LF, value texts in the regional formats like the other table files,
// replaced atomically.
//
//   ID  Quantity  HiHi  Hi  Lo  LoLo  Deadband  OnDelay  Capacity
//
// OnDelay is in seconds. Capacity belongs to the tank: it is written on every line of the tank
// (on a line with Quantity "Volume" and no limits when the tank has none), and read from the
// last line of the tank that has one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "AlarmTypes.h"
#include "Formats.h"

namespace lw {

inline constexpr std::string_view kAlarmLimitsFile = "AlarmLimits.txt";

struct QuantityLimits {
    std::optional<double> hiHi;
    std::optional<double> hi;
    std::optional<double> lo;
    std::optional<double> loLo;
    double deadband = 0; // an alarm clears only once the value is this far back past its limit
    double onDelaySeconds = 0; // the condition holds this long before the alarm is raised

    // Whether any of the four limits is set.
    bool any() const { return hiHi || hi || lo || loLo; }
    // The limit of a limit condition (HiHi..LoLo); empty for any other.
    const std::optional<double>& limit(AlarmCondition c) const;
    bool operator==(const QuantityLimits&) const = default;
};

struct TankLimits {
    std::optional<double> capacity; // volume of the full tank
    std::array<QuantityLimits, kAlarmQuantityCount> quantities;

    QuantityLimits& of(AlarmQuantity q) { return quantities[static_cast<size_t>(q)]; }
    const QuantityLimits& of(AlarmQuantity q) const { return quantities[static_cast<size_t>(q)]; }
    // Whether nothing at all is set: such a tank has no line in the file.
    bool empty() const;
    bool operator==(const TankLimits&) const = default;
};

// Every tank's limits, by whole tank ID.
using AlarmLimits = std::map<uint32_t, TankLimits>;

// Why limits cannot be used, in words for the operator; empty when they can: HiHi >= Hi > Lo >=
// LoLo among those set, no negative deadband or delay, delay at most one day, no number that is
// not finite.
std::string limitsProblem(const QuantityLimits& limits);
// The same for a whole tank (and a capacity that is not above 0), naming the quantity.
std::string limitsProblem(const TankLimits& limits);

// The fill percentage of `volume` in a tank of the capacity; empty without a capacity or volume.
std::optional<double> fillPercent(const TankLimits& limits, const std::optional<double>& volume);

// The table's text, tanks in ID order, quantities in enum order.
std::string alarmLimitsText(const AlarmLimits& limits, const Formats& f);
// Reads a table's text. Throws TableFileError (see TableFile.h) for a text that is not this
// table or a value that does not convert; a line whose ID is no whole number or whose Quantity
// is unknown is left out.
AlarmLimits readAlarmLimitsText(std::string bytes, const Formats& f);

// The file in `folder`: saved atomically and flushed; loaded, with no file giving no limits.
// Errors as in TableFile.h (FileReadError, TableFileError, filesystem_error).
void saveAlarmLimits(const AlarmLimits& limits, const std::filesystem::path& folder,
                     const Formats& f);
AlarmLimits loadAlarmLimits(const std::filesystem::path& folder, const Formats& f);

// The words of what changed from `before` to `after` for one quantity ("Hi 80 -> 90; Deadband
// 0 -> 2"); empty when nothing did.
std::string limitsChangeText(const QuantityLimits& before, const QuantityLimits& after,
                             const Formats& f);

} // namespace lw
