#pragma once
// Who may do what on the web console. Each role includes the ones before it: a viewer reads
// everything, an operator also acts on alarms, an admin also edits limits and users.

#include <optional>
#include <string_view>

namespace lw {

enum class Role { Viewer, Operator, Admin };

// "viewer", "operator", "admin".
std::string_view roleName(Role role);
// The role of its exact name; empty for any other text.
std::optional<Role> roleFromName(std::string_view name);
inline bool roleAllows(Role held, Role needed) {
    return static_cast<int>(held) >= static_cast<int>(needed);
}

} // namespace lw
