/*
 * Turns one control line into a call on the Plant: the line is split into words, the command name
 * and word count are checked, the address word is converted, and the matching setter runs. The
 * words are then joined again into the text the emulator logs. Any ConfigError, raised here or by
 * the setters and parsers, is thrown before the plant changes.
 */
#include "PlantControl.h"

#include <charconv>
#include <vector>

#include "UnitConfig.h"

namespace lw::sim {
namespace {

// Words are runs between blanks, tabs and CRs, so a line with a trailing CR or extra blanks gives
// the same words: "  set 3  level=9500\r" gives set, 3 and level=9500. A blank line gives none.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r", i);
        if (start == std::string_view::npos)
            break;
        // find_first_of gives npos for the last word; min turns that into the line's end.
        const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        out.push_back(line.substr(start, end - start));
        i = end;
    }
    return out;
}

uint8_t address(std::string_view text) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // ptr != end rejects trailing characters such as "3x"; 0 is no unit address.
    if (ec != std::errc() || ptr != end || v < 1 || v > 255)
        throw ConfigError("'" + std::string(text) + "' is no unit address from 1 to 255");
    return static_cast<uint8_t>(v);
}

} // namespace

std::string applyControl(Plant& plant, std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    const std::string_view command = w.empty() ? std::string_view() : w[0];
    // bad-crc, alarms and set take a value after the address, so they need three words; the others
    // need two.
    const size_t arguments =
        command == "bad-crc" || command == "alarms" || command == "set" ? 3 : 2;
    if ((command != "silent" && command != "answer" && command != "bad-crc" &&
         command != "bad-count" && command != "alarms" && command != "set") ||
        w.size() != arguments)
        throw ConfigError("'" + std::string(line) +
                          "': expected silent ADDR, answer ADDR, bad-crc ADDR RATE, bad-count "
                          "ADDR, alarms ADDR BITS or set ADDR KEY=VALUE");
    const uint8_t unit = address(w[1]);
    bool found = false;
    if (command == "bad-crc")
        found = plant.setBadCrcRate(unit, parseRate(w[2], command));
    else if (command == "bad-count")
        found = plant.breakNextByteCount(unit);
    else if (command == "set") {
        // eq == 0 rejects an empty key ("=5"); an empty value ("level=") goes on to setValue.
        const size_t eq = w[2].find('=');
        if (eq == std::string_view::npos || eq == 0)
            throw ConfigError("'" + std::string(w[2]) + "': expected KEY=VALUE");
        found = plant.setValue(unit, w[2].substr(0, eq), w[2].substr(eq + 1));
    } else if (command == "alarms")
        found = plant.setAlarms(unit, parseWord(w[2], command));
    else
        found = plant.setSilent(unit, command == "silent");
    if (!found)
        throw ConfigError("no unit at address " + std::to_string(unit));
    // The words are joined by single blanks: "  silent   3\r" logs "control silent 3".
    std::string logged = "control";
    for (std::string_view word : w)
        logged += " " + std::string(word);
    return logged;
}

} // namespace lw::sim
