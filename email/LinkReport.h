#pragma once
// The mail of a unit that stopped answering, or answers again: sent to the schedule rows that
// take the alarm reports. It names the unit, its tanks, its last good reply and its counters.

#include <string>
#include <string_view>

#include "Formats.h"
#include "LinkHealth.h"

namespace lw {

struct LinkReport {
    std::string subject; // "<tank name> Communication Lost - <date> <time>" (or "Restored")
    std::string text;    // lines ended by a single CR, as the alarm report's
    std::string html;
};

// `tankName`: the name of the unit's first tank that has one; empty gives "Unkown Tank".
LinkReport linkReport(const LinkEvent& event, std::string_view tankName, double now,
                      const Formats& f);

} // namespace lw
