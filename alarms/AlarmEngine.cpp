/*
 * Keeps one fixed array of alarm slots per tank and moves each slot between active, acknowledged,
 * returned and shelved states as frames, unit losses, operator actions and time arrive. A slot
 * index packs a key: limit slots per quantity and condition come first, then the four unit bits,
 * then communication loss, and slotIndex and keyOf convert between the two. Changes go through
 * raise, clear, tick or the operator methods, which bump generation_ and append a row built by
 * row(). Each Tank caches a pointer into limits_, refreshed by relinkLimits whenever limits_
 * changes. The const queries derive states from slots with stateOf at the time they are given.
 */
#include "AlarmEngine.h"

#include <algorithm>

namespace lw {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Date-times carry about 10 µs of rounding: an on-delay or interval is met that much early.
constexpr double kTimeSlackSeconds = 1e-3;

// Pointer-to-member table that evaluate reads as row.*member. Position q must be AlarmQuantity q,
// because evaluate builds slot q * kLimitConditionCount + c from the position and keyOf casts slot
// / kLimitConditionCount back to AlarmQuantity.
constexpr std::array<std::optional<double> TankRecord::*, kAlarmQuantityCount> kQuantityMembers{
    &TankRecord::Level,      &TankRecord::Volume,      &TankRecord::Temperature,
    &TankRecord::LevelBelow, &TankRecord::VolumeBelow, &TankRecord::LevelAbove,
    &TankRecord::VolumeAbove};

// Position b is unit bit b and maps to slot kLimitSlots + b, which keyOf reads back as condition
// Alarm1 + b.
constexpr std::array<std::optional<bool> TankRecord::*, 4> kBitMembers{
    &TankRecord::Alarm1, &TankRecord::Alarm2, &TankRecord::Alarm3, &TankRecord::Alarm4};

// Only HiHi and Hi count as high; every other limit condition is judged as low, beyond its limit
// when value <= limit.
bool isHigh(AlarmCondition c) {
    return c == AlarmCondition::HiHi || c == AlarmCondition::Hi;
}

// Date-times are in days, so a difference of 0.5 gives 43200 seconds.
double secondsBetween(double from, double to) {
    return (to - from) * kSecondsPerDay;
}

} // namespace

AlarmEngine::AlarmEngine(Formats formats) : formats_(std::move(formats)) {}

// A limit condition c of quantity q lands at q * kLimitConditionCount + c, so all conditions of
// one quantity are adjacent. The unit bits rely on Alarm1 to Alarm4 being consecutive enumerators.
// A limit key without a quantity, or a source with no slot, gives -1, which callers treat as no
// such alarm.
int AlarmEngine::slotIndex(const AlarmKey& key) {
    const int c = static_cast<int>(key.condition);
    switch (sourceOf(key.condition)) {
    case AlarmSource::Limit:
        if (key.quantity == AlarmQuantity::None)
            return -1;
        return static_cast<int>(key.quantity) * kLimitConditionCount + c;
    case AlarmSource::UnitBit:
        return kLimitSlots + c - static_cast<int>(AlarmCondition::Alarm1);
    case AlarmSource::CommLoss:
        return kLimitSlots + 4;
    default:
        return -1;
    }
}

// Inverse of slotIndex for a valid slot. For example, slot 2 * kLimitConditionCount + 1 gives
// quantity 2 and condition 1. The next four slots are the unit bits, and anything past them is
// CommLoss.
AlarmKey AlarmEngine::keyOf(uint32_t tankId, int slot) {
    if (slot < kLimitSlots)
        return {tankId, static_cast<AlarmQuantity>(slot / kLimitConditionCount),
                static_cast<AlarmCondition>(slot % kLimitConditionCount)};
    if (slot < kLimitSlots + 4)
        return {tankId, AlarmQuantity::None,
                static_cast<AlarmCondition>(static_cast<int>(AlarmCondition::Alarm1) + slot -
                                            kLimitSlots)};
    return {tankId, AlarmQuantity::None, AlarmCondition::CommLoss};
}

