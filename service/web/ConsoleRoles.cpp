/*
 * A role's name is the entry of kNames at the role's enum index, so both must keep one order.
 */
#include "ConsoleRoles.h"

#include <array>

namespace lw {
namespace {

constexpr std::array<std::string_view, 3> kNames{"viewer", "operator", "admin"};

} // namespace

std::string_view roleName(Role role) {
    return kNames[static_cast<size_t>(role)];
}

std::optional<Role> roleFromName(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name)
            return static_cast<Role>(i);
    // Any other text, including a different case, gives empty.
    return std::nullopt;
}

} // namespace lw
