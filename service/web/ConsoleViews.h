#pragma once
// The console's JSON of the collector's data, under the names of the table files' columns: a
// tank (its row, named from the tank list, with its unit and whether it is stale or behind a
// lost unit) and a polled unit (the columns of "LinkStatus.txt"). Date-times are ISO 8601 local
// time with the UTC offset; empty fields are left out. Pure.

#include <optional>
#include <string>

#include "Clock.h"
#include "HistorianStatus.h"
#include "LinkHealth.h"
#include "TankRecord.h"

namespace lw {

struct TankView {
    const TankRecord* row = nullptr;
    std::string name;            // from the tank list; empty: none
    std::optional<int> unit;     // the polled address it answers under
    std::optional<int> dispType; // the type its last frame reported
    bool lost = false;           // its unit is lost
    bool stale = false;          // no update for longer than the stale limit
};

// Every field of the row under its column name (TankName from the tank list), then
// "StatusText", "ComTypeText", "DispTypeText" where the code has a text, "Unit", "Lost" and
// "Stale".
std::string tankJson(const TankView& view, const UtcOffset& offset);
// The unit's row of "LinkStatus.txt" under its column names.
std::string unitJson(const UnitHealth& unit, const UtcOffset& offset);
// The historian: "State" ("Off", "Connected" or "Disconnected"), and when it runs "Backlog"
// (rows waiting) and "LastCommit".
std::string historianJson(const std::optional<HistorianStatus>& status, const UtcOffset& offset);

} // namespace lw
