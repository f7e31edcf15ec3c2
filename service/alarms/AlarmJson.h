#pragma once
// The alarms as JSON, the same for the console's API, its live events and MQTT: journal rows,
// active alarms, the summary, and a tank's limits (which the console also reads back from an
// edit). Times are ISO 8601 local time with the offset; empty values are left out.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "AlarmEngine.h"
#include "AlarmLimits.h"
#include "AlarmTypes.h"
#include "Clock.h"

namespace lw {

// {"Key", "Time", "Tank", "TankName", "Source", "Quantity", "Condition", "Words", "Transition",
// "State", "Priority", "Value", "Limit", "User", "Comment"}
std::string alarmRowJson(const AlarmJournalRow& row, const UtcOffset& offset);
// {"Key", "Tank", "TankName", "Source", "Quantity", "Condition", "Words", "State", "Underlying",
// "Priority", "Since", "Value", "Limit", "ShelvedUntil", "AckUser", "AckComment", "ShelveUser",
// "ShelveReason"}
std::string activeAlarmJson(const ActiveAlarm& alarm, std::string_view tankName,
                            const UtcOffset& offset);
// {"Unacknowledged": n, "Active": n, "Highest": "High"|"Medium"|"Low"|null}
std::string alarmSummaryJson(const AlarmSummary& summary);
// {"Tank": 12, "Capacity": 25000, "Level": {"HiHi", "Hi", "Lo", "LoLo", "Deadband", "OnDelay"},
// ...}: only the quantities that have anything set.
std::string tankLimitsJson(uint32_t tankId, const TankLimits& limits);

// A tank's limits from the body of an edit: {"Capacity": n|null, "<Quantity>": {"HiHi": n|null,
// ..., "Deadband": n, "OnDelay": n}, ...}; a quantity left out has no limits. Empty, with the
// reason in `problem`, for anything else (unknown names, values that are no numbers).
std::optional<TankLimits> parseTankLimits(std::string_view body, std::string& problem);

} // namespace lw
