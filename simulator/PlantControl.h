#pragma once
// Commands that change a running plant, one per line (what `ostrel-sim run --control FIFO`
// reads), so tests and field engineers can make a unit fall silent and come back, or raise an
// alarm:
//   silent ADDR         the unit stops answering
//   answer ADDR         it answers again
//   bad-crc ADDR RATE   this share of its replies goes out with a broken check byte (0..1)
//   bad-count ADDR      its next reply goes out with the byte count of the other reply length
//   alarms ADDR BITS    it reports these alarm bits (register 2, 0..65535) from now on
//   set ADDR KEY=VALUE  a unit or tank value as in a unit description ("set 3 level=9500",
//                       "set 3 temp=20,31"); drifting values wander around it from now on

#include <string>
#include <string_view>

#include "Plant.h"

namespace lw::sim {

// Applies one command line; returns what the emulator logs ("control silent 3"). Throws
// ConfigError naming what is wrong; the plant is then unchanged.
std::string applyControl(Plant& plant, std::string_view line);

} // namespace lw::sim
