#pragma once
// The month names that history file names may carry. A file is named with the abbreviated
// month name of the locale its writer ran in ("2026Dez09-12.txt" under German settings), so a
// reader in another locale looks for a month under the names every locale gives it. The
// programs' platform layer gathers the locales' names; the reader only looks them up.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lw {

// A locale's twelve abbreviated month names, January first.
using MonthNames = std::array<std::string, 12>;

class MonthAliases {
public:
    // The names of the given locales; empty names and names that cannot be part of a file name
    // (with a "/") are left out.
    explicit MonthAliases(std::span<const MonthNames> locales);

    // The months `name` stands for, one bit each (January is bit 0); 0 when it is no month's
    // name. A name may stand for several months: "Mar" is March in English and May in Teso.
    uint16_t months(std::string_view name) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, uint16_t, Hash, std::equal_to<>> months_;
};

// The bit of a month (1 to 12) in MonthAliases::months.
constexpr uint16_t monthBit(int month) {
    return static_cast<uint16_t>(1u << (month - 1));
}

} // namespace lw
