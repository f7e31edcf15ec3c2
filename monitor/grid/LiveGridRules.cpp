/*
 * Holds the live grid's column table and the pure rules that turn a tank record into what each
 * cell shows. kColumns lists every column in display order with its caption, width, kind and edit
 * flag. A compile-time check keeps each entry at the position of its enum value, so liveColumn
 * indexes the array directly. A reverse table, also built at compile time, maps each field back to
 * its column. cellText picks a cell's text by column kind, while batteryBar, ageText and cellAlarm
 * compute a battery bar, a stale row's age and a cell's alarm summary.
 */
#include "LiveGridRules.h"

#include <algorithm>
#include <array>

#include "CodeTables.h"
#include "DateTime.h"
#include "ValueText.h"

namespace lw {
namespace {

using C = LiveColumn;
using F = TankField;
using K = CellKind;

// Width 0 leaves the column at the view's default. Only the ID, name, four relay and
// communication-type entries are editable.
constexpr std::array<LiveColumnInfo, kLiveColumnCount> kColumns{{
    {C::ID, "TreeListID", "ID", F::ID, 63, K::Text, true},
    {C::TankName, "TreeListTankName", "Tank Name", F::TankName, 134, K::Text, true},
    {C::Status, "TreeListStatus", "Status", F::Status, 72, K::Status, false},
    {C::Level, "TreeListLevel", "Level", F::Level, 90, K::Number, false},
    {C::Volume, "TreeListVolume", "Volume", F::Volume, 90, K::Number, false},
    {C::Temp, "TreeListTemp", "Temp", F::Temperature, 90, K::Number, false},
    {C::LevelBelow, "TreeListLevelBelow", "Level Below", F::LevelBelow, 95, K::Number, false},
    {C::VolumeBelow, "TreeListVolumeBelow", "Vol Below", F::VolumeBelow, 95, K::Number, false},
    {C::VolumeAbove, "TreeListVolumeAbove", "Vol Above", F::VolumeAbove, 95, K::Number, false},
    {C::LevelAbove, "TreeListLevelAbove", "Level Above", F::LevelAbove, 95, K::Number, false},
    {C::Input1, "TreeListInput1", "Input 1", F::Input1, 58, K::Number, false},
    {C::Input2, "TreeListInput2", "Input 2", F::Input2, 64, K::Number, false},
    {C::Alarm1, "TreeListAlarm1", "Alarm 1", F::Alarm1, 70, K::Check, false},
    {C::Alarm2, "TreeListAlarm2", "Alarm 2", F::Alarm2, 70, K::Check, false},
    {C::Alarm3, "TreeListAlarm3", "Alarm 3", F::Alarm3, 70, K::Check, false},
    {C::Relay3, "TreeListRelay3", "Realy 3", F::Relay3, 66, K::Check, true},
    {C::Relay4, "TreeListRelay4", "Realy 4", F::Relay4, 62, K::Check, true},
    {C::Relay2, "TreeListRelay2", "Relay 2", F::Relay2, 64, K::Check, true},
    {C::Alarm4, "TreeListAlarm4", "Alarm 4", F::Alarm4, 70, K::Check, false},
    {C::Relay1, "TreeListRelay1", "Relay 1", F::Relay1, 63, K::Check, true},
    {C::BatDisplay, "TreeListBatDisplay", "Battery Display", F::BatDisplay, 115, K::Battery, false},
    {C::BatSender, "TreeListBatSender", "Battery Sender", F::BatSender, 120, K::Battery, false},
    {C::DateTime, "TreeListDateTime", "Last Update", F::DateTime, 169, K::DateTime, false},
    {C::ComType, "TreeListComType", "Com Type", F::ComType, 0, K::ComType, true},
    {C::DispType, "TreeListDispType", "Display Type", F::DispType, 0, K::DispType, false},
}};

// Evaluated at compile time by the static_assert below; moving an entry out of enum order stops
// the build.
constexpr bool inEnumOrder() {
    for (size_t i = 0; i < kColumns.size(); ++i)
        if (static_cast<size_t>(kColumns[i].column) != i)
            return false;
    return true;
}
static_assert(inEnumOrder(), "kColumns must list the columns in the order of the enum");

// Built by a lambda run at compile time. A field that no entry names would keep the zero value,
// the ID column.
constexpr std::array<LiveColumn, kTankFieldCount> kColumnOfField = [] {
    std::array<LiveColumn, kTankFieldCount> a{};
    for (const LiveColumnInfo& c : kColumns)
        a[static_cast<size_t>(c.field)] = c.column;
    return a;
}();

// The date is appended straight after the dash, giving "Live Data Report -Jan 05 2024".
constexpr std::string_view kReportTitle = "Live Data Report -";
constexpr int kPoorBatMinimum = -25;
constexpr int kFairLimit = 50;

// A value comes back only when the variant holds exactly T; any other alternative, an empty one
// included, gives nullopt.
template <class T> std::optional<T> as(const FieldValue& v) {
    if (const T* p = std::get_if<T>(&v))
        return *p;
    return std::nullopt;
}

} // namespace

std::span<const LiveColumnInfo> liveColumns() {
    return kColumns;
}

const LiveColumnInfo& liveColumn(LiveColumn c) {
    // No bounds check: the enum value is the array position, as the static_assert keeps it.
    return kColumns[static_cast<size_t>(c)];
}

LiveColumn columnOf(TankField field) {
    return kColumnOfField[static_cast<size_t>(field)];
}

std::string cellText(const TankRecord& row, LiveColumn column, const Formats& formats) {
    const LiveColumnInfo& c = liveColumn(column);
    const FieldValue value = getField(row, c.field);
    switch (c.kind) {
    case K::Check:
    case K::Battery:
        // Check boxes and battery bars are drawn, not written.
        return {};
    case K::DateTime:
        // A value that is not a double, or not a valid date-time, shows nothing.
        if (const auto t = as<double>(value); t && isValidDateTime(*t))
            return formatDateTime(*t, formats);
        return {};
    case K::Status:
        return std::string(statusText(as<int32_t>(value)));
    case K::ComType:
        return std::string(comTypeText(as<int32_t>(value)));
    case K::DispType:
        return std::string(dispTypeText(as<int32_t>(value)));
    case K::Text:
    case K::Number:
        break;
    }
    // Text and number columns share the general value text.
    return valueText(value, formats);
}

std::string tankLabel(const TankRecord& row) {
    // An ID of "7" with the name "North" gives "7 - North". A row without an ID starts with the
    // empty string, so it gives " - North".
    std::string label = row.ID.value_or("");
    if (row.TankName && !row.TankName->empty())
        label += " - " + *row.TankName;
    return label;
}

BatteryBar batteryBar(std::optional<int32_t> level) {
    BatteryBar bar;
    // A level of exactly 0 widens the range to -25..100, so its red bar fills (0 + 25) / 125 = 0.2
    // of the track instead of nothing.
    if (level && *level == 0) {
        bar.style = BatteryBar::PoorBat;
        bar.minimum = kPoorBatMinimum;
    } else if (level && *level > kFairLimit) {
        bar.style = BatteryBar::GoodBat;
    }
    if (level) {
        const double span = bar.maximum - bar.minimum;
        // For example, a level of 30 fills 0.3. Levels outside the range are clamped, so 120 fills
        // 1 and -40 fills 0.
        const double filled = static_cast<double>(*level - bar.minimum) / span;
        bar.fill = filled < 0 ? 0 : filled > 1 ? 1 : filled;
    }
    return bar;
}

std::string liveDataReportTitle(double date, const Formats& formats) {
    Formats f = formats;
    // Only the short date format of the caller's copy changes; the other formats stay as passed.
    f.shortDateFormat = "MMM dd yyyy";
    return std::string(kReportTitle) + formatDate(date, f);
}

std::string ageText(double seconds) {
    // Negative ages count as 0 and fractions of a second are dropped.
    const auto whole = static_cast<int64_t>(std::max(seconds, 0.0));
    struct Unit {
        int64_t seconds;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    // The first unit the age reaches is shown with the next smaller unit when that part is not
    // zero. 7505 seconds gives "2 h 5 min", and 3600 gives "1 h". The seconds unit only ever
    // follows.
    for (size_t i = 0; i + 1 < std::size(kUnits); ++i) {
        const Unit& big = kUnits[i];
        if (whole < big.seconds)
            continue;
        const Unit& small = kUnits[i + 1];
        std::string text = std::to_string(whole / big.seconds) + " " + big.name;
        if (const int64_t rest = whole % big.seconds / small.seconds)
            text += " " + std::to_string(rest) + " " + small.name;
        return text;
    }
    // Reached below one minute, so 45 gives "45 s".
    return std::to_string(whole) + " s";
}

std::optional<AlarmQuantity> alarmQuantityOf(LiveColumn column) {
    switch (column) {
    case LiveColumn::Level:
        return AlarmQuantity::Level;
    case LiveColumn::Volume:
        return AlarmQuantity::Volume;
    case LiveColumn::Temp:
        return AlarmQuantity::Temperature;
    case LiveColumn::LevelBelow:
        return AlarmQuantity::LevelBelow;
    case LiveColumn::VolumeBelow:
        return AlarmQuantity::VolumeBelow;
    case LiveColumn::LevelAbove:
        return AlarmQuantity::LevelAbove;
    case LiveColumn::VolumeAbove:
        return AlarmQuantity::VolumeAbove;
    default:
        return std::nullopt;
    }
}

std::string_view stateWords(AlarmState state) {
    switch (state) {
    case AlarmState::ActiveUnacknowledged:
        return "Active, unacknowledged";
    case AlarmState::ActiveAcknowledged:
        return "Active, acknowledged";
    case AlarmState::ReturnedUnacknowledged:
        return "Returned, unacknowledged";
    case AlarmState::Shelved:
        return "Shelved";
    case AlarmState::Normal:
        break;
    }
    // Normal, and any value not listed above, read as "Normal".
    return "Normal";
}

std::optional<CellAlarm> cellAlarm(LiveColumn column, std::span<const ActiveAlarm> tankAlarms,
                                   const Formats& formats) {
    const std::optional<AlarmQuantity> quantity = alarmQuantityOf(column);
    if (!quantity)
        return std::nullopt;
    std::optional<CellAlarm> cell;
    for (const ActiveAlarm& a : tankAlarms) {
        // Alarms of another quantity, and normal or shelved ones, add neither a line nor a
        // priority.
        if (a.key.quantity != *quantity || a.state == AlarmState::Normal ||
            a.state == AlarmState::Shelved)
            continue;
        // A returned but unacknowledged alarm still lists, but no longer counts as active.
        const bool active = a.state != AlarmState::ReturnedUnacknowledged;
        std::string line = conditionWords(a.key.quantity, a.key.condition) + ":";
        if (a.limit)
            line += " limit " + formatNumber(*a.limit, formats);
        if (a.value)
            line += ", " + formatNumber(*a.value, formats);
        line += " - " + std::string(stateWords(a.state));
        if (!cell) {
            cell = CellAlarm{a.priority, active, std::move(line)};
            continue;
        }
        cell->tip += "\n" + line;
        // A higher priority takes over the summary. At equal priority an active alarm marks the
        // cell active, while an inactive one never clears it.
        if (a.priority > cell->priority || (a.priority == cell->priority && active)) {
            cell->priority = a.priority;
            cell->active = active;
        }
    }
    return cell;
}

} // namespace lw