// Inactive and acked is Normal, which is the state of a default Slot. Inactive and unacked is a
// return that still needs acknowledging.
AlarmState AlarmEngine::underlyingState(const Slot& s) {
    if (s.active)
        return s.acked ? AlarmState::ActiveAcknowledged : AlarmState::ActiveUnacknowledged;
    return s.acked ? AlarmState::Normal : AlarmState::ReturnedUnacknowledged;
}

// A shelving hides the state only while its time is in the future. An expired shelving that tick
// has not ended yet already shows the underlying state.
AlarmState AlarmEngine::stateOf(const Slot& s, double now) {
    if (s.shelvedUntil > 0 && s.shelvedUntil > now)
        return AlarmState::Shelved;
    return underlyingState(s);
}

// Creates the tank on first use, so evaluate, setUnitLost and restore work for unseen tanks. A new
// tank is linked to its limits here because relinkLimits only visits tanks that already exist.
AlarmEngine::Tank& AlarmEngine::tank(uint32_t tankId) {
    auto it = tanks_.find(tankId);
    if (it == tanks_.end()) {
        it = tanks_.emplace(tankId, Tank{}).first;
        const auto limits = limits_.find(tankId);
        it->second.limits = limits == limits_.end() ? nullptr : &limits->second;
    }
    return it->second;
}

// Unlike tank(), this never creates a tank, so operator actions on an unknown tank or on a key
// with no slot find nothing.
AlarmEngine::Slot* AlarmEngine::find(const AlarmKey& key) {
    const int index = slotIndex(key);
    if (index < 0)
        return nullptr;
    const auto it = tanks_.find(key.tankId);
    return it == tanks_.end() ? nullptr : &it->second.slots[static_cast<size_t>(index)];
}

// Runs after every change to limits_, so no Tank keeps a pointer to a replaced or erased entry,
// and tanks whose limits were added now see them.
void AlarmEngine::relinkLimits() {
    for (auto& [id, t] : tanks_) {
        const auto limits = limits_.find(id);
        t.limits = limits == limits_.end() ? nullptr : &limits->second;
    }
}

void AlarmEngine::setLimits(AlarmLimits limits) {
    limits_ = std::move(limits);
    relinkLimits();
}

// Compares against the old limits, or an empty TankLimits when the tank had none, and returns
// before generation_ moves when nothing differs.
void AlarmEngine::setTankLimits(uint32_t tankId, const TankLimits& limits, const std::string& user,
                                double now, std::vector<AlarmJournalRow>& out) {
    const auto it = limits_.find(tankId);
    const TankLimits before = it == limits_.end() ? TankLimits{} : it->second;
    if (before == limits)
        return;
    // Limit edits are journaled as Setup rows with no condition, state Normal and priority Low;
    // they describe the edit, not an alarm.
    const auto journal = [&](AlarmQuantity q, std::string comment) {
        AlarmJournalRow r;
        r.time = now;
        r.tankId = tankId;
        r.source = AlarmSource::Setup;
        r.quantity = q;
        r.condition = AlarmCondition::None;
        r.transition = AlarmTransition::LimitsChanged;
        r.state = AlarmState::Normal;
        r.priority = AlarmPriority::Low;
        r.user = user;
        r.comment = std::move(comment);
        out.push_back(std::move(r));
    };
    // An unchanged quantity gives empty text from limitsChangeText, so only changed quantities get
    // a row.
    for (int q = 0; q < kAlarmQuantityCount; ++q) {
        const std::string change =
            limitsChangeText(before.quantities[static_cast<size_t>(q)],
                             limits.quantities[static_cast<size_t>(q)], formats_);
        if (!change.empty())
            journal(static_cast<AlarmQuantity>(q), change);
    }
    // The capacity is journaled under Volume with '-' for a missing value, e.g. "Capacity 100 ->
    // -" when it is removed.
    if (before.capacity != limits.capacity) {
        std::string change = "Capacity ";
        change += before.capacity ? formatNumber(*before.capacity, formats_) : "-";
        change += " -> ";
        change += limits.capacity ? formatNumber(*limits.capacity, formats_) : "-";
        journal(AlarmQuantity::Volume, change);
    }
    // Alarms raised against removed limits are left alone here; evaluateLimit clears them when a
    // frame next carries that quantity's value.
    if (limits.empty())
        limits_.erase(tankId);
    else
        limits_[tankId] = limits;
    relinkLimits();
    ++generation_;
}

