/*
 * Turns text descriptions of emulated display units into UnitConfig values, from a command-line
 * argument or a plant file. parseUnitConfig splits a description on ':', reads the address and
 * display type, fills per-type defaults with setDefaults, then applies each remaining field from
 * left to right, so later fields override defaults and earlier fields. KEY=VALUE fields go through
 * setUnitValue, which is also public, and tank keys spread over the tanks through forTanks.
 * parsePlantFile runs parseUnitConfig on each meaningful line. Every rejection is a ConfigError
 * whose text names the offending part.
 */
#include "UnitConfig.h"

#include <charconv>
#include <limits>
#include <string>

#include "CodeTables.h"
#include "FrameBuffer.h"

namespace lw::sim {
namespace {

// The gap between the default IDs of one unit's tanks: address 5 gives 5, 1005, 2005.
constexpr uint32_t kSecondTankIdStep = 1000;

// Empty pieces are kept, so "a,,b" gives three parts and "" gives one empty part; number() later
// refuses them. When end is npos, end - start wraps, but substr clamps it to the rest of the text.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Only a whole decimal integer in [min, max] passes: from_chars refuses a leading '+' or blank,
// ptr != end refuses trailing text such as "12x", and values beyond int64 come back as a range
// error.
int64_t number(std::string_view text, int64_t min, int64_t max, std::string_view what) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < min || v > max)
        throw ConfigError(std::string(what) + ": '" + std::string(text) +
                          "' is not a number from " + std::to_string(min) + " to " +
                          std::to_string(max));
    return v;
}

// The bound follows the family: "70000" is accepted for R300 registers (up to 0xFFFFFFFF) and
// refused for the others (up to 0xFFFF).
uint32_t registerValue(std::string_view text, bool wide, std::string_view what) {
    return static_cast<uint32_t>(number(text, 0, wide ? 0xFFFFFFFFLL : 0xFFFF, what));
}

// Applies one tank-level value to every tank, or a list of values to the tanks in order.
template <typename Set>
void forTanks(UnitValues& u, std::string_view key, std::string_view values, Set set) {
    // For a three-tank unit, "level=500" sets every tank and "level=500,600,700" sets one each,
    // while "level=500,600" throws.
    const auto list = split(values, ',');
    if (list.size() != 1 && list.size() != u.tanks.size())
        throw ConfigError(std::string(key) + ": give one value or one per tank (" +
                          std::to_string(u.tanks.size()) + ")");
    // Each value is parsed inside set, so a bad entry at k=2 throws after tanks 0 and 1 were
    // already changed.
    for (size_t k = 0; k < u.tanks.size(); ++k)
        set(u.tanks[k], list.size() == 1 ? list[0] : list[k]);
}

} // namespace

void setUnitValue(UnitConfig& config, std::string_view key, std::string_view value) {
    UnitValues& u = config.values;
    // wide is read from dispType at call time, so the type must be set before any field is
    // applied; parseUnitConfig does that first.
    const bool wide = familyOf(u.dispType) == Family::R300; // R300 sends 32-bit IDs and values
    if (key == "bad-crc")
        config.badCrcRate = parseRate(value, key);
    else if (key == "version")
        u.version = parseWord(value, key);
    else if (key == "alarms")
        u.alarms = parseWord(value, key);
    else if (key == "relays")
        u.relays = parseWord(value, key);
    else if (key == "input1")
        u.input1 = parseWord(value, key);
    else if (key == "input2")
        u.input2 = parseWord(value, key);
    else if (key == "battery")
        u.batteryCode = parseWord(value, key);
    else if (key == "counter")
        u.counter = parseWord(value, key);
    else if (key == "status")
        forTanks(u, key, value, [&](TankValues& t, auto v) { t.status = parseWord(v, key); });
    else if (key == "level")
        forTanks(u, key, value,
                 [&](TankValues& t, auto v) { t.level = registerValue(v, wide, key); });
    else if (key == "volume")
        forTanks(u, key, value,
                 [&](TankValues& t, auto v) { t.volume = registerValue(v, wide, key); });
    else if (key == "decimals")
        forTanks(u, key, value,
                 [&](TankValues& t, auto v) { t.volumeDecimals = parseWord(v, key); });
    else if (key == "temp")
        forTanks(u, key, value, [&](TankValues& t, auto v) {
            // Temperature is signed and limited to the int16 range whatever the family.
            t.temperature = static_cast<int16_t>(number(v, -32768, 32767, key));
        });
    else if (key == "sbattery")
        forTanks(u, key, value, [&](TankValues& t, auto v) { t.batteryCode = parseWord(v, key); });
    else
        throw ConfigError("unknown unit value '" + std::string(key) + "'");
}

