/*
 * Keeps the last published view of each tank, unit and historian state, and publishes an item only
 * when its newly built JSON differs. tanksUpdated takes the unit and display type from the frame;
 * unitsUpdated rebuilds the unit maps and then rechecks only tanks already shown; tick rechecks
 * every row with an ID. All three go through refresh, which reads the unit states and the stale
 * limit stored by the other calls, so stale results follow the limit passed to the last tick.
 */
#include "ConsolePublisher.h"

#include "ConsoleViews.h"

namespace lw {

ConsolePublisher::ConsolePublisher(LiveHub& hub, const UtcOffset& offset)
    : hub_(hub), offset_(offset) {}

// A tank with no unit, or a unit missing from the last health list, counts as not lost.
bool ConsolePublisher::unitLost(const std::optional<int>& unit) const {
    if (!unit)
        return false;
    const auto it = unitStates_.find(*unit);
    return it != unitStates_.end() && it->second == UnitState::Lost;
}

void ConsolePublisher::refresh(const TankRecord& row, const TankTable& tankList, double now,
                               Shown& shown, bool rowChanged, std::vector<LiveHub::Item>& changed) {
    // Callers only pass rows that have an ID.
    const std::string& id = *row.ID;
    std::string name;
    if (const auto listed = tankList.findId(id))
        name = tankList[*listed].TankName.value_or(std::string());
    // A unit from a frame wins; the units' tank lists fill it only while it is still empty.
    if (!shown.unit)
        if (const auto it = unitOfTank_.find(id); it != unitOfTank_.end())
            shown.unit = it->second;
    const bool lost = unitLost(shown.unit);
    const bool stale = isStale(row, now, staleAfterSeconds_);
    // Skips rebuilding the JSON when nothing in the view changed; an empty json means the tank was
    // never built, so it is always built once.
    if (!rowChanged && !shown.json.empty() && name == shown.name && lost == shown.lost &&
        stale == shown.stale)
        return;
    shown.name = std::move(name);
    shown.lost = lost;
    shown.stale = stale;
    std::string json =
        tankJson({&row, shown.name, shown.unit, shown.dispType, lost, stale}, offset_);
    // Changed inputs that give the same JSON publish nothing.
    if (json == shown.json)
        return;
    shown.json = json;
    changed.push_back({id, std::move(json)});
}

void ConsolePublisher::tanksUpdated(const UpdatedTanks& tanks, const TankTable& lastData,
                                    const TankTable& tankList, double now) {
    std::vector<LiveHub::Item> changed;
    for (const uint32_t id : tanks.tankIds) {
        // IDs missing from lastData are skipped and get no entry in tanks_.
        const std::string text = std::to_string(id);
        const auto row = lastData.findId(text);
        if (!row)
            continue;
        Shown& shown = tanks_[text];
        shown.unit = tanks.unitAddress;
        shown.dispType = tanks.dispType;
        refresh(lastData[*row], tankList, now, shown, true, changed);
    }
    hub_.publish(kTanksTopic, std::move(changed));
}

void ConsolePublisher::unitsUpdated(std::span<const UnitHealth> units, const TankTable& lastData,
                                    const TankTable& tankList, double now) {
    std::vector<LiveHub::Item> changed;
    std::unordered_map<int, std::string> published;
    // Rebuilt from scratch, so a unit that left the list no longer counts as lost.
    unitStates_.clear();
    unitOfTank_.clear();
    for (const UnitHealth& u : units) {
        unitStates_[u.address] = u.state;
        for (const std::string& tank : u.tanks)
            unitOfTank_.try_emplace(tank, u.address);
        std::string json = unitJson(u, offset_);
        const auto old = units_.find(u.address);
        if (old == units_.end() || old->second != json)
            changed.push_back({std::to_string(u.address), json});
        published.emplace(u.address, std::move(json));
    }
    std::vector<std::string> removed;
    // Units published before but absent now are sent as removed.
    for (const auto& [address, json] : units_)
        if (!published.contains(address))
            removed.push_back(std::to_string(address));
    units_ = std::move(published);
    hub_.publish(kUnitsTopic, std::move(changed), removed);

    std::vector<LiveHub::Item> tanks;
    for (const TankRecord& row : lastData.rows())
        if (row.ID)
            if (const auto it = tanks_.find(*row.ID); it != tanks_.end())
                refresh(row, tankList, now, it->second, false, tanks);
    hub_.publish(kTanksTopic, std::move(tanks));
}

void ConsolePublisher::tick(const TankTable& lastData, const TankTable& tankList, double now,
                            int staleAfterSeconds) {
    // The starting value of -1 makes the first tick always send the limit.
    if (staleAfterSeconds != staleAfterSeconds_) {
        staleAfterSeconds_ = staleAfterSeconds;
        hub_.setStateFields("\"staleAfter\":" + std::to_string(staleAfterSeconds));
    }
    std::vector<LiveHub::Item> changed;
    for (const TankRecord& row : lastData.rows())
        if (row.ID)
            refresh(row, tankList, now, tanks_[*row.ID], false, changed);
    hub_.publish(kTanksTopic, std::move(changed));
}

void ConsolePublisher::historianUpdated(const std::optional<HistorianStatus>& status) {
    std::string json = historianJson(status, offset_);
    if (json == historian_)
        return;
    historian_ = json;
    hub_.publish(kHistorianTopic, {{kHistorianTopic, std::move(json)}});
}

} // namespace lw
