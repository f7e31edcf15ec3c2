#pragma once
// A plant of emulated display units: answers poll requests with the replies the real units
// send, lets the values drift between replies, and injects the faults it is told to. No I/O:
// the run command moves the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "PollList.h"
#include "UnitConfig.h"

namespace lw::sim {

struct PlantOptions {
    uint32_t seed = 1;
    bool drift = true;
    double badCrcRate = 0; // share of replies sent with a broken check byte, 0..1
};

struct Answer {
    enum class Kind { Reply, Silent, NoUnit, Unsupported };
    Kind kind = Kind::NoUnit;
    int dispType = -1;
    int registerCount = 0;
    bool badCrc = false;
    bool badCount = false;      // its byte count is that of the other reply length
    std::vector<uint8_t> bytes; // the reply as it goes on the line; empty unless Kind::Reply
};

class Plant {
public:
    Plant(std::vector<UnitConfig> units, PlantOptions options);

    // The answer to one 8-byte request with a valid check. A unit answers function 4 from
    // register 0: an R300 unit with the short reply when asked for 24 registers and the long one
    // when asked for 48; an R200 unit always with its 24 registers.
    Answer answer(const PollRequest& request);
    // `count` random bytes, for noise between frames.
    std::vector<uint8_t> noise(int count);

    // A running plant changed: the unit at `address` stops answering or answers again, sends
    // this share of its replies with a broken check byte, sends its next reply with the byte
    // count of the other reply length (check bytes as for the true count, as if the count was
    // hit on the line), or reports these alarm bits (register 2) from now on. False when there
    // is no such unit.
    bool setSilent(uint8_t address, bool silent);
    bool setBadCrcRate(uint8_t address, double rate);
    bool breakNextByteCount(uint8_t address);
    bool setAlarms(uint8_t address, uint16_t alarms);
    // Sets a unit or tank value as a unit description's KEY=VALUE does ("level=9500"); the value
    // drifts around it from now on. Throws ConfigError for a value that does not fit.
    bool setValue(uint8_t address, std::string_view key, std::string_view value);

private:
    // The position of the unit at `address` in units_.
    std::optional<size_t> find(uint8_t address) const;
    // Values move a step around the configured ones, within the family's register widths.
    void drift(UnitConfig& unit, const UnitValues& configured);
    uint32_t below(uint32_t bound);
    bool chance(double rate);

    std::vector<UnitConfig> units_;
    std::vector<UnitValues> configured_; // each unit's values as configured, by position
    PlantOptions options_;
    std::mt19937 rng_;
};

} // namespace lw::sim