namespace {

// A field made only of digits and commas is an ID list, and it is tested before '=' and the flags.
// A lone "7" is therefore a one-ID list, which fails unless the type has exactly one tank.
bool isIdList(std::string_view field) {
    return !field.empty() && field.find_first_not_of("0123456789,") == std::string_view::npos;
}

// The count must equal the type's tank count. IDs start at 1 because 0 is refused.
void setIds(UnitConfig& config, std::string_view field) {
    UnitValues& u = config.values;
    const auto ids = split(field, ',');
    if (ids.size() != u.tanks.size())
        throw ConfigError("a " + std::string(dispTypeText(u.dispType)) + " unit has " +
                          std::to_string(u.tanks.size()) + " tank ID(s), not " +
                          std::to_string(ids.size()));
    const bool wide = familyOf(u.dispType) == Family::R300;
    for (size_t k = 0; k < ids.size(); ++k)
        u.tanks[k].id = static_cast<uint32_t>(
            number(ids[k], 1, wide ? std::numeric_limits<uint32_t>::max() : 0xFFFF, "tank ID"));
}

// Starting values: plausible, different per tank, inside each family's register widths.
void setDefaults(UnitValues& u) {
    // tanksPerReply sets how many tanks the unit has, and later ID lists and tank values are
    // checked against this size.
    const bool wide = familyOf(u.dispType) == Family::R300;
    u.tanks.resize(static_cast<size_t>(tanksPerReply(u.dispType)));
    for (size_t k = 0; k < u.tanks.size(); ++k) {
        TankValues& t = u.tanks[k];
        // Address 5, k=1: ID 1005, temperature 21, level 4500 (or 45000 for R300), volume 13500
        // (or 135000); narrow values stay below 0xFFFF for these counts.
        t.id = u.address + kSecondTankIdStep * static_cast<uint32_t>(k);
        t.temperature = static_cast<int16_t>(20 + k);
        t.level = (wide ? 40000u : 4000u) + (wide ? 5000u : 500u) * static_cast<uint32_t>(k);
        t.volume = t.level * 3;
    }
}

} // namespace

uint16_t parseWord(std::string_view text, std::string_view what) {
    return static_cast<uint16_t>(number(text, 0, 0xFFFF, what));
}

// The !(v >= 0 && v <= 1) form also refuses "nan", which from_chars parses and which fails every
// comparison; "inf" fails v <= 1.
double parseRate(std::string_view text, std::string_view what) {
    double v = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || !(v >= 0 && v <= 1))
        throw ConfigError(std::string(what) + ": '" + std::string(text) +
                          "' is not a rate from 0 to 1");
    return v;
}

// The match is exact and case-sensitive. Entries without a code are skipped, and the first match
// wins.
int dispTypeByName(std::string_view name) {
    for (const CodeText& c : DispTypeData())
        if (c.code && c.text == name)
            return *c.code;
    return -1;
}

UnitConfig parseUnitConfig(std::string_view text) {
    const auto fields = split(text, ':');
    if (fields.size() < 2)
        throw ConfigError("unit '" + std::string(text) + "': expected ADDR:TYPE[:...]");
    UnitConfig config;
    // Address 0 is refused, and the bound of 255 keeps the cast to uint8_t from truncating.
    config.values.address = static_cast<uint8_t>(number(fields[0], 1, 255, "unit address"));
    config.values.dispType = dispTypeByName(fields[1]);
    if (config.values.dispType < 0)
        throw ConfigError("unknown display type '" + std::string(fields[1]) + "'");
    // Defaults come before the field loop so that forTanks and setIds see the type's tank count
    // and so that given values replace them.
    setDefaults(config.values);

    // A key given twice simply overwrites; the last one wins.
    for (size_t i = 2; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        const size_t eq = f.find('=');
        if (isIdList(f))
            setIds(config, f);
        else if (eq != std::string_view::npos)
            setUnitValue(config, f.substr(0, eq), f.substr(eq + 1));
        else if (f == "silent")
            config.silent = true;
        else if (f == "signal-test")
            config.values.function = kFunctionSignalTest;
        else if (f == "steady")
            config.steady = true;
        else
            throw ConfigError("unit '" + std::string(text) + "': unknown field '" + std::string(f) +
                              "'");
    }
    return config;
}

std::vector<UnitConfig> parsePlantFile(std::istream& in) {
    std::vector<UnitConfig> units;
    std::string line;
    // n counts every line read, skipped ones included, so the reported number matches the file.
    for (int n = 1; std::getline(in, line); ++n) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // Blanks, tabs and the CR of CRLF files are trimmed from both ends. last cannot be npos
        // because first was found, and a '#' after leading blanks still marks a comment.
        const size_t last = line.find_last_not_of(" \t\r");
        try {
            units.push_back(
                parseUnitConfig(std::string_view(line).substr(first, last - first + 1)));
        } catch (const ConfigError& e) {
            // Only ConfigError is re-wrapped with the line number. Units parsed from earlier lines
            // are lost with the exception.
            throw ConfigError("line " + std::to_string(n) + ": " + e.what());
        }
    }
    return units;
}

} // namespace lw::sim
