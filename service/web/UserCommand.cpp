/*
 * Carries out the USER subcommand on the console's users file. It checks the verb and word count,
 * reads the whole file, changes the list in memory and writes all of it back through
 * ConsoleUsersFile. The password is asked for only after the name and role pass, through the
 * injected readPassword. For the real program that callback is passwordFromStandardInput, which
 * reads one line with terminal echo off.
 */
#include "UserCommand.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "ConsoleUsers.h"
#include "Secrets.h"

namespace lw {
namespace {

constexpr char kUsage[] = "usage: OstrelService USER ADD name viewer|operator|admin | USER DEL "
                          "name | USER LIST";
constexpr size_t kMinPasswordLength = 8;

std::string upper(std::string s) {
    // Casting to unsigned char keeps toupper defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

int runUserCommand(std::span<const std::string> args, const std::filesystem::path& usersFile,
                   const std::function<std::optional<std::string>()>& readPassword,
                   std::ostream& out, std::ostream& err) {
    // The verb is upper-cased, so "add", "Add" and "ADD" all match. Each verb must also have its
    // exact word count, so "ADD bob" with no role is a usage error (2).
    const std::string verb = args.empty() ? std::string() : upper(args[0]);
    const bool add = verb == "ADD" && args.size() == 3;
    const bool del = verb == "DEL" && args.size() == 2;
    const bool list = verb == "LIST" && args.size() == 1;
    if (!add && !del && !list) {
        err << kUsage << "\n";
        return 2;
    }
    const ConsoleUsersFile file(usersFile);
    // Any exception from reading, writing or hashing ends here as exit code 1.
    try {
        std::vector<ConsoleUser> users = file.read();
        if (list) {
            for (const ConsoleUser& u : users)
                out << u.name << ' ' << roleName(u.role) << "\n";
            return 0;
        }
        const std::string& name = args[1];
        // The search runs before the name is checked, so DEL removes by exact name without
        // validating it.
        const auto it = std::find_if(users.begin(), users.end(),
                                     [&](const ConsoleUser& u) { return u.name == name; });
        if (del) {
            if (it == users.end()) {
                err << "OstrelService: no user " << name << "\n";
                return 1;
            }
            users.erase(it);
            file.write(users);
            return 0;
        }
        const std::optional<Role> role = roleFromName(args[2]);
        if (!validUserName(name) || !role) {
            err << "OstrelService: a name is 1 to 32 letters, digits, '.', '_' or '-', and the "
                   "role viewer, operator or admin\n"
                << kUsage << "\n";
            return 2;
        }
        const std::optional<std::string> password = readPassword();
        // Length is counted in bytes, not characters. End of input gives no password and is
        // reported as too short.
        if (!password || password->size() < kMinPasswordLength) {
            err << "OstrelService: the password must have " << kMinPasswordLength
                << " characters or more\n";
            return 1;
        }
        ConsoleUser user{name, *role, hashPassword(*password)};
        // An existing user is replaced in place and keeps its position in the file's order.
        if (it == users.end())
            users.push_back(std::move(user));
        else
            *it = std::move(user);
        file.write(users);
        return 0;
    } catch (const std::exception& e) {
        err << "OstrelService: " << e.what() << "\n";
        return 1;
    }
}

std::optional<std::string> passwordFromStandardInput() {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt and the closing newline go to standard error, leaving standard output
        // untouched.
        std::cerr << "Password: " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    // Echo is restored before anything else, even when the read failed. The newline stands in for
    // the one the user's Enter did not echo.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!read)
        return std::nullopt;
    // Drops the carriage return of a line ended by CRLF, so it does not become part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace lw
