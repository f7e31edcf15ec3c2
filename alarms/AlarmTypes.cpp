/*
 * Maps each alarm enum to and from the fixed texts that files and the API carry, using the enum's
 * value as the index into a table of texts; a value past a table's end gives an empty text, and a
 * text that matches no entry gives no value. It also derives an alarm's source, priority and
 * display words from its condition and quantity. It writes and parses the
 * "<tank>:<quantity>:<condition>" key, whose parser accepts a quantity only together with a limit
 * condition.
 */
#include "AlarmTypes.h"

#include <charconv>

namespace lw {
namespace {

// Each table lists its texts in its enum's order, since the index is the enum value; the empty
// text at None's index makes quantityFromText("") give None.
constexpr std::array<std::string_view, 8> kQuantityTexts{
    "Level", "Volume", "Temperature", "LevelBelow", "VolumeBelow", "LevelAbove", "VolumeAbove", ""};
constexpr std::array<std::string_view, 8> kQuantityWords{
    "Level",        "Volume",      "Temperature",  "Level Below",
    "Volume Below", "Level Above", "Volume Above", ""};
constexpr std::array<std::string_view, 10> kConditionTexts{
    "HiHi", "Hi", "Lo", "LoLo", "Alarm1", "Alarm2", "Alarm3", "Alarm4", "CommLoss", ""};
constexpr std::array<std::string_view, 10> kConditionWords{
    "High High",          "High", "Low", "Low Low", "Alarm 1", "Alarm 2", "Alarm 3", "Alarm 4",
    "Communication Lost", ""};
constexpr std::array<std::string_view, 4> kSourceTexts{"Limit", "Unit", "Link", "Setup"};
constexpr std::array<std::string_view, 5> kStateTexts{
    "Normal", "ActiveUnacknowledged", "ActiveAcknowledged", "ReturnedUnacknowledged", "Shelved"};
constexpr std::array<std::string_view, 3> kPriorityTexts{"Low", "Medium", "High"};
constexpr std::array<std::string_view, 6> kTransitionTexts{"Raised",  "Cleared",   "Acknowledged",
                                                           "Shelved", "Unshelved", "LimitsChanged"};

// Linear search in which the index of the first equal text is the enum value; matching is exact,
// so "level" or " Level" gives none.
template <class E, size_t N>
std::optional<E> fromText(const std::array<std::string_view, N>& texts, std::string_view text) {
    for (size_t i = 0; i < N; ++i)
        if (texts[i] == text)
            return static_cast<E>(i);
    return std::nullopt;
}

// An index past the table's end gives an empty text rather than reading beyond the array.
template <size_t N>
std::string_view textOf(const std::array<std::string_view, N>& texts, size_t i) {
    return i < N ? texts[i] : std::string_view{};
}

} // namespace

std::string_view quantityText(AlarmQuantity q) {
    return textOf(kQuantityTexts, static_cast<size_t>(q));
}
std::string_view conditionText(AlarmCondition c) {
    return textOf(kConditionTexts, static_cast<size_t>(c));
}
std::string_view sourceText(AlarmSource s) {
    return textOf(kSourceTexts, static_cast<size_t>(s));
}
std::string_view stateText(AlarmState s) {
    return textOf(kStateTexts, static_cast<size_t>(s));
}
std::string_view priorityText(AlarmPriority p) {
    return textOf(kPriorityTexts, static_cast<size_t>(p));
}
std::string_view transitionText(AlarmTransition t) {
    return textOf(kTransitionTexts, static_cast<size_t>(t));
}

std::optional<AlarmQuantity> quantityFromText(std::string_view text) {
    return fromText<AlarmQuantity>(kQuantityTexts, text);
}
std::optional<AlarmCondition> conditionFromText(std::string_view text) {
    return fromText<AlarmCondition>(kConditionTexts, text);
}
std::optional<AlarmSource> sourceFromText(std::string_view text) {
    return fromText<AlarmSource>(kSourceTexts, text);
}
std::optional<AlarmState> stateFromText(std::string_view text) {
    return fromText<AlarmState>(kStateTexts, text);
}
std::optional<AlarmPriority> priorityFromText(std::string_view text) {
    return fromText<AlarmPriority>(kPriorityTexts, text);
}
std::optional<AlarmTransition> transitionFromText(std::string_view text) {
    return fromText<AlarmTransition>(kTransitionTexts, text);
}

std::string_view quantityWords(AlarmQuantity q) {
    return textOf(kQuantityWords, static_cast<size_t>(q));
}

// None's quantity words are empty, so no blank is added: Level with Hi gives "Level High", and
// None with Alarm2 gives "Alarm 2".
std::string conditionWords(AlarmQuantity q, AlarmCondition c) {
    std::string words(quantityWords(q));
    if (!words.empty())
        words += ' ';
    words += textOf(kConditionWords, static_cast<size_t>(c));
    return words;
}

AlarmSource sourceOf(AlarmCondition c) {
    switch (c) {
    case AlarmCondition::HiHi:
    case AlarmCondition::Hi:
    case AlarmCondition::Lo:
    case AlarmCondition::LoLo:
        return AlarmSource::Limit;
    case AlarmCondition::CommLoss:
        return AlarmSource::CommLoss;
    case AlarmCondition::None:
        return AlarmSource::Setup;
    // The default takes the four unit alarm bits, Alarm1 to Alarm4.
    default:
        return AlarmSource::UnitBit;
    }
}

AlarmPriority priorityOf(AlarmCondition c) {
    switch (c) {
    case AlarmCondition::HiHi:
    case AlarmCondition::LoLo:
    case AlarmCondition::CommLoss:
        return AlarmPriority::High;
    case AlarmCondition::None:
        return AlarmPriority::Low;
    // The default takes Hi, Lo and Alarm1 to Alarm4.
    default:
        return AlarmPriority::Medium;
    }
}

std::string alarmKeyText(const AlarmKey& key) {
    std::string text = std::to_string(key.tankId);
    text += ':';
    text += quantityText(key.quantity);
    text += ':';
    text += conditionText(key.condition);
    return text;
}

std::optional<uint32_t> alarmTankId(std::string_view text) {
    uint32_t id = 0;
    // from_chars reads unsigned digits only, so a sign, a leading blank, trailing text or a value
    // past uint32_t gives empty.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

std::optional<AlarmKey> alarmKeyFromText(std::string_view text) {
    const size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    // The condition takes everything after the second colon, so "12:Level:Hi:x" names no condition
    // and gives empty.
    const size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto id = alarmTankId(text.substr(0, first));
    if (!id)
        return std::nullopt;
    AlarmKey key;
    key.tankId = *id;
    const auto quantity = quantityFromText(text.substr(first + 1, second - first - 1));
    const auto condition = conditionFromText(text.substr(second + 1));
    // None as a condition belongs to journal rows only and names no alarm.
    if (!quantity || !condition || *condition == AlarmCondition::None)
        return std::nullopt;
    // A limit condition needs a quantity and any other condition needs None, so "12::Hi" and
    // "12:Level:Alarm2" are both rejected.
    const bool isLimit = sourceOf(*condition) == AlarmSource::Limit;
    if (isLimit != (*quantity != AlarmQuantity::None))
        return std::nullopt;
    key.quantity = *quantity;
    key.condition = *condition;
    return key;
}

} // namespace lw
