/*
 * Builds the mail of an alarm from the alarm engine as a subject, a CR-ended text body and an HTML
 * table. limitReport and limitReminder gather caption and value pairs through lines. build then
 * writes the same pairs twice, as "Caption: value" text lines and as table rows, under one heading
 * of condition words and a formatted time.
 */
#include "LimitReport.h"

#include <utility>
#include <vector>

#include "DateTime.h"
#include "ReportWords.h"

namespace lw {
namespace {

constexpr char kCr = '\r';
constexpr std::string_view kUnknownTank = "Unkown Tank";

using Lines = std::vector<std::pair<std::string, std::string>>;

// A missing value or limit shows as "-" in both bodies.
std::string valueText(const std::optional<double>& v, const Formats& f) {
    return v ? formatNumber(*v, f) : std::string("-");
}

LinkReport build(std::string_view tankName, const std::string& words, double when,
                 const Lines& body, const Formats& f) {
    const std::string heading = words + " - " + formatDateTime(when, f);
    LinkReport r;
    r.subject = std::string(tankName.empty() ? kUnknownTank : tankName) + " " + heading;
    r.text = heading + kCr + kCr;
    for (const auto& [caption, value] : body)
        r.text += caption + ": " + value + kCr;
    r.text += kCr;

    using namespace reporthtml;
    r.html += kBodyStart;
    // The text body's first line is the heading alone, but the HTML heading puts the tank name in
    // front of it, as the subject does.
    appendHeading(r.html, std::string(tankName.empty() ? kUnknownTank : tankName) + " " + heading);
    r.html += kTableStart;
    // Row 0 fills the row the table start leaves open, and each later row opens its own.
    for (size_t i = 0; i < body.size(); ++i) {
        if (i > 0)
            r.html += "<TR>";
        appendHeaderCell(r.html, body[i].first);
        appendCell(r.html, body[i].second);
        r.html += "</TR>";
    }
    r.html += kEnd;
    return r;
}

Lines lines(uint32_t tankId, std::string_view tankName, AlarmQuantity quantity,
            AlarmCondition condition, const std::optional<double>& value,
            const std::optional<double>& limit, AlarmState state, AlarmPriority priority,
            const Formats& f) {
    // The Tank line is the number alone when the name is empty, e.g. "7", and otherwise "7 North".
    Lines out{
        {"Tank", std::to_string(tankId) + (tankName.empty() ? "" : " " + std::string(tankName))},
        {"Alarm", conditionWords(quantity, condition)},
    };
    // Only conditions that come from a limit have a value and a limit to show; the others go
    // straight on to state and priority.
    if (sourceOf(condition) == AlarmSource::Limit) {
        out.emplace_back("Value", valueText(value, f));
        out.emplace_back("Limit", valueText(limit, f));
    }
    out.emplace_back("State", std::string(stateText(state)));
    out.emplace_back("Priority", std::string(priorityText(priority)));
    return out;
}

} // namespace

LinkReport limitReport(const AlarmJournalRow& row, std::string_view tankName, const Formats& f) {
    std::string words = conditionWords(row.quantity, row.condition);
    if (row.transition == AlarmTransition::Cleared)
        words += " Cleared";
    return build(tankName, words, row.time,
                 lines(row.tankId, tankName, row.quantity, row.condition, row.value, row.limit,
                       row.state, row.priority, f),
                 f);
}

LinkReport limitReminder(const ActiveAlarm& alarm, std::string_view tankName, double now,
                         const Formats& f) {
    Lines body = lines(alarm.key.tankId, tankName, alarm.key.quantity, alarm.key.condition,
                       alarm.value, alarm.limit, alarm.state, alarm.priority, f);
    // The reminder's heading carries `now`, the time of this mailing, so the time the alarm was
    // raised gets a line of its own.
    body.emplace_back("Raised", formatDateTime(alarm.since, f));
    return build(tankName,
                 conditionWords(alarm.key.quantity, alarm.key.condition) + " Unacknowledged", now,
                 body, f);
}

} // namespace lw
