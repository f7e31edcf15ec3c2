#pragma once
// The historian wired for the collector: made from one settings snapshot (changed settings make
// a new one), fed from the collector's thread with the history files' rows, the tanks of each
// accepted frame and the units' health.

#include <QString>

#include <filesystem>
#include <memory>
#include <span>

#include "Historian.h"
#include "HistorianFeed.h"
#include "LastDataUpdate.h"
#include "Settings.h"
#include "SystemClock.h"
#include "TankTable.h"

namespace lw {

class HistorianLink {
public:
    // `settings` must be enabled(). Throws PgError when the connection string cannot be read.
    HistorianLink(const HistorianSettings& settings, const std::filesystem::path& folder,
                  LogSink& log, const Clock& clock);

    // A history file got this row.
    void historyWritten(const TankRecord& row, uint32_t tankId, bool isInterface, double now);
    // The tanks of an accepted frame; `tankList` names them.
    void tanksUpdated(const UpdatedTanks& tanks, const TankTable& tankList);
    void unitsUpdated(std::span<const UnitHealth> units, double time);
    // The alarm journal got `rows`, in their order: the alarm engine's transitions as the
    // collector takes them after each frame and tick.
    void alarmsJournaled(std::span<const AlarmJournalRow> rows);

    HistorianStatus status() const { return historian_.status(); }

private:
    LocalUtcOffset offset_;
    HistorianFeed feed_;
    Historian historian_; // last: its thread ends before the rest goes
};

} // namespace lw
