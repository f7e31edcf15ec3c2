#pragma once
// A row for one of the historian's tables, as the collector makes it: the table and the row as
// one line of PostgreSQL's COPY text format (tab-separated, "\N" for an empty value, a
// backslash before a tab, line break or backslash in a text). The line is what waits in memory,
// what the spool keeps and what a batch copies, so a row reads the same wherever it is.
// Times are UTC.

#include <cstdint>
#include <string>
#include <string_view>

#include "AlarmTypes.h"
#include "Clock.h"
#include "HistorianTables.h"
#include "LinkHealth.h"
#include "TankRecord.h"

namespace lw {

struct HistorianRecord {
    HistorianTable table = HistorianTable::Readings;
    std::string line; // without its line end

    bool operator==(const HistorianRecord&) const = default;
};

// The reading of a history file's row, written `now`: its status and quantities with the
// file's texts (with "." for decimals, so the database reads the number the file shows), the
// quantities of interface tanks empty for other tanks as in the file, and the alarm bits.
HistorianRecord readingRecord(const TankRecord& row, uint32_t tankId, bool isInterface, double now,
                              const UtcOffset& offset);

// A tank as the collector saw it last: its name in the monitor's tank list (empty when none),
// the unit that reports it and the unit's display type.
struct TankSighting {
    uint32_t tank = 0;
    std::string name;
    int unit = 0;
    int dispType = 0;
    double time = 0;

    // The same but for the time.
    bool sameTank(const TankSighting& other) const {
        return tank == other.tank && name == other.name && unit == other.unit &&
               dispType == other.dispType;
    }
};
HistorianRecord tankRecord(const TankSighting& tank, const UtcOffset& offset);

// A unit's state and counters at `time`.
HistorianRecord unitHealthRecord(const UnitHealth& unit, double time, const UtcOffset& offset);

// A row of the alarm journal, as the journal has it.
HistorianRecord alarmEventRecord(const AlarmJournalRow& row, const UtcOffset& offset);

// Appends `text` to a COPY line, escaped.
void appendCopyText(std::string& line, std::string_view text);

} // namespace lw
