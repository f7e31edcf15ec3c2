#pragma once
// The words of alarm management, shared by the engine, its files, the collector, the console and
// the operator's program: what an alarm is about (tank, quantity, condition), where it comes from,
// its state as ISA-18.2 names the states, its priority, and the journal row that records every
// transition. Texts of each enum are the ones the files and the API carry; they do not change.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lw {

// The tank values that may carry limits. The Below/Above values are those of interface tanks.
enum class AlarmQuantity : uint8_t {
    Level,
    Volume,
    Temperature,
    LevelBelow,
    VolumeBelow,
    LevelAbove,
    VolumeAbove,
    None, // an alarm that is not about a value (unit bits, communication loss)
};
inline constexpr int kAlarmQuantityCount = 7; // without None

enum class AlarmCondition : uint8_t {
    HiHi,
    Hi,
    Lo,
    LoLo,
    Alarm1, // the unit's own four alarm bits
    Alarm2,
    Alarm3,
    Alarm4,
    CommLoss, // the tank's unit stopped answering
    None,     // a journal row that is no alarm's (a change of limits)
};
inline constexpr int kLimitConditionCount = 4; // HiHi..LoLo

enum class AlarmSource : uint8_t {
    Limit,    // a limit of the limits table
    UnitBit,  // one of the unit's alarm bits
    CommLoss, // link health
    Setup,    // the limits table changed (journal only)
};

// ISA-18.2 states. Shelved hides whatever state lies under it until its time runs out.
enum class AlarmState : uint8_t {
    Normal,
    ActiveUnacknowledged,
    ActiveAcknowledged,
    ReturnedUnacknowledged,
    Shelved,
};

enum class AlarmPriority : uint8_t { Low, Medium, High };

enum class AlarmTransition : uint8_t {
    Raised,
    Cleared,
    Acknowledged,
    Shelved,
    Unshelved,
    LimitsChanged,
};

// The hours an operator may shelve an alarm for.
inline constexpr std::array<int, 3> kAlarmShelveHours{1, 8, 24};
constexpr bool isShelveHours(int hours) {
    for (const int h : kAlarmShelveHours)
        if (h == hours)
            return true;
    return false;
}

// Texts: "Level", "Volume", "Temperature", "LevelBelow", "VolumeBelow", "LevelAbove",
// "VolumeAbove", "" (None).
std::string_view quantityText(AlarmQuantity q);
// "HiHi", "Hi", "Lo", "LoLo", "Alarm1".."Alarm4", "CommLoss", "" (None).
std::string_view conditionText(AlarmCondition c);
// "Limit", "Unit", "Link", "Setup".
std::string_view sourceText(AlarmSource s);
// "Normal", "ActiveUnacknowledged", "ActiveAcknowledged", "ReturnedUnacknowledged", "Shelved".
std::string_view stateText(AlarmState s);
// "Low", "Medium", "High".
std::string_view priorityText(AlarmPriority p);
// "Raised", "Cleared", "Acknowledged", "Shelved", "Unshelved", "LimitsChanged".
std::string_view transitionText(AlarmTransition t);

// The reverse; empty for a text that names none (the empty text gives None where there is one).
std::optional<AlarmQuantity> quantityFromText(std::string_view text);
std::optional<AlarmCondition> conditionFromText(std::string_view text);
std::optional<AlarmSource> sourceFromText(std::string_view text);
std::optional<AlarmState> stateFromText(std::string_view text);
std::optional<AlarmPriority> priorityFromText(std::string_view text);
std::optional<AlarmTransition> transitionFromText(std::string_view text);

// A quantity's words in mail subjects and on screens: "Level", "Level Below" ...
std::string_view quantityWords(AlarmQuantity q);
// The alarm's words: "Level High", "Volume Low Low", "Alarm 2", "Communication Lost".
std::string conditionWords(AlarmQuantity q, AlarmCondition c);

AlarmSource sourceOf(AlarmCondition c);
// HiHi and LoLo high, Hi and Lo medium, the unit's alarm bits medium, communication loss high.
AlarmPriority priorityOf(AlarmCondition c);

// One alarm: a tank's condition, of a quantity for a limit alarm (None otherwise).
struct AlarmKey {
    uint32_t tankId = 0;
    AlarmQuantity quantity = AlarmQuantity::None;
    AlarmCondition condition = AlarmCondition::None;

    bool operator==(const AlarmKey&) const = default;
};

// "<tank>:<quantity>:<condition>", e.g. "12:Level:Hi", "12::Alarm2", "12::CommLoss": the alarm's
// name in the API and the files.
std::string alarmKeyText(const AlarmKey& key);
// Empty when the text names no alarm (the quantity must go with a limit condition and only with
// one).
std::optional<AlarmKey> alarmKeyFromText(std::string_view text);
// The whole tank ID alarms are keyed by, from a tank's ID text; empty for an ID that is no
// whole number.
std::optional<uint32_t> alarmTankId(std::string_view id);

// One row of the alarm journal: a transition of one alarm, or a change of limits. Each row is
// written once and never changed; the historian stores each one as it is.
struct AlarmJournalRow {
    double time = 0;      // local date-time (days since 1899-12-30)
    uint32_t tankId = 0;  // whole decimal tank ID
    std::string tankName; // as the tank list named it then; may be empty
    AlarmSource source = AlarmSource::Limit;
    AlarmQuantity quantity = AlarmQuantity::None;
    AlarmCondition condition = AlarmCondition::None;
    AlarmTransition transition = AlarmTransition::Raised;
    AlarmState state = AlarmState::Normal; // the alarm's state after the transition
    AlarmPriority priority = AlarmPriority::Low;
    std::optional<double> value; // the value at the transition (limit alarms)
    std::optional<double> limit; // the limit it was compared with
    std::string user;            // who acted; empty for the engine's own transitions
    std::string comment;         // acknowledgement comment, shelving reason, what limits changed

    AlarmKey key() const { return {tankId, quantity, condition}; }
    bool operator==(const AlarmJournalRow&) const = default;
};

} // namespace lw