void AlarmEngine::evaluate(uint32_t tankId, const TankRecord& row, double now,
                           std::vector<AlarmJournalRow>& out) {
    Tank& t = tank(tankId);
    // CommLoss sits in the last slot, kLimitSlots + 4.
    Slot& comm = t.slots[kLimitSlots + 4];
    if (t.lost || comm.active) {
        // A frame of the tank: its unit answers.
        t.lost = false;
        if (comm.active)
            clear(tankId, kLimitSlots + 4, comm, std::nullopt, now, out);
    }
    // A quantity missing from the frame is skipped, so its limit alarms and pending on-delays stay
    // as they were.
    for (int q = 0; q < kAlarmQuantityCount; ++q) {
        const std::optional<double>& value = row.*kQuantityMembers[static_cast<size_t>(q)];
        if (!value)
            continue;
        // A tank without limits is evaluated against a default QuantityLimits. It is a static, so
        // nothing is allocated per frame.
        static const QuantityLimits kNone;
        const QuantityLimits& limits =
            t.limits ? t.limits->quantities[static_cast<size_t>(q)] : kNone;
        for (int c = 0; c < kLimitConditionCount; ++c)
            evaluateLimit(t, tankId, q * kLimitConditionCount + c, limits, *value, now, out);
    }
    // Bits raise and clear at once, with no on-delay or deadband, and carry no value or limit. An
    // absent bit leaves its alarm unchanged.
    for (int b = 0; b < 4; ++b) {
        const std::optional<bool>& bit = row.*kBitMembers[static_cast<size_t>(b)];
        if (!bit)
            continue;
        Slot& s = t.slots[static_cast<size_t>(kLimitSlots + b)];
        if (*bit && !s.active)
            raise(tankId, kLimitSlots + b, s, std::nullopt, std::nullopt, now, out);
        else if (!*bit && s.active)
            clear(tankId, kLimitSlots + b, s, std::nullopt, now, out);
    }
}

// Take a Hi limit of 90 with deadband 2 and on-delay 30 s. A value of 91 at t0 sets pendingSince,
// and the first frame still at or above 90 once 30 s have passed raises the alarm. After that, 89
// keeps it active and 87.9 clears it. A low condition with limit 10 would clear only above 12.
void AlarmEngine::evaluateLimit(Tank& t, uint32_t tankId, int slot, const QuantityLimits& limits,
                                double value, double now, std::vector<AlarmJournalRow>& out) {
    Slot& s = t.slots[static_cast<size_t>(slot)];
    // The condition is the slot's position within its quantity's group.
    const auto condition = static_cast<AlarmCondition>(slot % kLimitConditionCount);
    const std::optional<double>& limit = limits.limit(condition);
    if (!limit) {
        s.pendingSince = -1;
        if (s.active)
            clear(tankId, slot, s, value, now, out); // its limit was taken away
        return;
    }
    const bool high = isHigh(condition);
    if (!s.active) {
        const bool beyond = high ? value >= *limit : value <= *limit;
        // Falling back inside the limit before the on-delay has elapsed resets pendingSince, so
        // the delay must be met without a break.
        if (!beyond) {
            s.pendingSince = -1;
            return;
        }
        if (s.pendingSince < 0)
            s.pendingSince = now;
        // An on-delay of 0 raises on the first frame beyond the limit.
        if (secondsBetween(s.pendingSince, now) + kTimeSlackSeconds >= limits.onDelaySeconds)
            raise(tankId, slot, s, value, *limit, now, out);
        return;
    }
    // Inside the deadband the alarm stays active, and only its shown value and limit follow the
    // frame.
    const bool back = high ? value < *limit - limits.deadband : value > *limit + limits.deadband;
    if (back) {
        clear(tankId, slot, s, value, now, out);
        return;
    }
    s.value = value;
    s.limit = *limit;
}

