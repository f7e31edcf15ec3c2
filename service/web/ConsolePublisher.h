#pragma once
// The collector's side of the console: turns what the collector's thread learns (the tanks of
// each accepted frame, the units' health, the passing of time) into the console's items and
// hands only those that changed to the hub. A tank is published again when its row, its name
// in the tank list, its unit's state or its staleness changed. Pure; for one thread.

#include <span>
#include <string>
#include <unordered_map>

#include "Clock.h"
#include "HistorianStatus.h"
#include "LastDataUpdate.h"
#include "LinkHealth.h"
#include "LiveHub.h"
#include "TankTable.h"

namespace lw {

inline constexpr char kTanksTopic[] = "tanks";
inline constexpr char kUnitsTopic[] = "units";
inline constexpr char kHistorianTopic[] = "historian";

class ConsolePublisher {
public:
    ConsolePublisher(LiveHub& hub, const UtcOffset& offset);

    // The tanks of an accepted frame, once their rows in `lastData` are up to date.
    void tanksUpdated(const UpdatedTanks& tanks, const TankTable& lastData,
                      const TankTable& tankList, double now);
    // The health of the polled units changed; tanks whose unit was lost or found again follow.
    void unitsUpdated(std::span<const UnitHealth> units, const TankTable& lastData,
                      const TankTable& tankList, double now);
    // Every second: tanks seen for the first time, tanks gone stale, names the tank list
    // changed, and the stale limit (three sweeps of the poll list, see staleAfterSeconds).
    void tick(const TankTable& lastData, const TankTable& tankList, double now,
              int staleAfterSeconds);
    // The historian's state (empty: off), published when it changed.
    void historianUpdated(const std::optional<HistorianStatus>& status);

private:
    struct Shown {
        std::string name;
        std::optional<int> unit;
        std::optional<int> dispType;
        bool lost = false;
        bool stale = false;
        std::string json;
    };
    // Brings the tank's view up to date; its item when the view changed.
    void refresh(const TankRecord& row, const TankTable& tankList, double now, Shown& shown,
                 bool rowChanged, std::vector<LiveHub::Item>& changed);
    bool unitLost(const std::optional<int>& unit) const;

    LiveHub& hub_;
    const UtcOffset& offset_;
    int staleAfterSeconds_ = -1;
    std::unordered_map<std::string, Shown> tanks_;
    std::unordered_map<std::string, int> unitOfTank_; // from the units' tank lists
    std::unordered_map<int, UnitState> unitStates_;
    std::unordered_map<int, std::string> units_; // the JSON last published per unit
    std::string historian_;                      // the JSON last published
};

} // namespace lw
