/*
 * Builds each month's list of names from all the locales' names, merging repeats through a map
 * keyed by the name.
 */
#include "MonthAliases.h"

#include <bit>
#include <cstdint>
#include <map>

namespace lw {

MonthAliases::MonthAliases(std::span<const MonthNames> locales) {
    std::map<std::string, uint16_t> months; // one bit per month a name stands for
    for (const MonthNames& names : locales)
        for (size_t m = 0; m < names.size(); ++m)
            if (!names[m].empty() && names[m].find('/') == std::string::npos)
                months[names[m]] |= static_cast<uint16_t>(1u << m);
    // The map yields names sorted, each once; a mask with two or more bits marks a name shared by
    // months.
    for (const auto& [text, bits] : months)
        for (size_t m = 0; m < names_.size(); ++m)
            if (bits & (1u << m))
                names_[m].push_back({text, std::popcount(bits) > 1});
}

} // namespace lw
