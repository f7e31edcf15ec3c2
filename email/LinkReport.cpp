/*
 * Builds the communication lost or restored mail of a unit. Its health counters become one list of
 * caption and value lines, written both as CR-ended text lines and as HTML table rows, under a
 * heading of the event and the current time.
 */
#include "LinkReport.h"

#include <utility>
#include <vector>

#include "DateTime.h"
#include "ReportWords.h"

namespace lw {
namespace {

constexpr char kCr = '\r';
constexpr std::string_view kUnknownTank = "Unkown Tank";

using Lines = std::vector<std::pair<std::string, std::string>>;

std::string number(uint64_t n) {
    return std::to_string(n);
}

std::string milliseconds(double ms, const Formats& f) {
    // Rounds to a tenth before formatting: 12.34 ms becomes 123.4 + 0.5 = 123.9, truncated to 123,
    // so 12.3 ms.
    return formatNumber(static_cast<double>(static_cast<int64_t>(ms * 10 + 0.5)) / 10, f) + " ms";
}

// Caption and value of each line, in the order both bodies show them.
Lines lines(const UnitHealth& u, const Formats& f) {
    Lines out{
        {"Unit", std::to_string(u.address)},
        {"Tanks", tankIdsText(u, ", ")},
        {"Last Good Reply", u.lastReply ? formatDateTime(*u.lastReply, f) : "none"},
        {"Polls", number(u.polls)},
        {"Replies", number(u.replies)},
        {"CRC Errors", number(u.crcErrors)},
        {"Misses", number(u.misses)},
        {"Misses In A Row", std::to_string(u.consecutiveMisses)},
    };
    // The mean and longest reply times count only once a reply has been timed, so the line is left
    // out until then.
    if (u.timedReplies > 0)
        out.emplace_back("Reply Time", milliseconds(u.replyMsMean, f) + " mean, " +
                                           milliseconds(u.replyMsMax, f) + " longest");
    return out;
}

} // namespace

LinkReport linkReport(const LinkEvent& event, std::string_view tankName, double now,
                      const Formats& f) {
    const char* what =
        event.kind == LinkEvent::Kind::Lost ? "Communication Lost" : "Communication Restored";
    const std::string when = formatDateTime(now, f);
    const std::string heading = std::string(what) + " - " + when;
    LinkReport r;
    // Only the subject carries the tank name; both bodies start with the heading alone.
    r.subject = std::string(tankName.empty() ? kUnknownTank : tankName) + " " + heading;

    const Lines body = lines(event.unit, f);
    r.text = heading + kCr + kCr;
    for (const auto& [caption, value] : body)
        r.text += caption + ": " + value + kCr;
    r.text += kCr;

    using namespace reporthtml;
    r.html += kBodyStart;
    appendHeading(r.html, heading);
    r.html += kTableStart;
    // Row 0 goes into the row the table start leaves open, and each later row opens its own.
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

} // namespace lw
