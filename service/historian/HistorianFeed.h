#pragma once
// Which of the collector's news become historian rows, besides the history files' rows (each of
// which is one reading): a tank is recorded when it is first seen, when its name, unit or
// display type changed, and otherwise at most once a minute as its last sighting; a unit when
// its state changed, and otherwise when its counters moved, at most once a minute. For one
// thread.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "HistorianRecords.h"
#include "LinkHealth.h"

namespace lw {

// A tank's sighting and a unit's counters are recorded at most this often.
inline constexpr double kHistorianSampleInterval = 60.0 / 86400.0;

class HistorianFeed {
public:
    explicit HistorianFeed(const UtcOffset& offset) : offset_(offset) {}

    // The tank was in an accepted frame.
    void tankSeen(const TankSighting& tank, std::vector<HistorianRecord>& out);
    // The units' health changed.
    void unitsUpdated(std::span<const UnitHealth> units, double time,
                      std::vector<HistorianRecord>& out);

private:
    const UtcOffset& offset_;
    std::unordered_map<uint32_t, TankSighting> tanks_; // as last recorded
    struct Recorded {
        UnitHealth unit;
        double time;
    };
    std::unordered_map<int, Recorded> units_;
};

} // namespace lw
