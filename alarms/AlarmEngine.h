#pragma once
// The alarm engine: every alarm of every tank in one model, whichever program owns the serial
// line. Limit alarms come from each tank's values against its limits (deadband, on-delay), the
// unit's four alarm bits are raised and cleared as they change, and a unit that stops answering
// raises communication loss for its tanks and freezes their limit alarms (a value that is not
// read cannot clear one). Operators acknowledge (with a comment) and shelve (until a time, with a
// reason); a shelved alarm comes back by itself.
//
// Every transition comes out as an AlarmJournalRow appended to the caller's vector, in order; the
// caller journals it, mails it, publishes it. The engine itself touches no file and reads no
// clock: `now` is a local date-time (days since 1899-12-30) given with each call. Evaluating a
// frame's tanks allocates nothing once the tanks are known, unless a transition is appended.
// Not thread-safe: one owner calls it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "AlarmLimits.h"
#include "AlarmTypes.h"
#include "Formats.h"
#include "TankRecord.h"

namespace lw {

// An alarm that is not Normal (or is shelved), as the lists show it.
struct ActiveAlarm {
    AlarmKey key;
    AlarmState state = AlarmState::Normal; // Shelved while shelved
    // The state under the shelving (the state itself when not shelved).
    AlarmState underlying = AlarmState::Normal;
    AlarmPriority priority = AlarmPriority::Low;
    double since = 0;            // when it was raised last
    std::optional<double> value; // the latest value (limit alarms)
    std::optional<double> limit;
    double shelvedUntil = 0; // 0: not shelved
    std::string ackUser;     // who acknowledged it, with the comment, while acknowledged
    std::string ackComment;
    std::string shelveUser; // who shelved it, with the reason, while shelved
    std::string shelveReason;
    double lastNotified = 0; // when it was last mailed (raised or renotified)

    bool operator==(const ActiveAlarm&) const = default;
};

// What the banners show: unacknowledged alarms that are not shelved, and the highest priority
// among them.
struct AlarmSummary {
    int unacknowledged = 0;
    int active = 0;                       // active and not shelved, acknowledged or not
    std::optional<AlarmPriority> highest; // of the unacknowledged; empty when there are none
    bool operator==(const AlarmSummary&) const = default;
};

class AlarmEngine {
public:
    explicit AlarmEngine(Formats formats = Formats::enUS());

    // Replaces the limits without journaling (start-up). Active limit alarms whose limit is gone
    // clear at the tank's next evaluation.
    void setLimits(AlarmLimits limits);
    const AlarmLimits& limits() const { return limits_; }
    // One tank's limits changed by `user`: a LimitsChanged row per quantity that changed (and one
    // for the capacity), with the change in words in the comment. An empty TankLimits removes the
    // tank's limits. Nothing is appended when nothing changed.
    void setTankLimits(uint32_t tankId, const TankLimits& limits, const std::string& user,
                       double now, std::vector<AlarmJournalRow>& out);

    // A tank's current values, read from a frame at `now`: the limits of each quantity that has a
    // value, then the four alarm bits that have one. A frame from the tank's unit also ends its
    // communication loss. A tank behind a lost unit keeps its limit alarms as they are.
    void evaluate(uint32_t tankId, const TankRecord& row, double now,
                  std::vector<AlarmJournalRow>& out);
    // The tank's unit stopped answering (lost) or answers again. Lost raises CommLoss and freezes
    // the tank's limit alarms; pending on-delays start over after it.
    void setUnitLost(uint32_t tankId, bool lost, double now, std::vector<AlarmJournalRow>& out);

