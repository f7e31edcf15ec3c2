#include "MonthAliases.h"

namespace lw {

MonthAliases::MonthAliases(std::span<const MonthNames> locales) {
    for (const MonthNames& names : locales)
        for (int m = 1; m <= 12; ++m) {
            const std::string& name = names[static_cast<size_t>(m - 1)];
            if (!name.empty() && name.find('/') == std::string::npos)
                months_[name] |= monthBit(m);
        }
}

uint16_t MonthAliases::months(std::string_view name) const {
    const auto found = months_.find(name);
    return found == months_.end() ? 0 : found->second;
}

} // namespace lw
