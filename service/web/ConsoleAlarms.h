#pragma once
// The console's side of the alarms: the live items of the "alarms" topic (every alarm that is
// not normal, keyed by its alarm key) and of the "limits" topic (every tank's limits, keyed by
// tank ID), handed to the hub when the alarms changed; and the journal's JSON for the Alarms
// page. Pure; the publisher is for the collector's thread.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "AlarmJournal.h"
#include "Clock.h"
#include "LiveHub.h"
#include "ServiceAlarms.h"

namespace lw {

inline constexpr char kAlarmsTopic[] = "alarms";
inline constexpr char kLimitsTopic[] = "limits";

class AlarmConsolePublisher {
public:
    AlarmConsolePublisher(LiveHub& hub, const UtcOffset& offset);

    // The alarms and limits as they stand at `now`; only what changed goes to the hub.
    void publish(const ServiceAlarms& alarms, double now);

private:
    LiveHub& hub_;
    const UtcOffset& offset_;
    std::unordered_map<std::string, std::string> alarms_; // key -> JSON last published
    std::unordered_map<std::string, std::string> limits_;
};

// The journal rows a filter lets through: `tank` (an ID of digits; empty: every tank),
// `priority` and `source` (their texts; empty: any), `text` (found, ignoring case, in the tank's
// name, the alarm's words, the user or the comment; empty: any).
struct JournalFilter {
    std::optional<uint32_t> tank;
    std::string priority;
    std::string source;
    std::string text;
};
// Empty when a value does not read (a tank that is no whole number, an unknown priority or
// source).
std::optional<JournalFilter> journalFilter(std::string_view tank, std::string_view priority,
                                           std::string_view source, std::string_view text);
std::vector<AlarmJournalRow> filterJournal(std::vector<AlarmJournalRow> rows,
                                           const JournalFilter& filter);

// At most this many rows are answered for one day (the last ones); "truncated" says so.
inline constexpr size_t kJournalRowLimit = 5000;
// {"date", "found", "error", "truncated", "rows": [...]}
std::string journalJson(const JournalDay& day, std::span<const AlarmJournalRow> rows,
                        std::string_view dateText, const UtcOffset& offset);

} // namespace lw
