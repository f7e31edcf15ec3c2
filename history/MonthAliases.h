#pragma once
// The month names that history file names may carry. A file is named with the abbreviated
// month name of the locale its writer ran in ("2026Dez.09-12.txt" under German settings), so a
// reader in another locale looks for a month under the names every locale gives it. The
// programs' platform layer gathers the locales' names; the readers only look them up.

#include <array>
#include <span>
#include <string>
#include <vector>

namespace lw {

// A locale's twelve abbreviated month names, January first.
using MonthNames = std::array<std::string, 12>;

class MonthAliases {
public:
    struct Name {
        std::string text;
        // Some locale gives the same name to another month ("Mar": March in English, May in
        // Teso), so the name alone does not say which month a file is of.
        bool sharedWithOtherMonths;
    };

    // The names of the given locales; empty names and names that cannot be part of a file name
    // (with a "/") are left out.
    explicit MonthAliases(std::span<const MonthNames> locales);

    // The names of a month (1 to 12), each once.
    std::span<const Name> of(int month) const { return names_[static_cast<size_t>(month - 1)]; }

private:
    std::array<std::vector<Name>, 12> names_;
};

} // namespace lw
