/*
 * Writes alarm journal rows, active alarms, the alarm summary and a tank's limits as compact JSON
 * objects, and parses a tank's limits from a request body. Absent optional values and empty texts
 * are left out rather than written as null or empty; the summary's Highest field is written as
 * null instead. Times are written as ISO text with the UTC offset in force at each time. One table
 * maps limit names to conditions for both writing and parsing.
 */
#include "AlarmJson.h"

#include <nlohmann/json.hpp>

#include "DateTime.h"

namespace lw {
namespace {

using Json = nlohmann::json;

std::string iso(double dateTime, const UtcOffset& offset) {
    // Each time gets its own offset, so times on either side of a clock change carry different
    // offsets.
    return isoDateTime(dateTime, offset.minutesAt(dateTime));
}

void put(Json& j, const char* name, std::string_view text) {
    if (!text.empty())
        j[name] = text;
}

void put(Json& j, const char* name, const std::optional<double>& value) {
    if (value)
        j[name] = *value;
}

std::string dump(const Json& j) {
    // Compact output; invalid UTF-8 in names or comments is replaced instead of making dump throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr std::array<std::pair<const char*, AlarmCondition>, 4> kLimitNames{{
    {"HiHi", AlarmCondition::HiHi},
    {"Hi", AlarmCondition::Hi},
    {"Lo", AlarmCondition::Lo},
    {"LoLo", AlarmCondition::LoLo},
}};

std::optional<double>* limitOf(QuantityLimits& q, AlarmCondition c) {
    switch (c) {
    case AlarmCondition::HiHi:
        return &q.hiHi;
    case AlarmCondition::Hi:
        return &q.hi;
    case AlarmCondition::Lo:
        return &q.lo;
    default:
        // Every condition other than the first three lands on loLo; the only callers pass
        // conditions taken from kLimitNames.
        return &q.loLo;
    }
}

} // namespace

std::string alarmRowJson(const AlarmJournalRow& r, const UtcOffset& offset) {
    Json j;
    // Setup rows carry no Key.
    if (r.source != AlarmSource::Setup)
        j["Key"] = alarmKeyText(r.key());
    j["Time"] = iso(r.time, offset);
    j["Tank"] = r.tankId;
    put(j, "TankName", r.tankName);
    j["Source"] = sourceText(r.source);
    put(j, "Quantity", quantityText(r.quantity));
    put(j, "Condition", conditionText(r.condition));
    // Rows without a condition get no Words.
    if (r.condition != AlarmCondition::None)
        j["Words"] = conditionWords(r.quantity, r.condition);
    j["Transition"] = transitionText(r.transition);
    j["State"] = stateText(r.state);
    j["Priority"] = priorityText(r.priority);
    put(j, "Value", r.value);
    put(j, "Limit", r.limit);
    put(j, "User", r.user);
    put(j, "Comment", r.comment);
    return dump(j);
}

std::string activeAlarmJson(const ActiveAlarm& a, std::string_view tankName,
                            const UtcOffset& offset) {
    Json j;
    j["Key"] = alarmKeyText(a.key);
    j["Tank"] = a.key.tankId;
    put(j, "TankName", tankName);
    j["Source"] = sourceText(sourceOf(a.key.condition));
    put(j, "Quantity", quantityText(a.key.quantity));
    j["Condition"] = conditionText(a.key.condition);
    j["Words"] = conditionWords(a.key.quantity, a.key.condition);
    j["State"] = stateText(a.state);
    j["Underlying"] = stateText(a.underlying);
    j["Priority"] = priorityText(a.priority);
    // A since of 0 or less means no start time, and the field is left out.
    if (a.since > 0)
        j["Since"] = iso(a.since, offset);
    put(j, "Value", a.value);
    put(j, "Limit", a.limit);
    if (a.shelvedUntil > 0)
        j["ShelvedUntil"] = iso(a.shelvedUntil, offset);
    put(j, "AckUser", a.ackUser);
    put(j, "AckComment", a.ackComment);
    put(j, "ShelveUser", a.shelveUser);
    put(j, "ShelveReason", a.shelveReason);
    return dump(j);
}

std::string alarmSummaryJson(const AlarmSummary& s) {
    Json j{{"Unacknowledged", s.unacknowledged}, {"Active", s.active}};
    // With no highest priority, Highest is null rather than missing.
    j["Highest"] = s.highest ? Json(priorityText(*s.highest)) : Json(nullptr);
    return dump(j);
}

std::string tankLimitsJson(uint32_t tankId, const TankLimits& limits) {
    Json j{{"Tank", tankId}};
    if (limits.capacity)
        j["Capacity"] = *limits.capacity;
    for (int q = 0; q < kAlarmQuantityCount; ++q) {
        const QuantityLimits& l = limits.quantities[static_cast<size_t>(q)];
        // A quantity whose limits are all at their defaults is skipped entirely.
        if (l == QuantityLimits{})
            continue;
        // Any quantity that is written always carries Deadband and OnDelay, even at zero.
        Json o{{"Deadband", l.deadband}, {"OnDelay", l.onDelaySeconds}};
        for (const auto& [name, condition] : kLimitNames)
            if (const auto& v = l.limit(condition))
                o[name] = *v;
        // Keyed by the quantity's text, which parseTankLimits reads back with quantityFromText.
        j[std::string(quantityText(static_cast<AlarmQuantity>(q)))] = o;
    }
    return dump(j);
}

std::optional<TankLimits> parseTankLimits(std::string_view body, std::string& problem) {
    // Parsing without exceptions: malformed JSON yields a discarded value, which is not an object
    // and so is reported as a problem.
    const Json j = Json::parse(body, nullptr, false);
    if (!j.is_object()) {
        problem = "Send the limits as a JSON object.";
        return std::nullopt;
    }
    TankLimits limits;
    const auto number = [&](const Json& v, std::string_view name,
                            std::optional<double>& out) -> bool {
        // Null counts as no value: it clears a limit, and it gives 0 for Deadband or OnDelay.
        if (v.is_null())
            return true;
        if (!v.is_number()) {
            problem = std::string(name) + " is no number.";
            return false;
        }
        out = v.get<double>();
        return true;
    };
    // The first bad entry rejects the whole body; no partial limits are returned.
    for (const auto& [key, value] : j.items()) {
        if (key == "Tank")
            continue; // the route names the tank
        if (key == "Capacity") {
            if (!number(value, key, limits.capacity))
                return std::nullopt;
            continue;
        }
        const auto quantity = quantityFromText(key);
        // None is a valid quantity name but is refused here, just like an unknown name.
        if (!quantity || *quantity == AlarmQuantity::None || !value.is_object()) {
            problem = "Unknown quantity or no object: " + key + ".";
            return std::nullopt;
        }
        QuantityLimits& q = limits.of(*quantity);
        for (const auto& [name, v] : value.items()) {
            std::optional<double> n;
            if (!number(v, name, n))
                return std::nullopt;
            bool known = false;
            for (const auto& [limitName, condition] : kLimitNames)
                if (name == limitName) {
                    *limitOf(q, condition) = n;
                    known = true;
                }
            if (name == "Deadband") {
                // A null deadband becomes 0.
                q.deadband = n.value_or(0);
                known = true;
            } else if (name == "OnDelay") {
                q.onDelaySeconds = n.value_or(0);
                known = true;
            }
            if (!known) {
                problem = "Unknown limit: " + name + ".";
                return std::nullopt;
            }
        }
    }
    return limits;
}

} // namespace lw