// Each raise starts unacknowledged and drops any earlier acknowledgement. Setting lastNotified to
// now makes the renotify interval count from the raise. The shelving is kept, so a shelved alarm
// that is raised again stays hidden.
void AlarmEngine::raise(uint32_t tankId, int slot, Slot& s, std::optional<double> value,
                        std::optional<double> limit, double now,
                        std::vector<AlarmJournalRow>& out) {
    s.active = true;
    s.acked = false;
    s.since = now;
    s.pendingSince = -1;
    s.value = value;
    s.limit = limit;
    s.lastNotified = now;
    s.ackUser.clear();
    s.ackComment.clear();
    ++generation_;
    out.push_back(row(tankId, slot, s, AlarmTransition::Raised, now));
}

// Keeps acked, so an acknowledged alarm returns to Normal while an unacknowledged one becomes
// ReturnedUnacknowledged. The row is built after active is reset, so it records the new state. The
// value changes only when one is given, so bits and CommLoss keep their last value.
void AlarmEngine::clear(uint32_t tankId, int slot, Slot& s, std::optional<double> value, double now,
                        std::vector<AlarmJournalRow>& out) {
    s.active = false;
    s.pendingSince = -1;
    if (value)
        s.value = value;
    ++generation_;
    out.push_back(row(tankId, slot, s, AlarmTransition::Cleared, now));
    if (s.acked) { // back to Normal: nothing of it is kept but a shelving
        s.ackUser.clear();
        s.ackComment.clear();
    }
}

// Reporting the same lost state again does nothing. A change either way resets every limit
// on-delay, so time seen beyond a limit before the gap cannot count toward one after it.
void AlarmEngine::setUnitLost(uint32_t tankId, bool lost, double now,
                              std::vector<AlarmJournalRow>& out) {
    Tank& t = tank(tankId);
    if (t.lost == lost)
        return;
    t.lost = lost;
    for (int i = 0; i < kLimitSlots; ++i)
        t.slots[static_cast<size_t>(i)].pendingSince = -1;
    Slot& comm = t.slots[kLimitSlots + 4];
    if (lost && !comm.active)
        raise(tankId, kLimitSlots + 4, comm, std::nullopt, std::nullopt, now, out);
    else if (!lost && comm.active)
        clear(tankId, kLimitSlots + 4, comm, std::nullopt, now, out);
}

// Fails for unresolvable keys and for Normal or ActiveAcknowledged alarms, which are already
// acked. The row is built after acked is set, so it shows ActiveAcknowledged, or Normal for a
// returned alarm. In that Normal case the user and comment are then dropped from the slot.
bool AlarmEngine::acknowledge(const AlarmKey& key, const std::string& user,
                              const std::string& comment, double now,
                              std::vector<AlarmJournalRow>& out) {
    Slot* s = find(key);
    if (!s || s->acked)
        return false;
    s->acked = true;
    s->ackUser = user;
    s->ackComment = comment;
    ++generation_;
    AlarmJournalRow r = row(key.tankId, slotIndex(key), *s, AlarmTransition::Acknowledged, now);
    r.user = user;
    r.comment = comment;
    out.push_back(std::move(r));
    if (!s->active) {
        s->ackUser.clear();
        s->ackComment.clear();
    }
    return true;
}

// A Normal alarm can be shelved only while an earlier shelving still runs, which lets a re-shelve
// move its end time. The test !(until > now) also rejects NaN. The row shows Shelved because
// shelvedUntil is set first.
bool AlarmEngine::shelve(const AlarmKey& key, double until, const std::string& user,
                         const std::string& reason, double now, std::vector<AlarmJournalRow>& out) {
    Slot* s = find(key);
    if (!s || !(until > now) ||
        (underlyingState(*s) == AlarmState::Normal && s->shelvedUntil <= now))
        return false;
    s->shelvedUntil = until;
    s->shelveUser = user;
    s->shelveReason = reason;
    ++generation_;
    AlarmJournalRow r = row(key.tankId, slotIndex(key), *s, AlarmTransition::Shelved, now);
    r.user = user;
    r.comment = reason;
    out.push_back(std::move(r));
    return true;
}

