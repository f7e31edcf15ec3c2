#pragma once
// "LinkStatus.txt": how each polled unit answers, one row per unit, as a table file that
// operators and their tools can read while the collector runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Formats.h"
#include "LinkHealth.h"
#include "RowFields.h"

namespace lw {

inline constexpr std::string_view kLinkStatusFile = "LinkStatus.txt";

struct LinkStatusRow {
    std::optional<int32_t> Unit;
    std::optional<std::string> Tanks; // tank IDs separated by blanks
    std::optional<std::string> State; // "Unknown", "OK" or "Lost"
    std::optional<double> Polls;      // counters: whole numbers that may outgrow 32 bits
    std::optional<double> Replies;
    std::optional<double> CRCErrors;
    std::optional<double> Misses;
    std::optional<int32_t> ConsecutiveMisses;
    std::optional<double> LastReply; // date-time; empty until the unit first answered
    std::optional<double> ReplyMs;   // mean reply time, to 0.1 ms; empty until timed once

    bool operator==(const LinkStatusRow&) const = default;
};

std::span<const RowField<LinkStatusRow>> linkStatusFields();

// The row of one unit.
LinkStatusRow linkStatusRow(const UnitHealth& unit);
// One row per unit, in the order of the poll list.
std::vector<LinkStatusRow> linkStatusRows(const LinkHealth& health);
// The whole file's text.
std::string linkStatusText(const LinkHealth& health, const Formats& f);

} // namespace lw
