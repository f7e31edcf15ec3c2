#pragma once
// `OstrelService USER ADD name role`, `USER DEL name`, `USER LIST`: the console's users file
// kept by the administrator. ADD sets a new user or a new password and role for an existing
// one; the password comes from `readPassword` (standard input, or a prompt without echo).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace lw {

// `args`: the words after USER. The exit code: 0 done, 1 failed (said on `err`), 2 bad usage.
int runUserCommand(std::span<const std::string> args, const std::filesystem::path& usersFile,
                   const std::function<std::optional<std::string>()>& readPassword,
                   std::ostream& out, std::ostream& err);

// A password from standard input: prompted for without echo on a terminal, else its first line.
std::optional<std::string> passwordFromStandardInput();

} // namespace lw