// Any positive shelvedUntil counts, so a shelving that has expired but was not yet ended by tick
// can be ended here, with the user recorded.
bool AlarmEngine::unshelve(const AlarmKey& key, const std::string& user, double now,
                           std::vector<AlarmJournalRow>& out) {
    Slot* s = find(key);
    if (!s || s->shelvedUntil <= 0)
        return false;
    s->shelvedUntil = 0;
    s->shelveUser.clear();
    s->shelveReason.clear();
    ++generation_;
    AlarmJournalRow r = row(key.tankId, slotIndex(key), *s, AlarmTransition::Unshelved, now);
    r.user = user;
    out.push_back(std::move(r));
    return true;
}

// Scans every slot of every tank on each call. Each ended shelving gives an Unshelved row with no
// user and the state underneath it.
void AlarmEngine::tick(double now, std::vector<AlarmJournalRow>& out) {
    for (auto& [id, t] : tanks_)
        for (int i = 0; i < kSlotCount; ++i) {
            Slot& s = t.slots[static_cast<size_t>(i)];
            if (s.shelvedUntil > 0 && s.shelvedUntil <= now) {
                s.shelvedUntil = 0;
                s.shelveUser.clear();
                s.shelveReason.clear();
                ++generation_;
                out.push_back(row(id, i, s, AlarmTransition::Unshelved, now));
            }
        }
}

// A NaN or non-positive interval returns nothing, and only High-priority alarms qualify.
// lastNotified is set before describe, so entries carry now and are not due again for a full
// interval. Raised at t with a 600 s interval, an alarm is due at t+600 s, then at t+1200 s.
std::vector<ActiveAlarm> AlarmEngine::renotifyDue(double now, double intervalSeconds) {
    std::vector<ActiveAlarm> due;
    if (!(intervalSeconds > 0))
        return due;
    for (auto& [id, t] : tanks_)
        for (int i = 0; i < kSlotCount; ++i) {
            Slot& s = t.slots[static_cast<size_t>(i)];
            if (!s.active || s.acked || stateOf(s, now) == AlarmState::Shelved ||
                priorityOf(keyOf(id, i).condition) != AlarmPriority::High)
                continue;
            if (secondsBetween(s.lastNotified, now) + kTimeSlackSeconds < intervalSeconds)
                continue;
            s.lastNotified = now;
            due.push_back(describe(id, i, s, now));
        }
    return due;
}

// The state is read at now, so rows of a shelved alarm record Shelved. Callers add user and
// comment where an operator acted.
AlarmJournalRow AlarmEngine::row(uint32_t tankId, int slot, const Slot& s,
                                 AlarmTransition transition, double now) const {
    const AlarmKey key = keyOf(tankId, slot);
    AlarmJournalRow r;
    r.time = now;
    r.tankId = tankId;
    r.source = sourceOf(key.condition);
    r.quantity = key.quantity;
    r.condition = key.condition;
    r.transition = transition;
    r.state = stateOf(s, now);
    r.priority = priorityOf(key.condition);
    r.value = s.value;
    r.limit = s.limit;
    return r;
}

ActiveAlarm AlarmEngine::describe(uint32_t tankId, int slot, const Slot& s, double now) const {
    ActiveAlarm a;
    a.key = keyOf(tankId, slot);
    a.state = stateOf(s, now);
    a.underlying = underlyingState(s);
    a.priority = priorityOf(a.key.condition);
    a.since = s.since;
    a.value = s.value;
    a.limit = s.limit;
    a.shelvedUntil = s.shelvedUntil;
    a.ackUser = s.ackUser;
    a.ackComment = s.ackComment;
    a.shelveUser = s.shelveUser;
    a.shelveReason = s.shelveReason;
    a.lastNotified = s.lastNotified;
    return a;
}

