/*
 * Decides which tank sightings and unit health snapshots become historian rows, keeping the last
 * recorded one of each by tank id and by unit address.
 */
#include "HistorianFeed.h"

namespace lw {
namespace {

// A minute or more after `last`, to the millisecond the clock gives.
bool minuteAfter(double last, double time) {
    // Half a millisecond short of a minute counts as a minute, so a gap the clock rounds to 60 s
    // but stores in days as a hair under still passes.
    return time - last >= kHistorianSampleInterval - 0.5 / 86'400'000.0;
}

bool countersMoved(const UnitHealth& a, const UnitHealth& b) {
    return a.polls != b.polls || a.replies != b.replies || a.crcErrors != b.crcErrors ||
           a.misses != b.misses;
}

} // namespace

void HistorianFeed::tankSeen(const TankSighting& tank, std::vector<HistorianRecord>& out) {
    const auto last = tanks_.find(tank.tank);
    if (last != tanks_.end() && last->second.sameTank(tank) &&
        !minuteAfter(last->second.time, tank.time))
        return;
    tanks_[tank.tank] = tank;
    out.push_back(tankRecord(tank, offset_));
}

void HistorianFeed::unitsUpdated(std::span<const UnitHealth> units, double time,
                                 std::vector<HistorianRecord>& out) {
    for (const UnitHealth& unit : units) {
        const auto last = units_.find(unit.address);
        const bool due =
            last == units_.end() || last->second.unit.state != unit.state ||
            (countersMoved(last->second.unit, unit) && minuteAfter(last->second.time, time));
        if (!due)
            continue;
        units_[unit.address] = {unit, time};
        out.push_back(unitHealthRecord(unit, time, offset_));
    }
}

} // namespace lw
