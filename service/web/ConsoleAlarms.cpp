/*
 * Turns the alarm state into what the console shows. The publisher compares each topic's current
 * items with the JSON it last handed to the hub and publishes only the keys that changed or left.
 * The journal side first parses query texts into a JournalFilter, then drops the rows the filter
 * rejects, then writes the remaining rows, at most kJournalRowLimit of them, as one JSON object.
 */
#include "ConsoleAlarms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "AlarmJson.h"

namespace lw {
namespace {

using Json = nlohmann::json;

std::string lower(std::string_view text) {
    // Lowercases byte by byte; the unsigned char cast keeps std::tolower defined for bytes above
    // 127, which the default C locale leaves unchanged.
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Hands the items of a topic that changed, and the keys that left it, to the hub.
void publishTopic(LiveHub& hub, std::string_view topic,
                  std::unordered_map<std::string, std::string>& shown,
                  std::vector<LiveHub::Item> now) {
    // Example: shown {a:1, b:2} and now {a:1, c:3} give changed [c] and removed [b], and shown
    // becomes {a:1, c:3}; a key whose JSON text differs counts as changed.
    std::vector<LiveHub::Item> changed;
    std::unordered_map<std::string, std::string> next;
    for (LiveHub::Item& item : now) {
        const auto it = shown.find(item.key);
        if (it == shown.end() || it->second != item.json)
            changed.push_back(item);
        next.emplace(std::move(item.key), std::move(item.json));
    }
    std::vector<std::string> removed;
    for (const auto& [key, json] : shown)
        if (!next.contains(key))
            removed.push_back(key);
    // Sorted because the unordered_map yields keys in no fixed order; changed keeps the order of
    // `now`.
    std::sort(removed.begin(), removed.end());
    shown = std::move(next);
    // When nothing differs the hub is not called at all.
    if (!changed.empty() || !removed.empty())
        hub.publish(topic, std::move(changed), removed);
}

} // namespace

AlarmConsolePublisher::AlarmConsolePublisher(LiveHub& hub, const UtcOffset& offset)
    : hub_(hub), offset_(offset) {}

void AlarmConsolePublisher::publish(const ServiceAlarms& alarms, double now) {
    std::vector<LiveHub::Item> items;
    // Keys come from alarmKeyText, so the same alarm maps to the same item from one call to the
    // next.
    for (const ActiveAlarm& a : alarms.activeAlarms(now))
        items.push_back(
            {alarmKeyText(a.key), activeAlarmJson(a, alarms.tankName(a.key.tankId), offset_)});
    publishTopic(hub_, kAlarmsTopic, alarms_, std::move(items));
    std::vector<LiveHub::Item> limits;
    for (const auto& [id, tank] : alarms.limits())
        limits.push_back({std::to_string(id), tankLimitsJson(id, tank)});
    publishTopic(hub_, kLimitsTopic, limits_, std::move(limits));
}

std::optional<JournalFilter> journalFilter(std::string_view tank, std::string_view priority,
                                           std::string_view source, std::string_view text) {
    JournalFilter f;
    if (!tank.empty()) {
        uint32_t id = 0;
        // Digits only: "12a" stops early and fails the end check, a leading sign fails, and a
        // value above 4294967295 returns result_out_of_range.
        const auto [end, error] = std::from_chars(tank.data(), tank.data() + tank.size(), id);
        if (error != std::errc{} || end != tank.data() + tank.size())
            return std::nullopt;
        f.tank = id;
    }
    // Priority and source are only checked to read; the filter keeps the texts as given, and
    // filterJournal compares them with priorityText and sourceText exactly.
    if (!priority.empty() && !priorityFromText(priority))
        return std::nullopt;
    if (!source.empty() && !sourceFromText(source))
        return std::nullopt;
    f.priority = priority;
    f.source = source;
    // Lowercased once here, so each row only has to lowercase its own haystack.
    f.text = lower(text);
    return f;
}

std::vector<AlarmJournalRow> filterJournal(std::vector<AlarmJournalRow> rows,
                                           const JournalFilter& f) {
    std::erase_if(rows, [&](const AlarmJournalRow& r) {
        if (f.tank && r.tankId != *f.tank)
            return true;
        if (!f.priority.empty() && priorityText(r.priority) != f.priority)
            return true;
        if (!f.source.empty() && sourceText(r.source) != f.source)
            return true;
        if (!f.text.empty()) {
            // The fields are joined with newlines, so a search text without a newline cannot match
            // across the end of one field and the start of the next. The transition's text is
            // searched too.
            const std::string haystack =
                lower(r.tankName + '\n' + conditionWords(r.quantity, r.condition) + '\n' + r.user +
                      '\n' + r.comment + '\n' + std::string(transitionText(r.transition)));
            if (haystack.find(f.text) == std::string::npos)
                return true;
        }
        return false;
    });
    return rows;
}

std::string journalJson(const JournalDay& day, std::span<const AlarmJournalRow> rows,
                        std::string_view dateText, const UtcOffset& offset) {
    const bool truncated = rows.size() > kJournalRowLimit;
    if (truncated)
        rows = rows.subspan(rows.size() - kJournalRowLimit);
    std::string out = Json{
        {"date", dateText},
        {"found", day.found},
        {"error", day.error},
        {"truncated",
         truncated}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.pop_back(); // the closing brace: the rows follow
    out += ",\"rows\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out += ',';
        // Each row is spliced in as JSON text made by alarmRowJson, not parsed into the object.
        out += alarmRowJson(rows[i], offset);
    }
    out += "]}";
    return out;
}

} // namespace lw