    // Acknowledges an alarm that is unacknowledged (active or returned). False, and nothing
    // appended, for any other.
    bool acknowledge(const AlarmKey& key, const std::string& user, const std::string& comment,
                     double now, std::vector<AlarmJournalRow>& out);
    // Shelves an alarm that is not Normal until `until` (later than now); shelving a shelved one
    // sets the new time. False for a Normal alarm or a time not after now.
    bool shelve(const AlarmKey& key, double until, const std::string& user,
                const std::string& reason, double now, std::vector<AlarmJournalRow>& out);
    // Ends a shelving early. False when the alarm is not shelved.
    bool unshelve(const AlarmKey& key, const std::string& user, double now,
                  std::vector<AlarmJournalRow>& out);
    // Time passing: shelvings whose time is up end (Unshelved, no user).
    void tick(double now, std::vector<AlarmJournalRow>& out);

    // Active unacknowledged high-priority alarms, not shelved, mailed last at least
    // `intervalSeconds` before now (> 0): each is returned once and counts as mailed now.
    std::vector<ActiveAlarm> renotifyDue(double now, double intervalSeconds);

    // Every alarm that is not Normal, by priority (high first), then time raised.
    std::vector<ActiveAlarm> activeAlarms(double now) const;
    std::optional<ActiveAlarm> alarm(const AlarmKey& key, double now) const;
    AlarmSummary summary(double now) const;
    // The state of each limit condition of a tank's quantity is in activeAlarms; this is the
    // worst state of the tank's alarms for colouring a card: the highest priority that is active
    // or unacknowledged and not shelved, empty when none is.
    std::optional<AlarmPriority> tankPriority(uint32_t tankId, double now) const;

    // The alarms that are not Normal, for the state file; restore() puts them back after a
    // restart (replacing whatever the engine held of those tanks' alarms). A tank restored with
    // communication loss counts as behind a lost unit until a frame of it arrives.
    std::vector<ActiveAlarm> saveState() const { return activeAlarms(0); }
    void restore(std::span<const ActiveAlarm> alarms);
    // Goes up with every change of the alarms' states: the state file and the lists are
    // written again only when it moved.
    uint64_t generation() const { return generation_; }

private:
    static constexpr int kLimitSlots = kAlarmQuantityCount * kLimitConditionCount;
    static constexpr int kSlotCount = kLimitSlots + 4 + 1; // limits, unit bits, CommLoss

    struct Slot {
        bool active = false;
        bool acked = true;
        double since = 0;
        double pendingSince = -1; // on-delay: when the condition began to hold; -1 when not
        double shelvedUntil = 0;
        double lastNotified = 0;
        std::optional<double> value;
        std::optional<double> limit;
        std::string ackUser;
        std::string ackComment;
        std::string shelveUser;
        std::string shelveReason;
    };
    struct Tank {
        const TankLimits* limits = nullptr; // into limits_, null when the tank has none
        bool lost = false;
        std::array<Slot, kSlotCount> slots;
    };

    static int slotIndex(const AlarmKey& key);
    static AlarmKey keyOf(uint32_t tankId, int slot);
    static AlarmState stateOf(const Slot& slot, double now);
    static AlarmState underlyingState(const Slot& slot);
    Tank& tank(uint32_t tankId);
    Slot* find(const AlarmKey& key);
    void relinkLimits();
    void evaluateLimit(Tank& tank, uint32_t tankId, int slot, const QuantityLimits& limits,
                       double value, double now, std::vector<AlarmJournalRow>& out);
    void raise(uint32_t tankId, int slot, Slot& s, std::optional<double> value,
               std::optional<double> limit, double now, std::vector<AlarmJournalRow>& out);
    void clear(uint32_t tankId, int slot, Slot& s, std::optional<double> value, double now,
               std::vector<AlarmJournalRow>& out);
    AlarmJournalRow row(uint32_t tankId, int slot, const Slot& s, AlarmTransition transition,
                        double now) const;
    ActiveAlarm describe(uint32_t tankId, int slot, const Slot& s, double now) const;

    Formats formats_;
    AlarmLimits limits_;
    std::unordered_map<uint32_t, Tank> tanks_;
    uint64_t generation_ = 0;
};

} // namespace lw