// A slot is listed when its underlying state is not Normal or its shelving runs past now.
// saveState passes 0, so every slot with a shelving time is saved, even a Normal or expired one.
std::vector<ActiveAlarm> AlarmEngine::activeAlarms(double now) const {
    std::vector<ActiveAlarm> list;
    for (const auto& [id, t] : tanks_)
        for (int i = 0; i < kSlotCount; ++i) {
            const Slot& s = t.slots[static_cast<size_t>(i)];
            if (underlyingState(s) != AlarmState::Normal || s.shelvedUntil > now)
                list.push_back(describe(id, i, s, now));
        }
    // Orders by greater priority first, then earliest raised, then tank id, then slot index. This
    // is a total order, so equal-looking alarms always come out in the same order.
    std::sort(list.begin(), list.end(), [](const ActiveAlarm& a, const ActiveAlarm& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        if (a.since != b.since)
            return a.since < b.since;
        if (a.key.tankId != b.key.tankId)
            return a.key.tankId < b.key.tankId;
        return slotIndex(a.key) < slotIndex(b.key);
    });
    return list;
}

// Describes the slot even when it is Normal. Returns nullopt only for a key with no slot or a tank
// never seen.
std::optional<ActiveAlarm> AlarmEngine::alarm(const AlarmKey& key, double now) const {
    const int index = slotIndex(key);
    const auto it = tanks_.find(key.tankId);
    if (index < 0 || it == tanks_.end())
        return std::nullopt;
    return describe(key.tankId, index, it->second.slots[static_cast<size_t>(index)], now);
}

// A returned-unacknowledged alarm counts as unacknowledged but not as active, and an acknowledged
// active one only as active. highest is taken over the unacknowledged ones only.
AlarmSummary AlarmEngine::summary(double now) const {
    AlarmSummary sum;
    for (const auto& [id, t] : tanks_)
        for (int i = 0; i < kSlotCount; ++i) {
            const Slot& s = t.slots[static_cast<size_t>(i)];
            const AlarmState state = stateOf(s, now);
            if (state == AlarmState::Normal || state == AlarmState::Shelved)
                continue;
            if (s.active)
                ++sum.active;
            if (!s.acked) {
                ++sum.unacknowledged;
                const AlarmPriority p = priorityOf(keyOf(id, i).condition);
                if (!sum.highest || p > *sum.highest)
                    sum.highest = p;
            }
        }
    return sum;
}

// Returns nullopt both for an unknown tank and for a known tank whose alarms are all Normal or
// shelved.
std::optional<AlarmPriority> AlarmEngine::tankPriority(uint32_t tankId, double now) const {
    const auto it = tanks_.find(tankId);
    if (it == tanks_.end())
        return std::nullopt;
    std::optional<AlarmPriority> worst;
    for (int i = 0; i < kSlotCount; ++i) {
        const AlarmState state = stateOf(it->second.slots[static_cast<size_t>(i)], now);
        if (state == AlarmState::Normal || state == AlarmState::Shelved)
            continue;
        const AlarmPriority p = priorityOf(keyOf(tankId, i).condition);
        if (!worst || p > *worst)
            worst = p;
    }
    return worst;
}

// Each entry replaces its slot whole, so pendingSince and anything not saved start fresh; keys
// with no slot are skipped. A Normal underlying state, which is saved only for a shelved alarm,
// comes back acked and inactive with its shelving. Only an active CommLoss sets lost, and restore
// never clears it. generation_ rises once, even for an empty list.
void AlarmEngine::restore(std::span<const ActiveAlarm> alarms) {
    for (const ActiveAlarm& a : alarms) {
        const int index = slotIndex(a.key);
        if (index < 0)
            continue;
        Tank& t = tank(a.key.tankId);
        Slot& s = t.slots[static_cast<size_t>(index)];
        s = Slot{};
        s.active = a.underlying == AlarmState::ActiveAcknowledged ||
                   a.underlying == AlarmState::ActiveUnacknowledged;
        s.acked =
            a.underlying == AlarmState::ActiveAcknowledged || a.underlying == AlarmState::Normal;
        s.since = a.since;
        s.value = a.value;
        s.limit = a.limit;
        s.shelvedUntil = a.shelvedUntil;
        s.lastNotified = a.lastNotified;
        s.ackUser = a.ackUser;
        s.ackComment = a.ackComment;
        s.shelveUser = a.shelveUser;
        s.shelveReason = a.shelveReason;
        if (a.key.condition == AlarmCondition::CommLoss && s.active)
            t.lost = true;
    }
    ++generation_;
}

} // namespace lw
